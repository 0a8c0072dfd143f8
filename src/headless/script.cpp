#include "headless/script.h"

#include <cctype>
#include <cstring>
#include <sstream>

#include "host/cp437.h"

namespace host {

namespace {

struct NamedKey {
    const char* name;
    uint8_t ascii;
    uint8_t scan;
};

const NamedKey kNamedKeys[] = {
    {"Enter", 13, 0x1C}, {"Esc", 27, 0x01},  {"Tab", 9, 0x0F},    {"Backspace", 8, 0x0E},
    {"Up", 0, 0x48},     {"Down", 0, 0x50},  {"Left", 0, 0x4B},   {"Right", 0, 0x4D},
    {"Home", 0, 0x47},   {"End", 0, 0x4F},   {"PgUp", 0, 0x49},   {"PgDn", 0, 0x51},
    {"Ins", 0, 0x52},    {"Del", 0, 0x53},   {"F1", 0, 0x3B},     {"F2", 0, 0x3C},
    {"F3", 0, 0x3D},     {"F4", 0, 0x3E},    {"F5", 0, 0x3F},     {"F6", 0, 0x40},
    {"F7", 0, 0x41},     {"F8", 0, 0x42},    {"F9", 0, 0x43},     {"F10", 0, 0x44},
};

// The keys of a US keyboard, unshifted and shifted, each row starting at its
// first scan code.
struct KeyRow {
    uint8_t firstScan;
    const char* plain;
    const char* shifted;
};
const KeyRow kKeyRows[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
};

// Scan code of the key that types an ASCII character; 0 for characters no
// key of its own types (they come from Alt and the numeric keypad).
uint8_t ScanOfCharacter(uint8_t c) {
    if (c == ' ') return 0x39;
    if (c == 0 || c >= 0x80) return 0;
    for (const KeyRow& row : kKeyRows)
        for (const char* keys : {row.plain, row.shifted})
            if (const char* at = std::strchr(keys, c)) return static_cast<uint8_t>(row.firstScan + (at - keys));
    return 0;
}

bool EqualNoCase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    return text.size() >= std::strlen(prefix) && EqualNoCase(text.substr(0, std::strlen(prefix)), prefix);
}

// One printable character of code page 437 as the BIOS delivers it.
bool ParseCharacter(const std::string& text, BiosKey& key) {
    size_t pos = 0;
    uint8_t c = 0;
    if (!Utf8CharToCp437(text, pos, c) || pos != text.size()) return false;
    if (c < 0x20 || c == 0x7F) return false;
    key.ascii = c;
    key.scan = ScanOfCharacter(c);
    return true;
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// The first word of s, and what follows it after exactly one blank, kept as
// written: a key or a text may be a blank itself.
void SplitCommand(const std::string& s, std::string& word, std::string& rest) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) b = s.size();
    size_t e = s.find_first_of(" \t", b);
    word = s.substr(b, e == std::string::npos ? std::string::npos : e - b);
    rest = e == std::string::npos ? "" : s.substr(e + 1);
}

std::vector<std::string> Words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

bool ParseInt(const std::string& s, int64_t lo, int64_t hi, int64_t& value) {
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    if (i == s.size()) return false;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
        v = v * 10 + (s[i] - '0');
        if (v > 1000000000000LL) return false;
    }
    value = negative ? -v : v;
    return value >= lo && value <= hi;
}

constexpr int64_t kMaxMs = 2147483647;
constexpr int64_t kMaxCoordinate = 32767;

}  // namespace

bool ParseKey(const std::string& text, BiosKey& key) {
    key = BiosKey{};
    // A single character, the blank and '+' included, is the character itself.
    if (ParseCharacter(text, key)) return true;
    std::string rest = text;
    uint8_t flags = 0;
    for (;;) {
        if (StartsWithNoCase(rest, "shift+") && rest.size() > 6) {
            flags |= kShiftFlag;
            rest = rest.substr(6);
        } else if (StartsWithNoCase(rest, "alt+") && rest.size() > 4) {
            flags |= kAltFlag;
            rest = rest.substr(4);
        } else {
            break;
        }
    }
    bool found = ParseCharacter(rest, key);
    for (const NamedKey& k : kNamedKeys)
        if (!found && EqualNoCase(rest, k.name)) {
            key.ascii = k.ascii;
            key.scan = k.scan;
            found = true;
        }
    if (!found) return false;
    // The BIOS gives Shift+Tab as an extended key.
    if ((flags & kShiftFlag) && key.ascii == 9) key.ascii = 0;
    key.flags17 = flags;
    return true;
}

bool ParseScript(const std::string& text, std::vector<ScriptLine>& lines, std::string& error) {
    std::vector<ScriptLine> out;
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    auto fail = [&](const std::string& what) {
        error = "line " + std::to_string(number) + ": " + what;
        return false;
    };
    while (std::getline(in, raw)) {
        ++number;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        std::string line = Trim(raw);
        if (line.empty() || line[0] == '#') continue;
        std::string command, argument;
        SplitCommand(raw, command, argument);
        std::vector<std::string> words = Words(line);
        ScriptLine l;
        l.lineNumber = number;
        if (command == "now") {
            std::string key;
            SplitCommand(std::string(argument), key, argument);
            if (key != "key") return fail("expected 'now key K'");
            command = "key";
            l.kind = ScriptLine::NowKey;
        }
        if (command == "key") {
            if (!ParseKey(argument, l.key) && !ParseKey(Trim(argument), l.key)) {
                if (Trim(argument).empty()) return fail("key needs a key");
                return fail("unknown key '" + Trim(argument) + "'");
            }
            out.push_back(l);
        } else if (command == "type") {
            if (argument.empty()) return fail("type needs a text");
            size_t pos = 0;
            while (pos < argument.size()) {
                size_t before = pos;
                uint8_t c = 0;
                if (!Utf8CharToCp437(argument, pos, c) ||
                    !ParseKey(argument.substr(before, pos - before), l.key))
                    return fail("cannot type character " + std::to_string(before + 1) + " of the text");
                l.kind = ScriptLine::Key;
                out.push_back(l);
            }
        } else if (command == "mouse" || command == "click") {
            int64_t x = 0, y = 0;
            if (words.size() != 3 || !ParseInt(words[1], -kMaxCoordinate, kMaxCoordinate, x) ||
                !ParseInt(words[2], -kMaxCoordinate, kMaxCoordinate, y))
                return fail("expected '" + command + " X Y'");
            l.kind = command == "mouse" ? ScriptLine::Mouse : ScriptLine::Click;
            l.x = static_cast<int32_t>(x);
            l.y = static_cast<int32_t>(y);
            out.push_back(l);
        } else if (command == "hold") {
            int64_t x = 0, y = 0;
            if (words.size() != 4 || !ParseInt(words[1], -kMaxCoordinate, kMaxCoordinate, x) ||
                !ParseInt(words[2], -kMaxCoordinate, kMaxCoordinate, y) || !ParseInt(words[3], 0, kMaxMs, l.ms))
                return fail("expected 'hold X Y MS'");
            l.kind = ScriptLine::Hold;
            l.x = static_cast<int32_t>(x);
            l.y = static_cast<int32_t>(y);
            out.push_back(l);
        } else if (command == "wait") {
            if (words.size() != 2 || !ParseInt(words[1], 0, kMaxMs, l.ms)) return fail("expected 'wait MS'");
            l.kind = ScriptLine::Wait;
            out.push_back(l);
        } else if (command == "dump") {
            if (words.size() != 2 || words[1].find('/') != std::string::npos) return fail("expected 'dump NAME'");
            l.kind = ScriptLine::Dump;
            l.name = words[1];
            out.push_back(l);
        } else if (command == "break") {
            if (words.size() != 1) return fail("expected 'break'");
            l.kind = ScriptLine::Break;
            out.push_back(l);
        } else {
            return fail("unknown line '" + line + "'");
        }
    }
    lines.swap(out);
    return true;
}

}  // namespace host
