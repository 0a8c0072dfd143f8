// Invite codes: the name of a room at a relay. Six characters from an
// alphabet without look-alikes (no 0/O, no 1/I/L), so that a code read aloud
// or typed from a screen arrives as it was meant. A code is the whole secret
// of a room: it is drawn from the system's random source, never from the
// game's generator.
#pragma once

#include <cstddef>
#include <string>

namespace relay {

constexpr size_t kCodeLength = 6;
// 31 characters: 2..9 and the capital letters but I, L and O.
extern const char kCodeAlphabet[];

// A fresh code from the operating system's random source (getentropy: the
// kernel's getrandom, a browser's crypto.getRandomValues), each
// character equally likely. False, with error, when the source fails.
bool DrawCode(std::string& code, std::string& error);

// True when text is a code exactly as the relay takes it: six characters,
// capitals, of the alphabet.
bool IsCode(const std::string& text);

// What a person typed made into a code: spaces and dashes go, small letters
// become capitals. False, with error saying why, when it is no code
// (a look-alike such as 0 or O is named as such).
bool NormalizeCode(const std::string& typed, std::string& code, std::string& error);

}  // namespace relay
