// The input scripts of the headless host: one line per key press, mouse
// action, pause, dump or Ctrl-Break. docs/headless.md describes the language.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"

namespace host {

struct ScriptLine {
    enum Kind : uint8_t {
        Key,     // at an idle point with an empty keyboard buffer
        NowKey,  // at the next retrace
        Mouse,   // at an idle point
        Click,   // at an idle point; released one retrace later
        Hold,    // at an idle point; released after ms
        Wait,    // ms pass before the next line is delivered
        Dump,    // at an idle point, before that point's input
        Break,   // at the next retrace
    };
    Kind kind = Key;
    int lineNumber = 0;
    BiosKey key;
    int32_t x = 0, y = 0;
    int64_t ms = 0;
    std::string name;
};

// The waits of one script add up to at most this many milliseconds (the
// longest run --max-ms can ask for).
constexpr int64_t kMaxScriptWaitMs = 1000000000000LL;

// Parses a whole script; `type` becomes one Key line per character. A UTF-8
// byte-order mark at the start is skipped. On an error returns false with
// error = "line N: what is wrong", where a text quoted from the script shows
// at most 80 characters, anything not printable as \xNN.
bool ParseScript(const std::string& text, std::vector<ScriptLine>& lines, std::string& error);

// One key as a script names it: a printable character (UTF-8) or a key name,
// optionally prefixed with shift+ and/or alt+. False for anything else.
bool ParseKey(const std::string& text, BiosKey& key);

}  // namespace host
