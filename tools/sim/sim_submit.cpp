#include "sim_submit.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/safe_file.h"
#include "http_client.h"
#include "sha256.h"
#include "sim_files.h"

namespace {

// The server takes replays of at most 1 MiB.
const size_t kMaxReplayBytes = 1u << 20;
const char kTokenFile[] = "public-token";
const char kOutbox[] = "outbox";
// In the outbox: the time (seconds since 1970) before which the server asked
// not to be sent games again (its 429's Retry-After).
const char kRetryAt[] = "retry-after";
// A 429 without a usable Retry-After: asked again after this many seconds.
const long kDefaultRetryAfter = 60;

struct Item {
    std::vector<std::string> names;  // the files it was given as (one for an outbox copy)
    std::string bytes;
    std::string sha;
    std::string outboxPath;  // its copy in the outbox, or ""
    bool accepted = false;
    bool final = false;  // verified or refused
    long id = -1;
    std::string status;  // the server's word for its state
    std::string reason;
    SubmitStatus result = SUBMIT_ALL_VERIFIED;
    std::string line;    // what follows "NAME: "
};

std::string join(const std::string& dir, const std::string& name) {
    if (dir == ".") return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool is_hex(const std::string& s, size_t length) {
    return s.size() == length && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// A player's token: 64 hex digits as this tool makes them, or 32 as the
// browser's page does (a player may bring either here).
bool is_token(const std::string& s) { return is_hex(s, 64) || is_hex(s, 32); }

void put_utf8(unsigned code, std::string* out) {
    if (code < 0x80) {
        *out += (char)code;
    } else if (code < 0x800) {
        *out += (char)(0xC0 | code >> 6);
        *out += (char)(0x80 | (code & 0x3F));
    } else {
        *out += (char)(0xE0 | code >> 12);
        *out += (char)(0x80 | (code >> 6 & 0x3F));
        *out += (char)(0x80 | (code & 0x3F));
    }
}

void skip_space(const std::string& t, size_t* at) {
    while (*at < t.size() && std::strchr(" \t\r\n", t[*at]) && t[*at]) ++*at;
}

bool parse_string(const std::string& t, size_t* at, std::string* out) {
    if (*at >= t.size() || t[*at] != '"') return false;
    out->clear();
    for (++*at; *at < t.size(); ++*at) {
        const char c = t[*at];
        if (c == '"') {
            ++*at;
            return true;
        }
        if ((unsigned char)c < 0x20) return false;
        if (c != '\\') {
            *out += c;
            continue;
        }
        if (++*at >= t.size()) return false;
        static const char kEscaped[] = "\"\\/bfnrt";
        static const char kMeant[] = "\"\\/\b\f\n\r\t";
        const char e = t[*at];
        const char* simple = std::strchr(kEscaped, e);
        if (e && simple) {
            *out += kMeant[simple - kEscaped];
        } else if (e == 'u') {
            if (*at + 4 >= t.size()) return false;
            const std::string hex = t.substr(*at + 1, 4);
            if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
            const unsigned code = (unsigned)std::strtoul(hex.c_str(), nullptr, 16);
            // Half of a surrogate pair stands alone as a replacement.
            put_utf8(code >= 0xD800 && code < 0xE000 ? 0xFFFD : code, out);
            *at += 4;
        } else {
            return false;
        }
    }
    return false;
}

bool parse_scalar(const std::string& t, size_t* at, std::string* out) {
    if (*at < t.size() && t[*at] == '"') return parse_string(t, at, out);
    const size_t from = *at;
    while (*at < t.size() && (std::isalnum((unsigned char)t[*at]) || std::strchr("+-.", t[*at]))) ++*at;
    *out = t.substr(from, *at - from);
    if (*out == "true" || *out == "false" || *out == "null") return true;
    char* end = nullptr;
    if (out->empty()) return false;
    std::strtod(out->c_str(), &end);
    return *end == 0;
}

// The id the server gave, when it is a whole number.
bool parse_id(const std::string& text, long* id) {
    if (text.empty() || text.size() > 15 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    *id = std::atol(text.c_str());
    return true;
}

struct Server {
    ServerUrl url;
    HttpLimits limits;
    std::string token;
};

// The server's one-line error from a JSON answer, or a stand-in.
std::string error_of(const HttpResponse& r) {
    std::map<std::string, std::string> json;
    if (ParseFlatJson(r.body, &json) && json.count("error") && !json["error"].empty())
        return OneLine(json["error"]) + " (HTTP " + std::to_string(r.status) + ")";
    return "HTTP " + std::to_string(r.status) + " without a reason";
}

// Sends one replay.  Returns false when the server could not be reached,
// gave no usable answer or asked to be sent nothing for a while (the reason
// in *why; for that last, the seconds to wait in *retry_after).
bool send_item(const Server& server, Item* item, std::string* why, long* retry_after) {
    HttpResponse r;
    if (!HttpExchange(server.url, "POST", "/api/replays",
                      {{"Content-Type", "application/octet-stream"}, {"X-Velkaris-Token", server.token}},
                      item->bytes, server.limits, &r, why))
        return false;
    // Too many games sent for now: nothing against this one.
    if (r.status == 429) {
        *retry_after = r.retryAfter >= 0 ? std::max(r.retryAfter, 1L) : kDefaultRetryAfter;
        *why = "the server asks for a pause of " + std::to_string(*retry_after) + " s: " + error_of(r);
        return false;
    }
    if (r.status >= 500) {
        *why = "the server is not taking games: " + error_of(r);
        return false;
    }
    if (r.status >= 400) {
        item->final = true;
        item->result = SUBMIT_REFUSED;
        item->line = "rejected: " + error_of(r);
        return true;
    }
    std::map<std::string, std::string> json;
    if (r.status < 200 || r.status > 299 || !ParseFlatJson(r.body, &json) || !parse_id(json["id"], &item->id)) {
        *why = "the server's answer makes no sense (HTTP " + std::to_string(r.status) + ")";
        return false;
    }
    item->accepted = true;
    item->status = json["status"];
    return true;
}

// Asks for an accepted replay's state; true once it is verified or refused.
bool ask(const Server& server, Item* item) {
    HttpResponse r;
    std::string why;
    std::map<std::string, std::string> json;
    if (!HttpExchange(server.url, "GET", "/api/replays/" + std::to_string(item->id), {}, "", server.limits, &r,
                      &why) ||
        r.status != 200 || !ParseFlatJson(r.body, &json))
        return false;
    item->status = json["status"];
    item->reason = json["reason"] == "null" ? "" : json["reason"];
    return item->status == "verified" || item->status == "refused";
}

// Reads the token kept at path.
bool read_token(const std::string& path, std::string* token, std::string* error) {
    std::string text, reason;
    if (!ReadWholeFile(path, 256, &text, &reason)) {
        *error = "cannot read " + path + ": " + reason;
        return false;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (!is_token(text)) {
        *error = path + " is not a token (64 or 32 hex digits); nothing is sent under it";
        return false;
    }
    *token = text;
    return true;
}

// The player's token: read from the folder, or made there with 32 random
// bytes the first time.  Never shown anywhere.
bool load_token(const std::string& dir, std::string* token, std::string* error) {
    const std::string path = join(dir, kTokenFile);
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) return read_token(path, token, error);
    if (errno != ENOENT) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    unsigned char random[32];
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    size_t got = 0;
    while (fd >= 0 && got < sizeof random) {
        const ssize_t n = read(fd, random + got, sizeof random - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += (size_t)n;
    }
    if (fd >= 0) close(fd);
    if (got != sizeof random) {
        *error = "cannot read 32 random bytes from /dev/urandom for a new token";
        return false;
    }
    static const char digits[] = "0123456789abcdef";
    std::string made;
    for (unsigned char b : random) {
        made += digits[b >> 4];
        made += digits[b & 15];
    }
    // Written whole under a name of this process's own, and never put over
    // a token another submit made meanwhile (games may have been sent under
    // it already): that one is then read and used.
    const std::string text = made + "\n";
    const std::string temporary = path + ".new." + std::to_string(getpid());
    FILE* f = CreateFresh(temporary.c_str(), 0600);
    if (f) std::fwrite(text.data(), 1, text.size(), f);  // a failed write shows in the commit
    if (f && CommitFreshNew(f, temporary.c_str(), path.c_str())) {
        *token = made;
        return true;
    }
    if (f && errno == EEXIST) return read_token(path, token, error);
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
}

// The replays waiting in the outbox, oldest first.
std::vector<Item> read_outbox(const std::string& dir, std::vector<std::string>* problems) {
    struct Entry {
        time_t mtime;
        std::string name;
    };
    std::vector<Entry> entries;
    const std::string folder = join(dir, kOutbox);
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            struct stat st;
            if (!is_hex(name, 64) || lstat((folder + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            entries.push_back({st.st_mtime, name});
        }
        closedir(d);
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.mtime != b.mtime ? a.mtime < b.mtime : a.name < b.name;
    });
    std::vector<Item> items;
    for (const Entry& e : entries) {
        Item item;
        item.outboxPath = folder + "/" + e.name;
        item.names.push_back(item.outboxPath);
        std::string reason;
        if (!ReadWholeFile(item.outboxPath, kMaxReplayBytes, &item.bytes, &reason)) {
            problems->push_back(item.outboxPath + ": not sent: cannot read it: " + reason);
            continue;
        }
        item.sha = Sha256Hex(item.bytes);
        items.push_back(item);
    }
    return items;
}

// Copies a replay that could not be sent into the outbox, once per game.
bool keep(const std::string& dir, Item* item, std::string* error) {
    const std::string folder = join(dir, kOutbox);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = "cannot make " + folder + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = folder + " is not a folder";
        return false;
    }
    const std::string path = folder + "/" + item->sha;
    if (!WriteFileAtomically(path.c_str(), item->bytes.data(), item->bytes.size(), 0600)) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    item->outboxPath = path;
    return true;
}

int rank(SubmitStatus s) {
    switch (s) {
        case SUBMIT_UNREACHABLE:
            return 3;
        case SUBMIT_REFUSED:
            return 2;
        case SUBMIT_QUEUED:
            return 1;
        default:
            return 0;
    }
}

}  // namespace

bool ParseFlatJson(const std::string& text, std::map<std::string, std::string>* out) {
    out->clear();
    size_t at = 0;
    skip_space(text, &at);
    if (at >= text.size() || text[at++] != '{') return false;
    skip_space(text, &at);
    if (at < text.size() && text[at] == '}') {
        ++at;
    } else {
        for (;;) {
            std::string name, value;
            skip_space(text, &at);
            if (!parse_string(text, &at, &name)) return false;
            skip_space(text, &at);
            if (at >= text.size() || text[at++] != ':') return false;
            skip_space(text, &at);
            if (!parse_scalar(text, &at, &value)) return false;
            (*out)[name] = value;
            skip_space(text, &at);
            if (at < text.size() && text[at] == ',') {
                ++at;
                continue;
            }
            if (at < text.size() && text[at] == '}') {
                ++at;
                break;
            }
            return false;
        }
    }
    skip_space(text, &at);
    return at == text.size();
}

std::string OneLine(const std::string& text) {
    std::string line;
    for (char c : text) {
        if (line.size() >= 200) {
            line += "...";
            break;
        }
        line += (unsigned char)c < 0x20 || c == 0x7f ? ' ' : c;
    }
    return line;
}

int RunToken(const SimOptions& options) {
    struct stat st;
    if (stat(options.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "velkaris-sim: %s is not a folder\n", options.dir.c_str());
        return 1;
    }
    const std::string path = join(options.dir, kTokenFile);
    std::string token, error;
    if (options.importToken.empty()) {
        if (!load_token(options.dir, &token, &error)) {
            std::fprintf(stderr, "velkaris-sim: %s\n", error.c_str());
            return 1;
        }
        std::printf("%s\n", token.c_str());
        return CloseOutput(stdout, "standard output") ? 0 : 1;
    }

    // Taken as shown (upper-case digits too, spaces around it), but never
    // echoed: the text is a secret, or a mistyped one.
    std::string taken;
    for (char c : options.importToken) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        taken += (char)std::tolower((unsigned char)c);
    }
    if (!is_token(taken)) {
        std::fprintf(stderr, "velkaris-sim: --import: that is not a token (64 or 32 hex digits)\n");
        return 2;
    }
    // The token kept so far holds its own names: it is kept aside, never
    // lost, unless it is the one taken.
    std::string kept;
    struct stat token_st;
    if (lstat(path.c_str(), &token_st) == 0) {
        std::string reason;
        if (!S_ISREG(token_st.st_mode) || !ReadWholeFile(path, 256, &kept, &reason)) {
            std::fprintf(stderr, "velkaris-sim: cannot read %s to keep it aside; nothing changed\n", path.c_str());
            return 1;
        }
        while (!kept.empty() && (kept.back() == '\n' || kept.back() == '\r')) kept.pop_back();
        if (kept == taken) {
            std::printf("%s already holds that token\n", path.c_str());
            return CloseOutput(stdout, "standard output") ? 0 : 1;
        }
        const std::string previous = path + ".previous", text = kept + "\n";
        if (!WriteFileAtomically(previous.c_str(), text.data(), text.size(), 0600)) {
            std::fprintf(stderr, "velkaris-sim: cannot write %s: %s; nothing changed\n", previous.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }
    const std::string text = taken + "\n";
    if (!WriteFileAtomically(path.c_str(), text.data(), text.size(), 0600)) {
        std::fprintf(stderr, "velkaris-sim: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    std::printf("%s now holds the token given%s\n", path.c_str(),
                kept.empty() ? "" : (" (the one it held is kept in " + path + ".previous)").c_str());
    return CloseOutput(stdout, "standard output") ? 0 : 1;
}

int RunSubmit(const SimOptions& options) {
    Server server;
    std::string error;
    if (!ParseServerUrl(options.server, &server.url, &error)) {
        std::fprintf(stderr, "velkaris-sim: %s\n", error.c_str());
        return SUBMIT_REFUSED;
    }
    server.limits.timeoutMs = (int)options.timeout * 1000;
    struct stat st;
    if (stat(options.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "velkaris-sim: %s is not a folder\n", options.dir.c_str());
        return SUBMIT_REFUSED;
    }

    // The outbox first, then the files given; a game given twice, or
    // already waiting in the outbox, is sent once.
    std::vector<std::string> problems;
    std::vector<Item> items = read_outbox(options.dir, &problems);
    SubmitStatus status = problems.empty() ? SUBMIT_ALL_VERIFIED : SUBMIT_REFUSED;
    for (const std::string& file : options.replays) {
        Item item;
        std::string reason;
        if (!ReadWholeFile(file, kMaxReplayBytes, &item.bytes, &reason)) {
            problems.push_back(file + ": not sent: cannot read it: " + reason);
            status = SUBMIT_REFUSED;
            continue;
        }
        item.sha = Sha256Hex(item.bytes);
        auto same = std::find_if(items.begin(), items.end(), [&](const Item& i) { return i.sha == item.sha; });
        if (same != items.end()) {
            same->names.push_back(file);
        } else {
            item.names.push_back(file);
            items.push_back(item);
        }
    }
    for (const std::string& p : problems) std::printf("%s\n", p.c_str());
    if (items.empty()) {
        if (options.replays.empty() && problems.empty()) std::printf("nothing to send: the outbox is empty\n");
        return CloseOutput(stdout, "standard output") ? status : SUBMIT_REFUSED;
    }
    if (!load_token(options.dir, &server.token, &error)) {
        std::fprintf(stderr, "velkaris-sim: %s\n", error.c_str());
        return SUBMIT_REFUSED;
    }

    // Once the server cannot be reached, the rest are kept without trying;
    // so are all while a pause the server asked for lasts.
    std::string down;
    const std::string retry_path = join(join(options.dir, kOutbox), kRetryAt);
    std::string retry_text, unused;
    const long long now_s = (long long)std::time(nullptr);
    if (ReadWholeFile(retry_path, 64, &retry_text, &unused)) {
        const long long until = std::atoll(retry_text.c_str());
        if (until > now_s && until - now_s <= 86400)
            down = "the server asked for a pause; try again in " + std::to_string(until - now_s) + " s";
    }
    bool answered = false;
    long pause_s = -1;
    for (Item& item : items) {
        std::string why = down;
        if (down.empty() && !send_item(server, &item, &why, &pause_s)) down = why;
        answered = answered || item.accepted || item.final;
        if (item.accepted || item.final) {
            if (!item.outboxPath.empty()) {
                unlink(item.outboxPath.c_str());
                SyncFolderOf(item.outboxPath.c_str());
            }
            continue;
        }
        item.final = true;
        item.result = SUBMIT_UNREACHABLE;
        std::string kept_error;
        if (!item.outboxPath.empty() || keep(options.dir, &item, &kept_error))
            item.line = "not sent: " + why + " (kept in the outbox)";
        else
            item.line = "not sent: " + why + "; not kept either: " + kept_error;
    }
    // The pause is kept beside the games it holds back (the outbox exists
    // once one is kept), for the next submit to honour.
    if (pause_s > 0) {
        const std::string until = std::to_string(now_s + pause_s) + "\n";
        WriteFileAtomically(retry_path.c_str(), until.data(), until.size(), 0600);
    } else if (answered && down.empty()) {
        unlink(retry_path.c_str());
    }

    // The verdicts, asked for at growing intervals until the wait is over;
    // one round of questions even without a wait.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(options.wait);
    auto pause = std::chrono::milliseconds(200);
    for (;;) {
        bool waiting = false;
        for (Item& item : items) {
            if (!item.accepted || item.final) continue;
            // A duplicate may be verified already; its answer said so.
            if (item.status == "verified" || ask(server, &item))
                item.final = true;
            else
                waiting = true;
        }
        const auto now = Clock::now();
        if (!waiting || now >= deadline) break;
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(2000));
    }

    for (Item& item : items) {
        if (item.accepted) {
            const std::string id = "id " + std::to_string(item.id) + " ";
            if (item.status == "verified") {
                item.result = SUBMIT_ALL_VERIFIED;
                item.line = id + "verified";
            } else if (item.status == "refused") {
                item.result = SUBMIT_REFUSED;
                item.line = id + "refused: " + (item.reason.empty() ? "no reason given" : OneLine(item.reason));
            } else {
                item.result = SUBMIT_QUEUED;
                item.line = id + "queued (still waiting)";
            }
        }
        for (const std::string& name : item.names) std::printf("%s: %s\n", name.c_str(), item.line.c_str());
        if (rank(item.result) > rank(status)) status = item.result;
    }
    return CloseOutput(stdout, "standard output") ? status : SUBMIT_REFUSED;
}
