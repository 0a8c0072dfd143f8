// A value stored into a narrower field keeps its low bits, as a store of the
// original's 8- or 16-bit width did. Every such wrap goes through these, so
// that it is written out and never left to signed overflow.
#pragma once

#include <cstdint>

inline int8_t Wrap8(int64_t v) { return static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint64_t>(v))); }
inline int16_t Wrap16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v))); }
