// Waking the verification workers as soon as a replay is queued, through
// PostgreSQL's LISTEN/NOTIFY: serve sends a NOTIFY after each upload, each
// work process LISTENs while it waits.  Only a wake-up: a notification
// carries nothing, one that is lost (a connection down, a worker busy)
// costs at most one polling interval, since the workers still poll.
#pragma once

#include <memory>
#include <string>

namespace server {

class JobSignal {
public:
    virtual ~JobSignal() = default;
    // Tells the listening workers that jobs were queued.  Never throws.
    virtual void Notify() = 0;
    // Waits at most ms for a notification; whether one came.  Never throws.
    virtual bool Wait(int ms) = 0;
};

// A signal on its own connection to the database at url; null when url is
// not PostgreSQL's (or the PostgreSQL backend is not built).  The
// connection is made on first use, and again after it failed.
std::unique_ptr<JobSignal> OpenJobSignal(const std::string& url);

}  // namespace server
