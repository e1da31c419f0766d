/*
 * Builds each log line in full, time stamp included, before taking the lock, so that threads queue
 * only for the write itself.
 */
#include "log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace server {

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string IsoTime(int64_t ms) {
    const time_t secs = (time_t)(ms / 1000);
    struct tm tm;
    gmtime_r(&secs, &tm);
    char buf[64];
    // tm_year counts from 1900 and tm_mon from 0; ms % 1000 restores the fraction lost above, so
    // 1500 gives 1970-01-01T00:00:01.500Z.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, (int)(ms % 1000));
    return buf;
}

void LogLine(nlohmann::json fields) {
    // Replaces a "time" field the caller may have set.
    fields["time"] = IsoTime(NowMs());
    // Replace: a path sent by a client may hold bytes that are not UTF-8.
    const std::string line = fields.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace server
