/*
 * Turns the text of a headless input script into a list of ScriptLine records, failing at the
 * first bad line with its line number. ParseScript splits each line into a command word and its
 * argument, then hands keys to ParseKey and numbers to ParseInt. ParseKey maps a printable
 * character or a key name, with optional shift+ and alt+ prefixes, to a BiosKey of ASCII byte,
 * scan code and flags. Helpers decode UTF-8 into code page 437 and, through Shown, make quoted
 * script text printable in error messages.
 */
#include "headless/script.h"

#include <cctype>
#include <cstring>

#include "host/cp437.h"

namespace host {

namespace {

// A key that has a name in scripts; ascii is 0 where the BIOS reports only a scan code.
struct NamedKey {
    const char* name;
    uint8_t ascii;
    uint8_t scan;
};

const NamedKey kNamedKeys[] = {
    {"Enter", 13, 0x1C}, {"Esc", 27, 0x01}, {"Tab", 9, 0x0F},   {"Backspace", 8, 0x0E}, {"Up", 0, 0x48},
    {"Down", 0, 0x50},   {"Left", 0, 0x4B}, {"Right", 0, 0x4D}, {"Home", 0, 0x47},      {"End", 0, 0x4F},
    {"PgUp", 0, 0x49},   {"PgDn", 0, 0x51}, {"Ins", 0, 0x52},   {"Del", 0, 0x53},       {"F1", 0, 0x3B},
    {"F2", 0, 0x3C},     {"F3", 0, 0x3D},   {"F4", 0, 0x3E},    {"F5", 0, 0x3F},        {"F6", 0, 0x40},
    {"F7", 0, 0x41},     {"F8", 0, 0x42},   {"F9", 0, 0x43},    {"F10", 0, 0x44},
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
    // Searches the plain row, then the shifted one, so a character's scan code is its row's first
    // scan code plus its offset: 'e' sits at index 2 of the row starting 0x10, giving 0x12.
    for (const KeyRow& row : kKeyRows)
        for (const char* keys : {row.plain, row.shifted})
            if (const char* at = std::strchr(keys, c)) return static_cast<uint8_t>(row.firstScan + (at - keys));
    return 0;
}

// Compares the first n bytes of a with the whole of b; unequal lengths fail before any byte is
// read.
bool EqualNoCase(const char* a, size_t n, const char* b) {
    if (std::strlen(b) != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// text[at..] starts with prefix (any case).
bool StartsWithNoCase(const std::string& text, size_t at, const char* prefix) {
    const size_t n = std::strlen(prefix);
    // Checks the remaining length first, so EqualNoCase never reads past the end of text.
    return text.size() - at >= n && EqualNoCase(text.data() + at, n, prefix);
}

// One printable character of code page 437 as the BIOS delivers it: the
// whole of text from `at` on.
bool ParseCharacter(const std::string& text, size_t at, BiosKey& key) {
    size_t pos = at;
    uint8_t c = 0;
    // Succeeds only when the single decoded character ends the text, so "ab" or "a " is rejected
    // here and left to the named keys.
    if (!Utf8CharToCp437(text, pos, c) || pos != text.size()) return false;
    // Control characters and DEL are refused; they are reachable only through named keys such as
    // Enter or Tab.
    if (c < 0x20 || c == 0x7F) return false;
    key.ascii = c;
    key.scan = ScanOfCharacter(c);
    return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// The first word of s, and what follows it after exactly one blank, kept as
// written: a key or a text may be a blank itself.
void SplitCommand(const std::string& s, std::string& word, std::string& rest) {
    size_t b = 0;
    while (b < s.size() && IsBlank(s[b])) ++b;
    size_t e = b;
    while (e < s.size() && !IsBlank(s[e])) ++e;
    word.assign(s, b, e - b);
    if (e < s.size())
        rest.assign(s, e + 1, std::string::npos);
    else
        rest.clear();
}

// Unlike SplitCommand, any whitespace separates, and runs of it yield no empty words.
std::vector<std::string> Words(const std::string& s) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && IsSpace(s[i])) ++i;
        size_t b = i;
        while (i < s.size() && !IsSpace(s[i])) ++i;
        if (i > b) out.emplace_back(s, b, i - b);
    }
    return out;
}

bool ParseInt(const std::string& s, int64_t lo, int64_t hi, int64_t& value) {
    size_t i = 0;
    bool negative = false;
    // A lone sign with nothing after it fails at the next check, as does an empty string.
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    if (i == s.size()) return false;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
        v = v * 10 + (s[i] - '0');
        // Stopping above 10^12 keeps v far from int64 overflow however many digits follow; the
        // range check against lo and hi comes only after the loop.
        if (v > 1000000000000LL) return false;
    }
    value = negative ? -v : v;
    return value >= lo && value <= hi;
}

// Characters beyond ASCII that show as themselves: not the C1 controls, nor
// the ones that show nothing or turn the text round (zero widths, marks of
// direction, the byte-order mark).
bool Visible(char32_t c) {
    if (c < 0xA0 || c == 0xAD || c == 0xFEFF) return false;
    if ((c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F)) return false;
    return true;
}

// A text from the script as an error message shows it: at most 80
// characters, bytes that are not printable UTF-8 as \xNN.
std::string Shown(const std::string& text) {
    constexpr int kMaxShown = 80;
    std::string out;
    size_t pos = 0;
    for (int shown = 0; pos < text.size(); ++shown) {
        if (shown == kMaxShown) return out + "...";
        const unsigned char b = static_cast<unsigned char>(text[pos]);
        size_t next = pos;
        char32_t c = 0;
        // A backslash is escaped as \x5C too, so a literal \x in the script cannot pass for an
        // escape.
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            out += static_cast<char>(b);
            ++pos;
        } else if (b >= 0x80 && DecodeUtf8(text, next, c) && Visible(c)) {
            out.append(text, pos, next - pos);
            pos = next;
        } else {
            static const char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
            ++pos;
        }
    }
    return out;
}

// The largest value wait and hold accept; it is also the int32 maximum.
constexpr int64_t kMaxMs = 2147483647;
// Coordinates within this bound fit the int32 fields of ScriptLine.
constexpr int64_t kMaxCoordinate = 32767;
constexpr const char kByteOrderMark[] = "\xEF\xBB\xBF";

}  // namespace

bool ParseKey(const std::string& text, BiosKey& key) {
    // Reset so a failed parse never leaves fields from an earlier call.
    key = BiosKey{};
    // A single character, the blank and '+' included, is the character itself.
    if (ParseCharacter(text, 0, key)) return true;
    size_t at = 0;
    uint8_t flags = 0;
    // Prefixes may repeat and mix in any order; a prefix counts only if something follows it, so
    // "alt++" is Alt with '+', while "shift+" alone fails.
    for (;;) {
        if (StartsWithNoCase(text, at, "shift+") && text.size() - at > 6) {
            flags |= kShiftFlag;
            at += 6;
        } else if (StartsWithNoCase(text, at, "alt+") && text.size() - at > 4) {
            flags |= kAltFlag;
            at += 4;
        } else {
            break;
        }
    }
    bool found = ParseCharacter(text, at, key);
    // A character after the prefixes wins over names, so "shift+a" keeps ascii 'a'; names match in
    // any case, so "shift+tab" finds Tab.
    for (const NamedKey& k : kNamedKeys)
        if (!found && EqualNoCase(text.data() + at, text.size() - at, k.name)) {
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

// Output goes to a local vector and is swapped in only at the end, so on any error the caller's
// lines stay as they were.
bool ParseScript(const std::string& text, std::vector<ScriptLine>& lines, std::string& error) {
    std::vector<ScriptLine> out;
    std::string raw, line, command, argument;
    // Counts every line, blank and comment lines included, so errors name the line as it appears
    // in the file.
    int number = 0;
    int64_t waited = 0;
    auto fail = [&](const std::string& what) {
        error = "line " + std::to_string(number) + ": " + what;
        return false;
    };
    // A byte-order mark of an editor is no part of the first line.
    size_t at = text.compare(0, 3, kByteOrderMark) == 0 ? 3 : 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        raw.assign(text, at, end - at);
        at = end + 1;
        ++number;
        // A trailing carriage return of a CRLF file is dropped before trimming and splitting.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        line = Trim(raw);
        if (line.empty() || line[0] == '#') continue;
        // Splits the untrimmed line so the argument keeps its blanks; SplitCommand skips the
        // leading ones itself.
        SplitCommand(raw, command, argument);
        std::vector<std::string> words = Words(line);
        ScriptLine l;
        l.lineNumber = number;
        if (command == "now") {
            std::string key;
            // Copies the argument before splitting, since argument is also the output; after this
            // step the key text is handled like a plain key line with kind NowKey.
            SplitCommand(std::string(argument), key, argument);
            if (key != "key") return fail("expected 'now key K'");
            command = "key";
            l.kind = ScriptLine::NowKey;
        }
        if (command == "key") {
            // The untrimmed argument is tried first so a blank can be a key; the trimmed one then
            // accepts names with stray blanks such as "Enter ".
            if (!ParseKey(argument, l.key) && !ParseKey(Trim(argument), l.key)) {
                if (Trim(argument).empty()) return fail("key needs a key");
                return fail("unknown key '" + Shown(Trim(argument)) + "'");
            }
            out.push_back(l);
        } else if (command == "type") {
            if (argument.empty()) return fail("type needs a text");
            size_t pos = 0;
            // Each character of "hi" becomes its own Key line, two here, all with the same line
            // number; errors count characters from 1.
            for (int character = 1; pos < argument.size(); ++character) {
                size_t before = pos;
                uint8_t c = 0;
                if (!Utf8CharToCp437(argument, pos, c) || !ParseKey(argument.substr(before, pos - before), l.key))
                    return fail("cannot type character " + std::to_string(character) + " of the text");
                // Set on each pass so every typed character is a plain Key line.
                l.kind = ScriptLine::Key;
                out.push_back(l);
            }
        } else if (command == "mouse" || command == "click") {
            int64_t x = 0, y = 0;
            // words[0] is the command itself, so exactly two numbers must follow.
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
            // Each wait is at most kMaxMs and the running total stops at kMaxScriptWaitMs, so the
            // sum cannot overflow.
            waited += l.ms;
            if (waited > kMaxScriptWaitMs)
                return fail("the waits add up to more than " + std::to_string(kMaxScriptWaitMs) + " ms");
            l.kind = ScriptLine::Wait;
            out.push_back(l);
        } else if (command == "dump") {
            // A name containing '/' is refused; any other single word is accepted.
            if (words.size() != 2 || words[1].find('/') != std::string::npos) return fail("expected 'dump NAME'");
            l.kind = ScriptLine::Dump;
            l.name = words[1];
            out.push_back(l);
        } else if (command == "break") {
            if (words.size() != 1) return fail("expected 'break'");
            l.kind = ScriptLine::Break;
            out.push_back(l);
        } else {
            return fail("unknown line '" + Shown(line) + "'");
        }
    }
    lines.swap(out);
    return true;
}

}  // namespace host
