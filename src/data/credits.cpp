/*
 * Holds the four scrambled credit texts and their descrambler. Descramble XORs each byte with a
 * mask that falls by one per position, so applying it twice gives back its input.
 */
#include "data/credits.h"

const std::string ScrambledTexts[4] = {
    std::string("\xe1\xca\xd6\xd5\xc3\xcf\xd4\xfe\xbe\xc9\xf9\xfa\xf7", 13),
    std::string("\xf2\xcd\xc1\x83\xe5\xce\xd2\xe9\xff\xf3\xe8\xfa\xba\xee\xea\xfe\xe2\xf0\xe6\xe0", 20),
    std::string("\xe3\xd3\xc1\xd1\xdb\xce\xce\xfa\xbe\xea\xf4\xf4\xba\xe9\xf4\xf6\xef\xf0\xf0\xb3\xfb\xe5", 22),
    std::string("\xe7\xc9\xc8\x83\xc3\xd3\xd4\xf6\xf2\xf1\xf9\xe9\xe3\xb9\xfe\xf6\xf8\xe6", 18),
};

std::string Descramble(const std::string& text) {
    std::string out(text);
    for (size_t i = 1; i <= out.size(); ++i) {
        // Position 1 takes kScrambleStart - 1; position 167 takes mask 0, and position 168 takes
        // 255.
        uint8_t mask = static_cast<uint8_t>(kScrambleStart - i);  // wraps from 0 to 255
        out[i - 1] = static_cast<char>(static_cast<uint8_t>(out[i - 1]) ^ mask);
    }
    return out;
}
