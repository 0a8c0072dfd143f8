// A length-prefixed text of at most N bytes (code page 437), as the fixed
// records hold it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

template <size_t N>
struct PString {
    static_assert(N > 0 && N <= 255, "a text holds at most 255 characters");
    uint8_t Length;
    char Chars[N];

    std::string Str() const { return std::string(Chars, Length); }
    // Keeps the first N characters of text.
    void Set(const std::string& text) {
        Length = static_cast<uint8_t>(text.size() < N ? text.size() : N);
        std::memcpy(Chars, text.data(), Length);
    }
};
