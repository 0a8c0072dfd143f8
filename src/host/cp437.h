// Code page 437, the character set of the game's texts, and UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// The code page 437 byte of a Unicode character below 80h or in the upper
// half of the code page; 0 when the code page does not have it.
uint8_t UnicodeToCp437(char32_t c);

// Decodes one UTF-8 character at text[pos]; on success advances pos past it.
// False for bad or overlong UTF-8 (pos is left alone).
bool DecodeUtf8(const std::string& text, size_t& pos, char32_t& c);

// Each byte of text as UTF-8; bytes below 80h are taken as ASCII.
std::string Cp437ToUtf8(const std::string& text);

// Decodes one UTF-8 character at text[pos] and finds its code page 437 byte.
// On success advances pos past the character. False for bad UTF-8 and for
// characters the code page does not have.
bool Utf8CharToCp437(const std::string& text, size_t& pos, uint8_t& out);

// The code page 437 byte a typed character gives (a keyboard's look-alikes
// taken for the code page's own letters); 0 for control characters and
// characters the code page lacks.
uint8_t TypedCp437(char32_t codePoint);

// Decodes typed UTF-8 text into code page 437 bytes; characters the code
// page lacks and broken bytes are left out.
std::vector<uint8_t> Utf8ToCp437(const char* text);

}  // namespace host
