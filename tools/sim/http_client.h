// A small HTTP/1.1 client for `velkaris-sim submit`: plain http:// only (a
// server behind HTTPS needs a front such as a TLS proxy), one request per
// connection (Connection: close), a time limit on connecting and on the
// whole exchange after it, and a bound on the answer's size.  The game
// itself never talks to a network; only this tool does.
#pragma once

#include <string>
#include <utility>
#include <vector>

// A server address of the form http://HOST[:PORT][/PREFIX].
struct ServerUrl {
    std::string host;    // a name, an IPv4 address, or an IPv6 address without its brackets
    int port = 80;
    std::string prefix;  // "" or "/a/b", without a trailing slash
};

// Takes only http://HOST[:PORT][/PREFIX]: no user or password, query,
// fragment, percent-escape or other scheme.  On refusal one line saying why;
// the address itself is never repeated, since it could hold a password.
bool ParseServerUrl(const std::string& text, ServerUrl* out, std::string* error);

struct HttpLimits {
    int timeoutMs = 10000;               // connecting; then the request and the whole answer
    size_t maxResponseBytes = 64 * 1024;  // head and body together
};

struct HttpResponse {
    int status = 0;
    std::string body;  // de-chunked
    // Retry-After in seconds (its delta-seconds form, capped at a day), or
    // -1 when the answer has none that is a number.
    long retryAfter = -1;
};

// Sends one request to url's host, at url.prefix + path, and reads the
// answer.  False, with the reason in one line, when no whole answer came:
// no address, connection refused, a time limit passed, the answer was cut
// short, malformed or too long.
bool HttpExchange(const ServerUrl& url, const std::string& method, const std::string& path,
                  const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body,
                  const HttpLimits& limits, HttpResponse* response, std::string* error);

// Decodes a chunked body; false when it is malformed or not complete.
bool DecodeChunked(const std::string& raw, std::string* body);
