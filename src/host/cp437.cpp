/*
 * Converts between code page 437 and Unicode through one 128-entry table for the upper half, bytes
 * below 80h being ASCII on both sides. DecodeUtf8 reads one character at a time and
 * Utf8CharToCp437 builds on it for the script parser. Utf8ToCp437 reads typed text, dropping
 * anything it cannot map.
 */
#include "host/cp437.h"

namespace host {

namespace {

// The upper half of code page 437, 80h..FFh, as Unicode code points.
const char32_t kUpper[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Writes one-, two- or three-byte UTF-8 forms; no four-byte form is produced.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string Cp437ToUtf8(const std::string& text) {
    std::string out;
    for (char ch : text) {
        const uint8_t b = static_cast<uint8_t>(ch);
        // Bytes from 80h up index the table at b - 80h.
        AppendUtf8(out, b < 0x80 ? b : kUpper[b - 0x80]);
    }
    return out;
}

uint8_t UnicodeToCp437(char32_t c) {
    if (c < 0x80) return static_cast<uint8_t>(c);
    // A linear search of the table; first match wins.
    for (int i = 0; i < 128; ++i)
        if (kUpper[i] == c) return static_cast<uint8_t>(0x80 + i);
    return 0;
}

bool DecodeUtf8(const std::string& text, size_t& pos, char32_t& c) {
    if (pos >= text.size()) return false;
    unsigned char lead = static_cast<unsigned char>(text[pos]);
    // The lead byte's high bits give the count of continuation bytes: 110xxxxx one, 1110xxxx two,
    // 11110xxx three; a stray continuation byte gives -1.
    int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
    // Needs more than extra bytes left from pos, so a character cut off at the end fails.
    if (extra < 0 || text.size() - pos <= static_cast<size_t>(extra)) return false;
    // The mask 3Fh >> extra keeps the lead byte's payload; for C3 A9, extra is 1, v starts at 3
    // and becomes 3 << 6 | 29h = E9h.
    char32_t v = static_cast<char32_t>(extra == 0 ? lead : (lead & (0x3F >> extra)));
    for (int i = 1; i <= extra; ++i) {
        unsigned char b = static_cast<unsigned char>(text[pos + static_cast<size_t>(i)]);
        if ((b & 0xC0) != 0x80) return false;
        v = (v << 6) | (b & 0x3F);
    }
    if (extra != 0 && v < 0x80) return false;  // overlong form
    c = v;
    pos += static_cast<size_t>(extra) + 1;
    return true;
}

bool Utf8CharToCp437(const std::string& text, size_t& pos, uint8_t& out) {
    size_t at = pos;
    char32_t c = 0;
    if (!DecodeUtf8(text, at, c)) return false;
    uint8_t b = UnicodeToCp437(c);
    // Zero from UnicodeToCp437 means missing unless the character really was U+0000.
    if (b == 0 && c != 0) return false;
    out = b;
    pos = at;
    return true;
}

uint8_t TypedCp437(char32_t cp) {
    if (cp < 0x20 || cp == 0x7F) return 0;  // control characters come as keys
    // Look-alikes that keyboards type for the code page's own letters.
    if (cp == 0x03B2) return 0xE1;  // beta for sharp s
    if (cp == 0x03BC) return 0xE6;  // mu for micro
    return UnicodeToCp437(cp);
}

std::vector<uint8_t> Utf8ToCp437(const char* text) {
    std::vector<uint8_t> out;
    const std::string s(text);
    size_t pos = 0;
    while (pos < s.size()) {
        char32_t cp = 0;
        if (!DecodeUtf8(s, pos, cp)) {
            // One byte is skipped and decoding resumes at the next, so a broken sequence loses
            // only its lead byte at a time.
            ++pos;  // skip a broken byte
            continue;
        }
        uint8_t b = TypedCp437(cp);
        if (b) out.push_back(b);
    }
    return out;
}

}  // namespace host
