#include "replay/checksum.h"

#include <string>

#include "core/bytes.h"
#include "core/state_fields.h"
#include "replay/codec.h"

namespace replay {

namespace {

// The state's fields as little-endian bytes, a name as its length (cut to
// the chars it has) and those chars.
struct ChecksumBytes {
    std::string s;
    template <typename T>
    void Field(const char*, T& value) {
        bytes::Put(s, value);
    }
    template <typename T, size_t N>
    void Field(const char*, T (&values)[N]) {
        for (T& v : values) bytes::Put(s, v);
    }
    template <size_t N>
    void Field(const char*, PString<N>& text) {
        const uint8_t length = text.Length < N ? text.Length : static_cast<uint8_t>(N);
        bytes::Put(s, length);
        s.append(text.Chars, length);
    }
    void Open(const char*) {}
    void Close() {}
    void OpenTable(const char*) {}
    void CloseTable() {}
};

}  // namespace

uint32_t StateChecksum(const host::Host& h) {
    uint32_t sum = Fnv1a(h.vram, host::kVramSize);
    sum = Fnv1a(h.colourTable, host::kPaletteBytes, sum);
    ChecksumBytes fields;
    VisitGameState(fields);
    const std::string& s = fields.s;
    return Fnv1a(s.data(), s.size(), sum);
}

}  // namespace replay
