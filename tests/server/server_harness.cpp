/*
 * Runs the server program as a child process and talks to it over loopback sockets. Server writes
 * a tiny site, starts a Process and waits for the log line that tells which port was chosen; Http
 * then opens one connection per request to that port, and AwaitVerdict polls through it. Admin and
 * Command run the same program once and hand back its output and exit code. All of them start it
 * through Spawn, whose caller must reap the child. Process keeps the child's id in pid_ and sets
 * it to -1 once Wait has reaped it, which turns later signals into no-ops.
 */
#include "server/server_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace server_test {

namespace {

double Since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A file that cannot be opened reads as an empty string, the same as an empty file. Log relies on
// this before the child has created its log, and ReplayBytes takes empty to mean missing.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// args[0] must be the program's path, as execv does not search PATH, and err_path needs a folder
// part, which becomes TMPDIR. If the files cannot be opened or the program cannot be run, the
// caller sees no error here, only a child that exits with 127.
pid_t Spawn(const std::vector<std::string>& args, const std::string& out_path, const std::string& err_path) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the list by this null pointer.
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        // _exit, unlike exit, skips the exit handlers and buffered output that the child inherited
        // from the test program.
        if (out < 0 || err < 0) _exit(127);
        dup2(out, 1);
        dup2(err, 2);
        // The server's scratch files go beside its log, which the test removes.
        const std::string folder = err_path.substr(0, err_path.rfind('/'));
        setenv("TMPDIR", folder.c_str(), 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0) throw std::runtime_error("fork failed");
    return pid;
}

}  // namespace

Process::Process(const std::vector<std::string>& args, const std::string& log_path) : log_path_(log_path) {
    std::vector<std::string> full{VELKARIS_SERVER_PATH};
    full.insert(full.end(), args.begin(), args.end());
    pid_ = Spawn(full, "/dev/null", log_path);
}

Process::~Process() {
    // Stopped as an operator would, so that it cleans up; killed if it
    // does not stop.
    Signal(SIGTERM);
    // Wait returns -1 both on a timeout and when the child was reaped earlier; pid_ tells the two
    // apart, so only a child that is still running is killed.
    if (Wait(10) == -1 && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::string Process::Log() const { return ReadFile(log_path_); }

// Rereads the whole log every 5 ms. The last look after the loop catches text written during the
// final sleep, and makes a limit of 0 seconds a single check.
bool Process::WaitFor(const std::string& text, double seconds) const {
    const auto t0 = std::chrono::steady_clock::now();
    while (Since(t0) < seconds) {
        if (Log().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Log().find(text) != std::string::npos;
}

void Process::Signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
}

// Returns the raw waitpid status, not the exit code: a child that exits with 1 gives 256 on Linux,
// so callers need WIFEXITED and WEXITSTATUS. -1 means a timeout or no child left to wait for.
int Process::Wait(double seconds) {
    const auto t0 = std::chrono::steady_clock::now();
    while (pid_ > 0 && Since(t0) < seconds) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // The system may give a reaped id to another process, so it must not be signalled
            // again.
            pid_ = -1;
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

Server::Server(const std::string& db_url, const std::string& scratch, std::vector<std::string> extra) {
    std::filesystem::create_directories(scratch + "/site/js");
    std::ofstream(scratch + "/site/index.html") << "<!doctype html><title>Velkaris</title>\n";
    std::ofstream(scratch + "/site/js/app.js") << "// app\n";
    // Port 0 lets the system pick a free port, so servers can run side by side; the real number is
    // read from the log below.
    std::vector<std::string> args{"serve", "--db", db_url, "--listen", "127.0.0.1:0", "--site", scratch + "/site",
                                  "--data", VELKARIS_RUN_DIR};
    // The upload limits are off unless a test asks for them: several tests
    // upload hundreds of games from one address.
    if (std::find(extra.begin(), extra.end(), "--uploads-per-minute") == extra.end())
        args.insert(args.end(), {"--uploads-per-minute", "0"});
    args.insert(args.end(), extra.begin(), extra.end());
    process_ = std::make_unique<Process>(args, scratch + "/serve.log");
    // If this throws, process_ is already set, so its destructor still stops the child.
    if (!process_->WaitFor("\"event\":\"listening\"", 30)) throw std::runtime_error("the server did not start:\n" + process_->Log());
    std::istringstream lines(process_->Log());
    for (std::string line; std::getline(lines, line);) {
        if (line.find("\"event\":\"listening\"") == std::string::npos) continue;
        port_ = nlohmann::json::parse(line)["port"].get<int>();
        break;
    }
}

int Connect(int port, const std::string& from) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    if (!from.empty()) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        if (inet_pton(AF_INET, from.c_str(), &local.sin_addr) != 1 || bind(fd, (sockaddr*)&local, sizeof local) != 0) {
            close(fd);
            return -1;
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons((uint16_t)port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, (sockaddr*)&addr, sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// If the connection fails or the answer is not a complete HTTP/1.1 head, the reply comes back as
// constructed, with nothing filled in.
Reply Http(int port, const std::string& method, const std::string& target, const std::string& body,
           const std::map<std::string, std::string>& headers, double timeout_s, const std::string& from) {
    Reply reply;
    const int fd = Connect(port, from);
    if (fd < 0) return reply;
    // Splits the limit into whole seconds and microseconds: 2.5 becomes 2 and 500000. It applies
    // to each send and recv, not to the whole exchange.
    timeval tv{(time_t)timeout_s, (suseconds_t)((timeout_s - (time_t)timeout_s) * 1e6)};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    // Asking the server to close the connection is what ends the recv loop below, which does not
    // look at the answer's length.
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (const auto& [k, v] : headers) request += k + ": " + v + "\r\n";
    // A POST with an empty body still states a length of 0.
    if (!body.empty() || method == "POST") request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n" + body;
    // A refused upload is answered before its body is read whole: a failed
    // send still leaves the answer to read.
    for (size_t sent = 0; sent < request.size();) {
        // Without MSG_NOSIGNAL, a connection closed by the server would raise SIGPIPE and end the
        // test program.
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += (size_t)n;
    }
    std::string raw;
    char buf[65536];
    for (;;) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        raw.append(buf, (size_t)n);
    }
    close(fd);
    const size_t end = raw.find("\r\n\r\n");
    if (raw.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return reply;
    // Skips the 9 characters of "HTTP/1.1 "; atoi stops at the next space, so "HTTP/1.1 404 Not
    // Found" gives 404.
    reply.status = std::atoi(raw.c_str() + 9);
    std::istringstream head(raw.substr(0, end));
    std::string line;
    std::getline(head, line);
    while (std::getline(head, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        // Header names ignore case, so they are stored in lower case and tests must look them up
        // that way: "Content-Type: text/html" is kept as content-type.
        for (char& c : name) c = (char)std::tolower((unsigned char)c);
        std::string value = line.substr(colon + 1);
        while (!value.empty() && (value[0] == ' ')) value.erase(0, 1);
        while (!value.empty() && (value.back() == '\r')) value.pop_back();
        reply.headers[name] = value;
    }
    reply.body = raw.substr(end + 4);
    return reply;
}

// Strings come back without quotes and other values as JSON text, so 6 gives "6". Bad JSON, a body
// that is not an object, a missing key and a JSON null all give "null".
std::string Field(const std::string& json_body, const std::string& key) {
    const auto j = nlohmann::json::parse(json_body, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains(key)) return "null";
    return j[key].is_string() ? j[key].get<std::string>() : j[key].dump();
}

// A failed request leaves an empty body, whose status reads as "null" and not "queued", so it
// returns at once. On a timeout the last body is returned, still queued, so callers must check the
// status.
std::string AwaitVerdict(int port, long id, double seconds) {
    const auto t0 = std::chrono::steady_clock::now();
    std::string body;
    while (Since(t0) < seconds) {
        body = Http(port, "GET", "/api/replays/" + std::to_string(id)).body;
        if (Field(body, "status") != "queued") return body;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return body;
}

std::string ReplayBytes(const std::string& name) {
    const std::string bytes = ReadFile(std::string(VELKARIS_TEST_REPLAYS) + "/" + name);
    if (bytes.empty()) throw std::runtime_error("no replay " + name);
    return bytes;
}

// Built on first use and kept until the program ends, so the reference stays valid. The last two
// numbers of a row need not agree: one row has 364 and 181.
const std::vector<GoodReplay>& GoodReplays() {
    static const std::vector<GoodReplay> replays = {
        {"arcade-easy-VWZNEBK-6.rpl", "arcade", "easy", "VWZNEBK", 6, 6},
        {"classic-hard-HZZPSJ-364.rpl", "classic", "hard", "HZZPSJ", 364, 181},
        {"adrenaline-easy-MJ-161.rpl", "adrenaline", "easy", "MJ", 161, 161},
        {"classic-hard-SA-132.rpl", "classic", "hard", "SA", 132, 132},
    };
    return replays;
}

std::string ScratchFolder(const char* what) {
    // mkdtemp replaces the six X characters in place, so pattern then holds the real folder name.
    // The caller removes the folder.
    std::string pattern = std::string("/tmp/velkaris-") + what + "-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void RemoveFolder(const std::string& path) {
    // With an error code, remove_all reports failure without throwing, so cleaning up cannot fail
    // a test.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

// Waits without a time limit and joins standard output and then standard error in out. The result
// is the exit code, or -1 if a signal ended the program.
int Admin(const std::string& db_url, const std::vector<std::string>& args, std::string* out) {
    const std::string scratch = ScratchFolder("admin");
    std::vector<std::string> full{VELKARIS_SERVER_PATH, "admin", "--db", db_url};
    full.insert(full.end(), args.begin(), args.end());
    const pid_t pid = Spawn(full, scratch + "/out", scratch + "/err");
    int status = 0;
    waitpid(pid, &status, 0);
    *out = ReadFile(scratch + "/out") + ReadFile(scratch + "/err");
    RemoveFolder(scratch);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Command(const std::vector<std::string>& args, std::string* out, std::string* err, double timeout_s) {
    const std::string scratch = ScratchFolder("command");
    std::vector<std::string> full{VELKARIS_SERVER_PATH};
    full.insert(full.end(), args.begin(), args.end());
    const pid_t pid = Spawn(full, scratch + "/out", scratch + "/err");
    int status = -1;
    const auto t0 = std::chrono::steady_clock::now();
    // With WNOHANG, waitpid returns 0 while the child runs, which leaves room to check the limit
    // between polls.
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (Since(t0) > timeout_s) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            // Marks the timeout, so the return below gives -1; the killed child has already been
            // reaped.
            status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    *out = ReadFile(scratch + "/out");
    *err = ReadFile(scratch + "/err");
    RemoveFolder(scratch);
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace server_test
