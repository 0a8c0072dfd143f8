/*
 * Checks the speaker calls the game makes: which pitch Tone leaves sounding from a given start,
 * how Silence ends it, and how Wait advances the host's virtual clock. Each case reads only the
 * host's current speaker frequency, so the result is what sounds after the last call.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support.h"
#include "ui/sound.h"

using Sound = GameTest;

namespace {

TEST_F(Sound, ToneSilenceAndTheLowLimit) {
    // Each case: the calls made from silence, and the pitch that sounds after them.
    struct Case {
        const char* name;
        std::function<void()> calls;
        uint16_t sounding;
    };
    const std::vector<Case> cases = {
        {"a tone sounds", [] { Tone(440); }, 440},
        {"19 Hz is the lowest that sounds", [] { Tone(19); }, 19},
        {"18 Hz leaves silence", [] { Tone(18); }, 0},
        {"0 Hz leaves silence", [] { Tone(0); }, 0},
        {"a new pitch replaces the old",
         [] {
             Tone(440);
             Tone(1000);
         },
         1000},
        {"18 Hz keeps a sounding tone",
         [] {
             Tone(440);
             Tone(18);
         },
         440},
        {"1 Hz keeps a sounding tone",
         [] {
             Tone(523);
             Tone(1);
         },
         523},
        {"silence stops it",
         [] {
             Tone(440);
             Silence();
         },
         0},
        {"silence twice is harmless",
         [] {
             Silence();
             Silence();
         },
         0},
        {"a wait does not end a tone",
         [] {
             Tone(300);
             Wait(250);
         },
         300},
        {"a negative pitch is its unsigned value",
         [] {
             const int16_t radius = 20;
             // 100 - 10 * 20 is -100, and its cast to uint16_t wraps to 65536 - 100 = 65436, which
             // is above the low limit and sounds.
             Tone(static_cast<uint16_t>(100 - 10 * radius));
         },
         65436},
    };
    for (const Case& c : cases) {
        // The fixture's SetUp is run again before each case so every case starts from silence with
        // no tone left over from the one before.
        SetUp();
        c.calls();
        EXPECT_EQ(Host().speakerHz, c.sounding) << c.name;
    }
}

TEST_F(Sound, WaitTakesItsMillisecondsAndZeroReturnsAtOnce) {
    const int64_t t0 = Host().virtualUs;
    Wait(0);
    EXPECT_EQ(Host().virtualUs, t0);
    Wait(1);
    EXPECT_EQ(Host().virtualUs, t0 + 1000);
    Wait(65535);
    // 65535 ms is 65,535,000 µs; the clock must move by the full amount, so the milliseconds are
    // scaled in a type wider than 16 bits.
    EXPECT_EQ(Host().virtualUs, t0 + 1000 + 65535000);
}

}  // namespace
