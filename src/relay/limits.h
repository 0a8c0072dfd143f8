// The relay's limits that count over time: token buckets, one per
// connection for its messages and per address for its connections and its
// misses (codes that named no room). Time is passed in, in seconds of a
// steady clock, so that the counting is a pure function of it.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

namespace relay {

// Holds at most `burst` tokens and gains `perSecond` a second; each event
// takes one. A rate of 0 means no limit.
class Bucket {
public:
    Bucket() = default;
    Bucket(double perSecond, double burst, double now) : rate_(perSecond), burst_(burst), tokens_(burst), at_(now) {}
    // Takes a token; false when there was none (the event is over the limit).
    bool Take(double now);
    // Has a token to take.
    bool Has(double now);
    bool Full(double now);

private:
    void Refill(double now);
    double rate_ = 0, burst_ = 0, tokens_ = 0, at_ = 0;
};

// Per address: how often it may connect, and how often name a code that
// opens no room, each counted per minute.
class AddressBook {
public:
    AddressBook(int connectsPerMinute, int missesPerMinute) : connects_(connectsPerMinute), misses_(missesPerMinute) {}
    // A new connection from address: false when it is over either limit
    // (too many connections, or its misses used up).
    bool Admit(const std::string& address, double now);
    // The address named a code that opens no room.
    void Miss(const std::string& address, double now);
    // Forgets addresses whose buckets are full again (nothing to remember).
    void Sweep(double now);
    size_t Size() const { return entries_.size(); }

private:
    struct Entry {
        Bucket connects, misses;
    };
    Entry& Find(const std::string& address, double now);
    int connects_, misses_;
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace relay
