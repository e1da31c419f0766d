/*
 * Turns client addresses into counting keys and uses such keys to cap open connections and the
 * rate of uploads. For an upload, the network layer runs ClientAddress first, passes its result
 * through AddressKey, and hands that key with the token to UploadLimiter::Take. ConnectionCounter
 * is a plain count per key, so every successful Open needs one Close with the same key. Each of
 * the two classes guards its state with its own mutex.
 */
#include "client_limits.h"

#include <openssl/evp.h>

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <cmath>

namespace server {

namespace {

constexpr double kWindowS = 60;

// An IPv4-mapped IPv6 address becomes plain IPv4 here, so a client reaching a dual-stack socket
// gets the same key in either spelling.
boost::asio::ip::address Parse(const std::string& text, bool* ok) {
    boost::system::error_code ec;
    auto a = boost::asio::ip::make_address(text, ec);
    *ok = !ec;
    if (*ok && a.is_v6() && a.to_v6().is_v4_mapped())
        a = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a.to_v6());
    return a;
}

// Returns the 32 raw digest bytes, not hex, so a key's size doesn't depend on the token's length.
std::string Sha256(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest), size);
}

std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

}  // namespace

std::string NormalAddress(const std::string& text) {
    bool ok = false;
    const auto a = Parse(text, &ok);
    return ok ? a.to_string() : "";
}

std::string AddressKey(const std::string& address) {
    bool ok = false;
    const auto a = Parse(address, &ok);
    if (!ok) return "";
    if (a.is_v4()) return a.to_string();
    auto bytes = a.to_v6().to_bytes();
    // Zeroing the last 8 bytes leaves the /64 prefix: 2001:db8:1:2:3:4:5:6 becomes
    // "2001:db8:1:2::/64".
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return boost::asio::ip::address_v6(bytes).to_string() + "/64";
}

std::string ClientAddress(const std::string& peer, const std::vector<std::string>& trusted,
                          const std::vector<std::string>& forwarded_for) {
    const std::string normal = NormalAddress(peer);
    const std::string self = normal.empty() ? peer : normal;
    // The match is by text, so an entry of trusted must be spelled as NormalAddress would return
    // it.
    if (forwarded_for.empty() || std::find(trusted.begin(), trusted.end(), self) == trusted.end()) return self;
    // The proxy appends the address it was reached from: the rightmost
    // entry is the one it vouches for; those to its left came from the
    // client and may be anything.
    const std::string& last = forwarded_for.back();
    const size_t comma = last.rfind(',');
    const std::string forwarded = NormalAddress(Trim(comma == std::string::npos ? last : last.substr(comma + 1)));
    return forwarded.empty() ? self : forwarded;
}

bool ConnectionCounter::Open(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    int& n = open_[key];
    if (n >= per_address_) return false;
    ++n;
    return true;
}

void ConnectionCounter::Close(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = open_.find(key);
    if (it == open_.end()) return;
    // Dropping the entry at zero keeps the map from growing with every address ever seen.
    if (--it->second <= 0) open_.erase(it);
}

int ConnectionCounter::open(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = open_.find(key);
    return it == open_.end() ? 0 : it->second;
}

// At least two buckets must fit, because Take holds pointers to two at once.
UploadLimiter::UploadLimiter(int per_token, int per_address, size_t max_entries)
    : per_token_(std::max(0, per_token)), per_address_(std::max(0, per_address)),
      max_entries_(std::max<size_t>(2, max_entries)) {}

// With 6 a minute, 25 idle seconds add 25 * 6 / 60 = 2.5 uploads, capped at 6. Take's default now
// is read before the lock, so it can be older than b.at; at never moves back, or the same time
// would be credited twice.
void UploadLimiter::Refill(Bucket& b, int per_minute, Clock::time_point now) const {
    const double elapsed = std::chrono::duration<double>(now - b.at).count();
    if (elapsed > 0) b.level = std::min<double>(per_minute, b.level + elapsed * per_minute / kWindowS);
    b.at = std::max(b.at, now);
}

UploadLimiter::Bucket& UploadLimiter::Find(const std::string& key, int per_minute, Clock::time_point now) {
    auto it = index_.find(key);
    if (it != index_.end()) {
        // Splicing moves the node without invalidating its iterator, so index_ stays correct.
        lru_.splice(lru_.begin(), lru_, it->second);
        Refill(lru_.front(), per_minute, now);
        return lru_.front();
    }
    // Buckets a whole minute idle are full again, the same as none: they
    // go first; past max_entries the least recently used goes too.
    while (!lru_.empty() && (lru_.size() >= max_entries_ ||
                             std::chrono::duration<double>(now - lru_.back().at).count() >= kWindowS)) {
        // The index entry goes first, since its key is read from the node about to be freed.
        index_.erase(lru_.back().key);
        lru_.pop_back();
    }
    lru_.push_front(Bucket{key, (double)per_minute, now});
    index_[key] = lru_.begin();
    return lru_.front();
}

int UploadLimiter::Take(const std::string& address_key, const std::string& token, Clock::time_point now) {
    if (!enabled()) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    // Find puts its bucket first, and at least two are kept, so finding
    // the second never drops the first.
    Bucket* by_token = per_token_ > 0 && !token.empty() ? &Find("t" + Sha256(token), per_token_, now) : nullptr;
    // The "t" and "a" prefixes keep tokens and addresses apart in the one index.
    Bucket* by_address = per_address_ > 0 ? &Find("a" + address_key, per_address_, now) : nullptr;
    double wait = 0;
    // At 6 a minute and level 0.25, the missing 0.75 takes 0.75 * 60 / 6 = 7.5 s, reported as 8.
    if (by_token && by_token->level < 1) wait = std::max(wait, (1 - by_token->level) * kWindowS / per_token_);
    if (by_address && by_address->level < 1) wait = std::max(wait, (1 - by_address->level) * kWindowS / per_address_);
    // Whole seconds, rounded up (past a rounding error's worth).
    if (wait > 0) return std::max(1, (int)std::ceil(wait - 1e-6));
    // Both levels drop only once both limits have passed, so a refusal by one costs nothing in the
    // other.
    if (by_token) by_token->level -= 1;
    if (by_address) by_address->level -= 1;
    return 0;
}

size_t UploadLimiter::entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lru_.size();
}

}  // namespace server
