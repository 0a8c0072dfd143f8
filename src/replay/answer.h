// One answer the game got from outside, as a recording keeps it.
#pragma once

#include <cstdint>

namespace replay {

enum class AnswerKind : uint8_t {
    KeyNone,  // KeyWaiting: no
    KeyYes,   // KeyWaiting: yes
    Key,      // ReadKey: value = ascii | scan << 8 | flags17 << 16 | flags18 << 24
    Mouse,    // PollMouse: dx, dy from the previous answer, value = buttons
    Now,      // the time of day: value = hundredths since the previous answer (mod one day)
    Break,    // Ctrl-Break: value = where (see Position)
    Config,   // the settings file read: value = index into the config table
    Save,     // saving the settings: value = 1 when written
    Round,    // a round starts: value = state checksum
    End,      // the program ends: value = checksum, dx = exit code, dy = where
};

struct Answer {
    AnswerKind kind = AnswerKind::KeyNone;
    uint32_t value = 0;
    int32_t dx = 0;
    int32_t dy = 0;

    bool operator==(const Answer& o) const { return kind == o.kind && value == o.value && dx == o.dx && dy == o.dy; }
    bool operator!=(const Answer& o) const { return !(*this == o); }
};

// Where a break or an end came: after `passes` calls that answer nothing
// (waits, idle points, flushes) since the last answer, either during the last
// of those (inAnswer false) or during the answer call that followed them.
inline uint32_t Position(uint32_t passes, bool inAnswer) { return passes * 2u + (inAnswer ? 1u : 0u); }

}  // namespace replay
