// Code page 437, the character set of the game's texts, and UTF-8.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// Each byte of text as UTF-8; bytes below 80h are taken as ASCII.
std::string Cp437ToUtf8(const std::string& text);

// Decodes one UTF-8 character at text[pos] and finds its code page 437 byte.
// On success advances pos past the character. False for bad UTF-8 and for
// characters the code page does not have.
bool Utf8CharToCp437(const std::string& text, size_t& pos, uint8_t& out);

}  // namespace host
