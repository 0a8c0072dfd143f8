/*
 * Token buckets that refill lazily from the time each call passes in, plus an address book that
 * keeps two buckets per address. A rate per minute becomes rate/60 a second with a burst of the
 * whole per-minute count. Each bucket is created full when its address is first seen, and Sweep
 * drops it once both buckets are full again.
 */
#include "relay/limits.h"

#include <algorithm>

namespace relay {

// An earlier now adds nothing and leaves at_ as it was. Example: rate 1, burst 10, 4 tokens, and
// now 3 s later gives 7 tokens.
void Bucket::Refill(double now) {
    if (now > at_) tokens_ = std::min(burst_, tokens_ + (now - at_) * rate_);
    at_ = std::max(at_, now);
}

bool Bucket::Take(double now) {
    if (rate_ <= 0) return true;
    Refill(now);
    if (tokens_ < 1) return false;
    tokens_ -= 1;
    return true;
}

bool Bucket::Has(double now) {
    if (rate_ <= 0) return true;
    Refill(now);
    return tokens_ >= 1;
}

bool Bucket::Full(double now) {
    if (rate_ <= 0) return true;
    Refill(now);
    return tokens_ >= burst_;
}

AddressBook::Entry& AddressBook::Find(const std::string& address, double now) {
    auto it = entries_.find(address);
    if (it == entries_.end()) {
        Entry e{Bucket(connects_ / 60.0, connects_, now), Bucket(misses_ / 60.0, misses_, now)};
        it = entries_.emplace(address, e).first;
    }
    return it->second;
}

// Once the miss bucket is used up, the address is refused without spending a connect token; only
// admitted connections spend one.
bool AddressBook::Admit(const std::string& address, double now) {
    if (connects_ <= 0 && misses_ <= 0) return true;
    Entry& e = Find(address, now);
    if (!e.misses.Has(now)) return false;
    return e.connects.Take(now);
}

void AddressBook::Miss(const std::string& address, double now) {
    if (misses_ <= 0) return;
    Find(address, now).misses.Take(now);
}

void AddressBook::Sweep(double now) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.connects.Full(now) && it->second.misses.Full(now))
            it = entries_.erase(it);
        else
            ++it;
    }
}

}  // namespace relay
