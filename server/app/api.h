// The HTTP API, apart from the network: a request in, a response out, with
// the storage behind it.  The network layer (http_server.h) reads and
// writes the bytes; everything a request means is decided here, so it can
// be read in one place.
//
//   POST /api/replays              a replay's bytes, X-Velkaris-Token: the
//                                  player's secret for the header's name
//   GET  /api/replays/ID           where its verification stands
//   GET  /api/replays/ID/file      its bytes, once verified and visible
//   GET  /api/tables/MODE/SKILL?period=all|today&offset=N&limit=M
//   GET  /api/daily/today?offset=N&limit=M
//   GET  /api/daily/YYYY-MM-DD?offset=N&limit=M
//                                  a day's daily table (core/daily.h), from
//                                  the first daily day to today (UTC)
//   GET  /api/players/NAME         the player's best game and rank in each table
//   GET  /metrics                  Prometheus text
//   GET  anything else             a file of the site (site.h)
//
// Every error is {"error":"one line"} with a 4xx status, or 503 while the
// storage cannot be reached.  An upload whose header is refused (422) is
// not stored: it is logged and counted (velkaris_uploads_rejected_total).
// So is a daily game of a day that has not begun by the server's clock.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "site.h"
#include "storage/store.h"

namespace server {

struct Request {
    std::string method;  // "GET", "POST", ...
    std::string target;  // the path with its query, as sent
    std::string body;
    std::string token;   // X-Velkaris-Token, empty when not sent
    std::string client;  // the client's address (the peer, or as a trusted proxy forwarded it)
};

struct Response {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // besides the content type
};

// Counts of the requests this process answered, for /metrics.
class RequestMetrics {
public:
    // One request answered with status after seconds (times such requests).
    void Record(int status, double seconds, int64_t times = 1);
    // Every line whole whatever the counts.
    std::string Text() const;

private:
    // Upper bounds of the latency histogram's buckets, in seconds.
    static constexpr double kBounds[] = {0.001, 0.005, 0.01, 0.05, 0.1, 0.5, 1, 5};
    static constexpr int kBuckets = sizeof kBounds / sizeof kBounds[0];
    mutable std::mutex mutex_;
    std::map<int, int64_t> by_status_;
    int64_t buckets_[kBuckets] = {};
    int64_t count_ = 0;
    double sum_ = 0;
};

class Api {
public:
    // store() gives the calling thread's Store (opened on first use; it
    // may throw store::StoreUnavailable).  submitted() is called after an
    // upload was stored and queued (wakes a verifier).
    Api(std::function<store::Store&()> store, const Site* site, std::function<void()> submitted = {});

    Response Handle(const Request& request);
    RequestMetrics& metrics() { return metrics_; }

private:
    Response Submit(const Request& request);
    Response Replay(int64_t id);
    Response File(int64_t id);
    Response Table(const std::string& mode, const std::string& skill, const std::string& query);
    Response Daily(const std::string& date, const std::string& query);
    Response PlayerPlaces(const std::string& name);
    Response Metrics();
    Response Static(const std::string& path);
    Response Rejected(const Request& request, const std::string& reason);
    void PurgeNow(store::Store& db);

    std::function<store::Store&()> store_;
    const Site* site_;
    std::function<void()> submitted_;
    RequestMetrics metrics_;
    // Uploads refused from their header, by reason (not stored anywhere).
    std::mutex rejected_mutex_;
    std::map<std::string, int64_t> rejected_;
    // When the refused games' old files were last purged (steady clock, ms).
    std::atomic<int64_t> next_purge_{0};
};

// {"error":"message"} with this status.
Response Error(int status, const std::string& message);

// The path of a target without its query.
std::string PathOf(const std::string& target);

}  // namespace server
