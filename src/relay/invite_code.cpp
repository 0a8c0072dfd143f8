#include "relay/invite_code.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace relay {

const char kCodeAlphabet[] = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";

namespace {
constexpr unsigned kAlphabetSize = sizeof kCodeAlphabet - 1;
// Bytes at or above this would favour the first characters: drawn again.
constexpr unsigned kFairLimit = 256 / kAlphabetSize * kAlphabetSize;

bool InAlphabet(char c) { return c != '\0' && std::strchr(kCodeAlphabet, c) != nullptr; }
}  // namespace

bool DrawCode(std::string& code, std::string& error) {
    code.clear();
    while (code.size() < kCodeLength) {
        // getentropy: the kernel's getrandom here, the browser's
        // crypto.getRandomValues in the page.
        uint8_t bytes[16];
        if (getentropy(bytes, sizeof bytes) != 0) {
            // The error's number, not its text: the page has no table of
            // the system's error texts.
            error = "no random numbers from the system (error " + std::to_string(errno) + ")";
            return false;
        }
        for (size_t i = 0; i < sizeof bytes && code.size() < kCodeLength; ++i)
            if (bytes[i] < kFairLimit) code.push_back(kCodeAlphabet[bytes[i] % kAlphabetSize]);
    }
    return true;
}

bool IsCode(const std::string& text) {
    if (text.size() != kCodeLength) return false;
    for (char c : text)
        if (!InAlphabet(c)) return false;
    return true;
}

bool NormalizeCode(const std::string& typed, std::string& code, std::string& error) {
    code.clear();
    for (char c : typed) {
        if (c == ' ' || c == '-') continue;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c == '0' || c == 'O' || c == '1' || c == 'I' || c == 'L') {
            error = "an invite code has no 0, O, 1, I or L";
            return false;
        }
        if (!InAlphabet(c)) {
            error = "an invite code is made of the letters and digits 2 to 9";
            return false;
        }
        code.push_back(c);
    }
    if (code.size() != kCodeLength) {
        error = "an invite code has " + std::to_string(kCodeLength) + " characters";
        return false;
    }
    return true;
}

}  // namespace relay
