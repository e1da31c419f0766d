// What the server tests drive velkaris-server with: its processes (started
// with a scratch folder, their log read back), a small blocking HTTP client
// with a time bound on every call, and the replays the tests upload.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace server_test {

// A velkaris-server process whose standard error goes to log_path.
class Process {
public:
    Process(const std::vector<std::string>& args, const std::string& log_path);
    ~Process();  // SIGTERM, then SIGKILL if still running after 10 s
    Process(const Process&) = delete;

    pid_t pid() const { return pid_; }
    std::string Log() const;
    // Waits (at most seconds) until the log holds text; false if it never does.
    bool WaitFor(const std::string& text, double seconds) const;
    void Signal(int sig);
    // Waits at most seconds for the exit; its status (as waitpid), -1 when
    // it did not exit in time.
    int Wait(double seconds);

private:
    pid_t pid_ = -1;
    std::string log_path_;
};

// A serve process on a free port of 127.0.0.1.
class Server {
public:
    // extra: more options (--workers 0, --max-connections ...).  Uploads
    // are not limited (--uploads-per-minute 0) unless extra sets the limit.
    Server(const std::string& db_url, const std::string& scratch, std::vector<std::string> extra = {});
    int port() const { return port_; }
    Process& process() { return *process_; }

private:
    std::unique_ptr<Process> process_;
    int port_ = 0;
};

struct Reply {
    int status = 0;  // 0: no answer (refused, closed, timed out)
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

// from: the local address to connect from (another 127.x.y.z plays
// another client); the system's choice when empty.
Reply Http(int port, const std::string& method, const std::string& target, const std::string& body = "",
           const std::map<std::string, std::string>& headers = {}, double timeout_s = 10,
           const std::string& from = "");

// A TCP connection to 127.0.0.1:port from the local address from (when
// given); -1 when it cannot be made.
int Connect(int port, const std::string& from = "");

// A field of a JSON object body (as JSON text, "null" when absent).
std::string Field(const std::string& json_body, const std::string& key);

// Polls GET /api/replays/ID until its status is no longer "queued" (at most
// seconds); the last body.
std::string AwaitVerdict(int port, long id, double seconds = 30);

// The bytes of tests/server/replays/NAME.
std::string ReplayBytes(const std::string& name);
// The replays there, all verified by the game: name -> (mode, skill,
// player, score, height).
struct GoodReplay {
    std::string file, mode, skill, player;
    long score, height;
};
const std::vector<GoodReplay>& GoodReplays();

// A scratch folder under /tmp, removed by the caller.
std::string ScratchFolder(const char* what);
void RemoveFolder(const std::string& path);

// velkaris-server admin ARGS...: its exit status and standard output.
int Admin(const std::string& db_url, const std::vector<std::string>& args, std::string* out);

// velkaris-server ARGS... run to its end (at most timeout_s, then killed:
// -1): its exit status, standard output and standard error.
int Command(const std::vector<std::string>& args, std::string* out, std::string* err, double timeout_s = 20);

}  // namespace server_test
