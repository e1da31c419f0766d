/*
 * Sends and receives the wake-up over one PostgreSQL connection, which Notify and Wait both open
 * on demand and drop on an exception, so that the next call starts afresh. A failure therefore
 * shows only as a missed notification. Both calls use conn_ without a lock, so threads must not
 * share one object at the same time.
 */
#include "job_signal.h"

#include <chrono>
#include <thread>

#ifdef VELKARIS_STORE_POSTGRES
#include <pqxx/pqxx>
#endif

namespace server {

#ifdef VELKARIS_STORE_POSTGRES
namespace {

constexpr char kChannel[] = "velkaris_jobs";

class Receiver : public pqxx::notification_receiver {
public:
    explicit Receiver(pqxx::connection_base& c) : pqxx::notification_receiver(c, kChannel) {}
    void operator()(const std::string&, int) override {}
};

class PgJobSignal : public JobSignal {
public:
    explicit PgJobSignal(std::string url) : url_(std::move(url)) {}
    ~PgJobSignal() override { Drop(); }

    void Notify() override {
        try {
            if (!conn_) conn_ = std::make_unique<pqxx::connection>(url_);
            // Autocommit: the NOTIFY goes out as it is executed, with no commit to call.
            pqxx::nontransaction tx(*conn_);
            tx.exec0(std::string("NOTIFY ") + kChannel);
        } catch (const std::exception&) {
            Drop();
        }
    }

    // ms is split into seconds and microseconds: 2500 gives 2 and 500000.
    bool Wait(int ms) override {
        try {
            // LISTEN is sent when the receiver is made: after a reconnect
            // too, as both are made anew.
            if (!conn_) conn_ = std::make_unique<pqxx::connection>(url_);
            if (!receiver_) receiver_ = std::make_unique<Receiver>(*conn_);
            // Several notifications may have come together: take them all.
            return conn_->await_notification(ms / 1000, (ms % 1000) * 1000) + conn_->get_notifs() > 0;
        } catch (const std::exception&) {
            Drop();
            // Without this pause a caller looping on Wait would spin while the database is down.
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            return false;
        }
    }

private:
    void Drop() {
        // The receiver unregisters from its connection when destroyed, so it must go first.
        receiver_.reset();
        conn_.reset();
    }
    std::string url_;
    std::unique_ptr<pqxx::connection> conn_;
    std::unique_ptr<Receiver> receiver_;
};

}  // namespace
#endif

std::unique_ptr<JobSignal> OpenJobSignal(const std::string& url) {
#ifdef VELKARIS_STORE_POSTGRES
    if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0)
        return std::make_unique<PgJobSignal>(url);
#endif
    (void)url;
    return nullptr;
}

}  // namespace server
