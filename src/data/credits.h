// The credit texts, kept scrambled so that they are not read off the program
// file, and the scramble that reveals them.
#pragma once

#include <cstdint>
#include <string>

// Character i (from 1) XOR ((S - i) mod 256): its own inverse.
std::string Descramble(const std::string& text);
constexpr uint8_t kScrambleStart = 0xA7;

// The four credit texts as stored (scrambled).
extern const std::string ScrambledTexts[4];
