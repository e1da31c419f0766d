// What one client may take of the server: connections open at once from
// one address, and uploads a minute per address and per player token.
// Both are kept by the network layer (http_server.cpp) before a request
// reaches the Api, so a flood costs the storage and the verifier nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace server {

// The key an address is counted under: IPv4 addresses (IPv4-mapped IPv6
// ones included) as themselves, IPv6 addresses by their /64, the block a
// single host is usually given.  Empty for text that is not an address.
std::string AddressKey(const std::string& address);

// The address text normalised ("::ffff:1.2.3.4" is "1.2.3.4"); empty when
// it is not an IP address.
std::string NormalAddress(const std::string& text);

// The client a request comes from: the peer, or, when the peer is one of
// trusted (normalised addresses), the rightmost address of the
// X-Forwarded-For values (each header field's text, in order) when that is
// an IP address.
std::string ClientAddress(const std::string& peer, const std::vector<std::string>& trusted,
                          const std::vector<std::string>& forwarded_for);

// Connections open at once, counted by AddressKey.  Thread-safe.
class ConnectionCounter {
public:
    explicit ConnectionCounter(int per_address) : per_address_(per_address) {}
    // Counts one more connection for key; false (and nothing counted) when
    // it already has per_address open.
    bool Open(const std::string& key);
    void Close(const std::string& key);
    int open(const std::string& key) const;

private:
    const int per_address_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, int> open_;
};

// Uploads a minute per token and per address, each a bucket that holds a
// minute's allowance and refills evenly over the minute: a client may send
// its whole allowance at once, then one upload every 60/N seconds.  Tokens
// are kept only as their SHA-256.  At most max_entries buckets are held;
// past that the least recently used is dropped (a dropped bucket starts
// full again, as one a minute idle would be anyway).  Thread-safe.
class UploadLimiter {
public:
    using Clock = std::chrono::steady_clock;
    // 0 turns that limit off.
    UploadLimiter(int per_token, int per_address, size_t max_entries = 100000);
    bool enabled() const { return per_token_ > 0 || per_address_ > 0; }
    // One upload from address_key with token (empty: none sent).  0 when
    // it may go on (and it is counted against both), else the seconds to
    // wait before the next may (and nothing is counted).
    int Take(const std::string& address_key, const std::string& token, Clock::time_point now = Clock::now());
    size_t entries() const;

private:
    struct Bucket {
        std::string key;
        double level;  // uploads left
        Clock::time_point at;
    };
    Bucket& Find(const std::string& key, int per_minute, Clock::time_point now);
    void Refill(Bucket& b, int per_minute, Clock::time_point now) const;

    const int per_token_, per_address_;
    const size_t max_entries_;
    mutable std::mutex mutex_;
    std::list<Bucket> lru_;  // most recently used first
    std::unordered_map<std::string, std::list<Bucket>::iterator> index_;
};

}  // namespace server
