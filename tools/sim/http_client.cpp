/*
 * Checks a server address and carries out one HTTP/1.1 request over a non-blocking socket, with
 * poll bounding the waits on it. ParseServerUrl splits the address into host, port and prefix;
 * HttpExchange connects through connect_to, sends the request, then reads until answer_state finds
 * the answer whole, malformed or cut short. After each read the bytes so far are judged again:
 * parse_head fills a Progress once the head is complete, and decode_chunked undoes the chunk
 * framing. Sending and reading share a deadline that starts only when the socket is connected.
 */
#include "http_client.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Used for a wrong scheme, unwanted parts and stray text after an IPv6 bracket, so these refusals
// name the same form.
const char kUrlForm[] = "only http://HOST[:PORT][/PREFIX] is taken";

bool refuse_url(std::string* error, const std::string& why) {
    *error = "bad --server address: " + why;
    return false;
}

bool starts_with_nocase(const std::string& s, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower((unsigned char)s[i]) != prefix[i]) return false;
    return true;
}

// An empty string passes, so a caller that needs some text has to test for that itself.
bool all_of(const std::string& s, const char* allowed_punctuation) {
    for (char c : s)
        if (!std::isalnum((unsigned char)c) && !std::strchr(allowed_punctuation, c)) return false;
    return true;
}

// At most five digits keep the value within 99999, so strtol cannot overflow and the range test
// settles the rest: "65535" passes, "65536" and "0" do not. The digit test also refuses the signs
// and spaces strtol would accept. *port changes only on success.
bool parse_port(const std::string& s, int* port) {
    if (s.empty() || s.size() > 5 || !all_of(s, "") || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long v = std::strtol(s.c_str(), nullptr, 10);
    if (v < 1 || v > 65535) return false;
    *port = (int)v;
    return true;
}

using Clock = std::chrono::steady_clock;

// Never below zero, because poll takes a negative timeout as a wait without end. After the
// deadline it gives 0, so poll still reports what is ready but does not wait.
int ms_left(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : (int)left;
}

// Puts an IPv6 host back in brackets so that its colons cannot be mistaken for the port's: "::1"
// with 8080 gives "[::1]:8080".
std::string where(const ServerUrl& url) {
    const bool v6 = url.host.find(':') != std::string::npos;
    return (v6 ? "[" + url.host + "]" : url.host) + ":" + std::to_string(url.port);
}

// Waits for `events` on fd until the deadline; false when it passed.
bool wait_for(int fd, short events, Clock::time_point deadline) {
    // A signal that interrupts poll starts another round with the time left worked out afresh, so
    // interruptions do not lengthen the wait. Any other poll error gives false as well, which
    // callers report as a timeout.
    for (;;) {
        pollfd p = {fd, events, 0};
        const int n = poll(&p, 1, ms_left(deadline));
        // This covers POLLERR and POLLHUP too, which poll reports unasked; the send, recv or
        // getsockopt that follows finds out what happened.
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) return false;
    }
}

// A connected socket to one of the host's addresses, or -1 with the reason.
int connect_to(const ServerUrl& url, Clock::time_point deadline, std::string* error) {
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    // AF_UNSPEC takes IPv4 and IPv6 addresses alike; SOCK_STREAM keeps the list to stream sockets.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(url.host.c_str(), std::to_string(url.port).c_str(), &hints, &found);
    if (rc != 0) {
        *error = "cannot find the address of " + url.host + ": " + gai_strerror(rc);
        return -1;
    }
    int fd = -1;
    *error = "cannot connect to " + where(url);
    // Addresses are tried in the resolver's order until one connects. They share one deadline, so
    // each gets only the time the earlier ones left.
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        // Non-blocking makes connect return at once, so that poll can bound the wait;
        // close-on-exec keeps the socket out of programs this process may start.
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        int why = 0;
        if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            why = errno;
            // The socket turns writable when the attempt ends, whether it worked or not. SO_ERROR
            // holds the outcome, 0 for a connection; without asking for it a refused connection
            // would pass for a good one.
            if (why == EINPROGRESS) {
                if (!wait_for(fd, POLLOUT, deadline)) {
                    why = ETIMEDOUT;
                } else {
                    socklen_t len = sizeof why;
                    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &why, &len) != 0) why = errno;
                }
            }
        }
        // Setting fd back to -1 lets the loop go on to the next address. When none connects,
        // *error keeps the reason of the last connect that failed.
        if (why != 0) {
            *error = "cannot connect to " + where(url) + ": " +
                     (why == ETIMEDOUT ? std::string("no answer in time") : std::strerror(why));
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    // *error holds text even when a socket is returned, so a caller must go by the descriptor
    // alone.
    return fd;
}

// The colon must come right after the name, so "Content-Length-X: 5" is not taken for
// content-length. Blanks around the value are cut: "Retry-After:  30 " gives "30".
bool header_is(const std::string& line, const char* name, std::string* value) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon != std::strlen(name) || !starts_with_nocase(line, name)) return false;
    size_t from = colon + 1, to = line.size();
    while (from < to && (line[from] == ' ' || line[from] == '\t')) ++from;
    while (to > from && (line[to - 1] == ' ' || line[to - 1] == '\t')) --to;
    *value = line.substr(from, to - from);
    return true;
}

// 1: raw holds a whole chunked body (decoded into *body); 0: not yet;
// -1: malformed.
int decode_chunked(const std::string& raw, std::string* body) {
    // Each call decodes from the start of raw, so the caller can simply try again once more bytes
    // are in. Unless 1 is returned, *body may hold only the first chunks.
    body->clear();
    size_t at = 0;
    for (;;) {
        const size_t eol = raw.find("\r\n", at);
        // A size line still without its end after 1024 bytes is given up as malformed instead of
        // being awaited further.
        if (eol == std::string::npos) return raw.size() - at > 1024 ? -1 : 0;
        std::string size_text = raw.substr(at, eol - at);
        // Chunk extensions are dropped: "1a;name=x" is read as 1a, a chunk of 26 bytes.
        const size_t semicolon = size_text.find(';');
        if (semicolon != std::string::npos) size_text.erase(semicolon);
        while (!size_text.empty() && (size_text.back() == ' ' || size_text.back() == '\t')) size_text.pop_back();
        // Eight hex digits bound the value at 0xFFFFFFFF, which fits an unsigned long even where
        // that has 32 bits.
        if (size_text.empty() || size_text.size() > 8 ||
            size_text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return -1;
        const size_t size = std::strtoul(size_text.c_str(), nullptr, 16);
        at = eol + 2;
        if (size == 0) break;
        // A chunk counts only once its data and the line end after it are in: for a first chunk of
        // 4 bytes, `at` is 3 and raw needs 9 bytes. Checking that line end catches a wrong size
        // before data is read as the next size line.
        if (raw.size() < at + size + 2) return 0;
        if (raw.compare(at + size, 2, "\r\n") != 0) return -1;
        body->append(raw, at, size);
        at += size + 2;
    }
    // Trailer lines, up to the empty line.
    for (;;) {
        // The zero chunk alone does not end the body; an empty line must follow. With no trailers
        // it comes at once, and trailer lines before it are skipped unread.
        const size_t eol = raw.find("\r\n", at);
        if (eol == std::string::npos) return 0;
        if (eol == at) return 1;
        at = eol + 2;
    }
}

// What is known of the answer read so far.
struct Progress {
    bool headDone = false;
    // Offset in raw just past the blank line that ends the head; it has a meaning only once
    // headDone is set.
    size_t bodyStart = 0;
    bool chunked = false;
    long long length = -1;  // Content-Length, or -1
};

// Reads the head once it is all there; false when it is malformed.
bool parse_head(const std::string& raw, Progress* p, HttpResponse* response, std::string* error) {
    const size_t end = raw.find("\r\n\r\n");
    // True with headDone still unset tells the caller to read more; false is kept for a malformed
    // head.
    if (end == std::string::npos) return true;
    p->headDone = true;
    p->bodyStart = end + 4;
    const std::string head = raw.substr(0, end);
    size_t eol = head.find("\r\n");
    const std::string status_line = head.substr(0, eol);
    // The shortest line taken has 12 characters, such as "HTTP/1.1 200": a space at index 8 and
    // the status at 9 to 11. The length is tested first so that the indexing stays inside the
    // string.
    if (status_line.size() < 12 || status_line.compare(0, 7, "HTTP/1.") != 0 || status_line[8] != ' ' ||
        !std::isdigit((unsigned char)status_line[9]) || !std::isdigit((unsigned char)status_line[10]) ||
        !std::isdigit((unsigned char)status_line[11]) || (status_line.size() > 12 && status_line[12] != ' ')) {
        *error = "the server's answer is not HTTP";
        return false;
    }
    response->status = std::atoi(status_line.substr(9, 3).c_str());
    // eol is the end of the line just handled. The head was cut before its blank line, so the last
    // header has no line end and leaves eol at npos, which stops the loop.
    while (eol != std::string::npos) {
        const size_t from = eol + 2;
        eol = head.find("\r\n", from);
        const std::string line = head.substr(from, eol == std::string::npos ? std::string::npos : eol - from);
        std::string value;
        if (header_is(line, "transfer-encoding", &value)) {
            std::string lower;
            for (char c : value) lower += (char)std::tolower((unsigned char)c);
            // Only the chunk framing can be undone here, so a list such as "gzip, chunked" is
            // refused rather than passed on as a body still encoded.
            if (lower != "chunked") {
                *error = "the server's answer has a transfer encoding other than chunked";
                return false;
            }
            p->chunked = true;
        } else if (header_is(line, "content-length", &value)) {
            // Twelve digits fit a long long. A repeated header must give the same number: 5 and 5
            // pass, 5 and 6 do not, as the end of the body would be in doubt.
            if (value.empty() || value.size() > 12 || value.find_first_not_of("0123456789") != std::string::npos ||
                (p->length >= 0 && p->length != std::atoll(value.c_str()))) {
                *error = "the server's answer has a bad Content-Length";
                return false;
            }
            p->length = std::atoll(value.c_str());
        } else if (header_is(line, "retry-after", &value)) {
            // The date form of this header is not all digits and leaves retryAfter as it was. More
            // than six digits go straight to the cap without conversion; "120" gives 120 and
            // "999999" gives 86400.
            if (!value.empty() && value.find_first_not_of("0123456789") == std::string::npos)
                response->retryAfter = value.size() > 6 ? 86400 : std::min(std::atol(value.c_str()), 86400L);
        }
    }
    return true;
}

// 1: the answer is whole (its body in response); 0: more to read; -1: malformed.
int answer_state(const std::string& raw, bool closed, Progress* p, HttpResponse* response, std::string* error) {
    // The head is parsed once; later calls find headDone set and go on to the body.
    if (!p->headDone) {
        if (!parse_head(raw, p, response, error)) return -1;
        if (!p->headDone) {
            if (closed) *error = "the server closed the connection before answering";
            return closed ? -1 : 0;
        }
    }
    const std::string rest = raw.substr(p->bodyStart);
    // A 1xx, 204 or 304 answer has no body whatever its headers say.
    if (response->status < 200 || response->status == 204 || response->status == 304) {
        response->body.clear();
        return 1;
    }
    // Chunks are tested before the length, so an answer with both headers is read as chunks and
    // its Content-Length is not used.
    if (p->chunked) {
        const int state = decode_chunked(rest, &response->body);
        if (state < 0) *error = "the server's chunked answer is malformed";
        if (state == 0 && closed) {
            *error = "the server's answer was cut short";
            return -1;
        }
        return state;
    }
    if (p->length >= 0) {
        // Bytes past the stated length are dropped: with a length of 5 and 8 bytes read, the body
        // is the first 5.
        if ((long long)rest.size() >= p->length) {
            response->body = rest.substr(0, (size_t)p->length);
            return 1;
        }
        if (closed) *error = "the server's answer was cut short";
        return closed ? -1 : 0;
    }
    // No length given: the body runs to the end of the connection.
    if (!closed) return 0;
    response->body = rest;
    return 1;
}

}  // namespace

// The parts are gathered in a local ServerUrl and copied out at the very end, so a refusal leaves
// *out as it was.
bool ParseServerUrl(const std::string& text, ServerUrl* out, std::string* error) {
    // This runs before any splitting and so keeps line breaks out of the host and prefix, which
    // HttpExchange writes into the request's head.
    for (char c : text)
        if ((unsigned char)c <= ' ' || (unsigned char)c >= 0x7f) return refuse_url(error, "it has spaces or control characters");
    if (starts_with_nocase(text, "https://"))
        return refuse_url(error, "https:// is not spoken here; give the http:// address of a TLS proxy in front of the server");
    if (!starts_with_nocase(text, "http://")) return refuse_url(error, kUrlForm);
    const std::string rest = text.substr(7);
    if (rest.find_first_of("?#@%\\") != std::string::npos)
        return refuse_url(error, std::string(kUrlForm) + ", without user, query, fragment or escapes");
    // Without a slash, npos makes substr take everything. "host:81/a/b/" splits into "host:81" and
    // "/a/b/".
    const size_t slash = rest.find('/');
    const std::string authority = rest.substr(0, slash);
    std::string prefix = slash == std::string::npos ? "" : rest.substr(slash);
    if (authority.empty()) return refuse_url(error, "no host");
    ServerUrl url;
    std::string port;
    // An IPv6 address has colons of its own, so the closing bracket is found before a port is
    // looked for: "[::1]:8080" gives the host "::1" and the port text "8080".
    if (authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos) return refuse_url(error, "an IPv6 address without its closing ]");
        url.host = authority.substr(1, close - 1);
        if (url.host.empty() || url.host.find(':') == std::string::npos ||
            url.host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos)
            return refuse_url(error, "a bad IPv6 address");
        const std::string after = authority.substr(close + 1);
        if (!after.empty() && after[0] != ':') return refuse_url(error, kUrlForm);
        if (!after.empty()) {
            port = after.substr(1);
            if (port.empty()) return refuse_url(error, "an empty port");
        }
    } else {
        // An IPv6 address without brackets does not get through: "fe80::1" splits into "fe80" and
        // ":1", which fails as a port.
        const size_t colon = authority.find(':');
        url.host = authority.substr(0, colon);
        if (colon != std::string::npos) {
            port = authority.substr(colon + 1);
            if (port.empty()) return refuse_url(error, "an empty port");
        }
        if (url.host.empty()) return refuse_url(error, "no host");
        if (!all_of(url.host, ".-") || url.host[0] == '-' || url.host[0] == '.' ||
            url.host.find("..") != std::string::npos)
            return refuse_url(error, "a bad host name");
    }
    // Without a port in the address, url.port keeps its default of 80.
    if (!port.empty() && !parse_port(port, &url.port)) return refuse_url(error, "the port is not a number from 1 to 65535");
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    // Trailing slashes are gone by now: "/a/b/" has become "/a/b" and "/" has become empty, so a
    // path that starts with a slash can be appended directly.
    if (!all_of(prefix, "/-._~") || prefix.find("//") != std::string::npos)
        return refuse_url(error, "a bad path prefix (letters, digits and - . _ ~ between single slashes)");
    // `at` stands on a slash in each round, and the segment runs to the next one: "/a/../b" gives
    // "a", then "..", which is refused. Dots within a longer name, as in "/v1.2", pass.
    for (size_t at = 0; at < prefix.size();) {
        const size_t next = prefix.find('/', at + 1);
        const std::string segment = prefix.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        if (segment == "." || segment == "..") return refuse_url(error, "a path prefix with . or ..");
        at = next == std::string::npos ? prefix.size() : next;
    }
    url.prefix = prefix;
    *out = url;
    return true;
}

bool DecodeChunked(const std::string& raw, std::string* body) { return decode_chunked(raw, body) == 1; }

bool HttpExchange(const ServerUrl& url, const std::string& method, const std::string& path,
                  const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body,
                  const HttpLimits& limits, HttpResponse* response, std::string* error) {
    *response = HttpResponse();
    const int fd = connect_to(url, Clock::now() + std::chrono::milliseconds(limits.timeoutMs), error);
    if (fd < 0) return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(limits.timeoutMs);
    const std::string host = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
    // Host leaves out port 80, the scheme's default. Connection: close asks the server to end the
    // connection after its answer, which marks the end of a body sent without a length.
    std::string request = method + " " + url.prefix + path + " HTTP/1.1\r\nHost: " + host +
                          (url.port == 80 ? "" : ":" + std::to_string(url.port)) +
                          "\r\nConnection: close\r\nUser-Agent: velkaris-sim\r\n";
    for (const auto& h : headers) request += h.first + ": " + h.second + "\r\n";
    // POST and PUT state a length even for an empty body, so the server knows that nothing follows
    // the head.
    if (method == "POST" || method == "PUT" || !body.empty())
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n";
    request += body;
    // Rounded up to whole seconds: 1500 ms is reported as 2 s.
    const std::string timed_out = "no answer from " + where(url) + " within " +
                                  std::to_string((limits.timeoutMs + 999) / 1000) + " s";
    for (size_t sent = 0; sent < request.size();) {
        if (!wait_for(fd, POLLOUT, deadline)) {
            *error = timed_out;
            close(fd);
            return false;
        }
        // send may take only part of the request, so the loop goes on from `sent`. MSG_NOSIGNAL
        // turns the SIGPIPE of a closed connection, which would end the process, into EPIPE.
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n < 0) {
            // A server that refuses a request early may close before reading
            // it all; its answer can still be read.
            if (errno == EPIPE || errno == ECONNRESET) break;
            *error = "cannot send to " + where(url) + ": " + std::strerror(errno);
            close(fd);
            return false;
        }
        sent += (size_t)n;
    }
    std::string raw;
    Progress progress;
    char buffer[8192];
    for (;;) {
        if (!wait_for(fd, POLLIN, deadline)) {
            *error = timed_out;
            close(fd);
            return false;
        }
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n < 0 && errno != ECONNRESET) {
            *error = "cannot read from " + where(url) + ": " + std::strerror(errno);
            close(fd);
            return false;
        }
        // A count of 0 is an orderly end, and the only error that gets this far is ECONNRESET;
        // after either nothing more comes, but what has arrived is still judged.
        const bool closed = n <= 0;
        if (n > 0) raw.append(buffer, (size_t)n);
        // raw holds the head and the chunk framing too, and never passes the limit by more than
        // one buffer.
        if (raw.size() > limits.maxResponseBytes) {
            *error = "the server's answer is longer than " + std::to_string(limits.maxResponseBytes / 1024) + " KiB";
            close(fd);
            return false;
        }
        // Once `closed` is set the state is never 0, so the loop ends with the connection at the
        // latest.
        const int state = answer_state(raw, closed, &progress, response, error);
        if (state != 0) {
            close(fd);
            return state > 0;
        }
    }
}
