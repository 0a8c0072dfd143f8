// Little-endian bytes, written and read one way for everything the game
// keeps or sends: the recordings' format, the network's messages and the
// state's checksum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bytes {

inline void Put8(std::string& s, uint8_t v) { s.push_back(static_cast<char>(v)); }
inline void Put16(std::string& s, uint16_t v) {
    Put8(s, static_cast<uint8_t>(v & 0xFF));
    Put8(s, static_cast<uint8_t>(v >> 8));
}
inline void Put32(std::string& s, uint32_t v) {
    Put16(s, static_cast<uint16_t>(v & 0xFFFF));
    Put16(s, static_cast<uint16_t>(v >> 16));
}
inline void Put64(std::string& s, uint64_t v) {
    Put32(s, static_cast<uint32_t>(v & 0xFFFFFFFFu));
    Put32(s, static_cast<uint32_t>(v >> 32));
}
// Seven bits a byte, low bits first; the top bit says another byte follows.
inline void PutVarint(std::string& s, uint64_t v) {
    while (v >= 0x80) {
        Put8(s, static_cast<uint8_t>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    Put8(s, static_cast<uint8_t>(v));
}
// Any integer as its sizeof(T) bytes (a signed one as its two's complement).
template <typename T>
void Put(std::string& s, T v) {
    const auto u = static_cast<uint64_t>(v);
    for (size_t i = 0; i < sizeof(T); ++i) Put8(s, static_cast<uint8_t>((u >> (8 * i)) & 0xFF));
}

// Reads from a run of bytes without ever passing its end. Each read of the
// first kind says whether the bytes were there; one of the second kind, for
// a caller that has asked Has(n) first, gives 0 past the end and remembers
// the shortfall (Short()).
class Reader {
public:
    Reader(const uint8_t* data, size_t size, size_t pos = 0) : data_(data), size_(size), pos_(pos) {}
    Reader(const std::string& s, size_t pos) : Reader(reinterpret_cast<const uint8_t*>(s.data()), s.size(), pos) {}

    size_t Pos() const { return pos_; }
    size_t Left() const { return pos_ < size_ ? size_ - pos_ : 0; }
    bool Has(size_t n) const { return Left() >= n; }
    bool Short() const { return short_; }
    const uint8_t* Here() const { return data_ + (pos_ < size_ ? pos_ : size_); }
    void Skip(size_t n) {
        if (!Has(n)) short_ = true;
        pos_ = Has(n) ? pos_ + n : size_;
    }

    bool U8(uint8_t& v) {
        if (!Has(1)) return false;
        v = data_[pos_++];
        return true;
    }
    bool U16(uint16_t& v) {
        uint8_t a = 0, b = 0;
        if (!Has(2)) return false;
        U8(a);
        U8(b);
        v = static_cast<uint16_t>(a | (b << 8));
        return true;
    }
    bool U32(uint32_t& v) {
        uint16_t a = 0, b = 0;
        if (!Has(4)) return false;
        U16(a);
        U16(b);
        v = a | static_cast<uint32_t>(b) << 16;
        return true;
    }
    bool U64(uint64_t& v) {
        uint32_t a = 0, b = 0;
        if (!Has(8)) return false;
        U32(a);
        U32(b);
        v = a | static_cast<uint64_t>(b) << 32;
        return true;
    }
    // Incomplete: false with bad unset; too long for 64 bits: bad set.
    bool Varint(uint64_t& v, bool& bad) {
        v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            uint8_t b;
            if (!U8(b)) return false;
            v |= static_cast<uint64_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) return true;
        }
        bad = true;
        return false;
    }
    bool Bytes(size_t n, std::string& out) {
        if (!Has(n)) return false;
        out.assign(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return true;
    }

    uint8_t U8() { return Value<uint8_t>(&Reader::U8); }
    uint16_t U16() { return Value<uint16_t>(&Reader::U16); }
    uint32_t U32() { return Value<uint32_t>(&Reader::U32); }
    uint64_t U64() { return Value<uint64_t>(&Reader::U64); }

private:
    template <typename T>
    T Value(bool (Reader::*read)(T&)) {
        T v = 0;
        if (!(this->*read)(v)) {
            short_ = true;
            pos_ = size_;
        }
        return v;
    }

    const uint8_t* data_;
    size_t size_;
    size_t pos_;
    bool short_ = false;
};

}  // namespace bytes
