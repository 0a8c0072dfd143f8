// The browser host's plain parts: the keyboard map from KeyboardEvent.code
// and .key to BIOS keys, and the page's clock that real time follows.
#include <gtest/gtest.h>

#include <string>

#include "page/keys.h"
#include "page/page_clock.h"
#include "page/page_marks.h"

using namespace host;

TEST(WebKeys, KeyPressesGiveBiosPairsWithShiftAndAltBytes) {
    struct Case {
        const char* code;
        const char* key;
        unsigned mods;
        bool gives;
        uint8_t ascii, scan, flags17, flags18;
    };
    const Case cases[] = {
        {"Enter", "Enter", 0, true, 13, 0x1C, 0, 0},
        {"NumpadEnter", "Enter", 0, true, 13, 0x1C, 0, 0},
        {"Escape", "Escape", 0, true, 27, 0x01, 0, 0},
        {"Tab", "Tab", 0, true, 9, 0x0F, 0, 0},
        {"Tab", "Tab", kWebShiftLeft, true, 0, 0x0F, 0x03, 0},  // Shift+Tab: extended
        {"Backspace", "Backspace", 0, true, 8, 0x0E, 0, 0},
        {"ArrowUp", "ArrowUp", kWebShiftRight, true, 0, 0x48, 0x01, 0},
        {"ArrowLeft", "ArrowLeft", kWebAltLeft, true, 0, 0x4B, 0x08, 0x02},
        {"Numpad8", "ArrowUp", 0, true, 0, 0x48, 0, 0},  // keypad with Num Lock off
        {"Numpad8", "8", 0, true, '8', 0x48, 0, 0},      // and on
        {"PageDown", "PageDown", 0, true, 0, 0x51, 0, 0},
        {"F1", "F1", 0, true, 0, 0x3B, 0, 0},
        {"F10", "F10", 0, true, 0, 0x44, 0, 0},
        {"KeyA", "a", 0, true, 'a', 0x1E, 0, 0},
        {"KeyA", "A", kWebShiftLeft, true, 'A', 0x1E, 0x03, 0},
        {"KeyO", "O", 0, true, 'O', 0x18, 0, 0},
        {"Space", " ", 0, true, ' ', 0x39, 0, 0},
        {"KeyA", "a", kWebAltLeft, true, 0, 0x1E, 0x08, 0x02},  // Alt+letter: scan code only
        {"Digit5", "5", kWebAltLeft, true, 0, 0x06, 0x08, 0x02},
        {"KeyC", "c", kWebCtrlLeft, true, 3, 0x2E, 0x04, 0x01},  // Ctrl+C
        {"KeyZ", "z", kWebCtrlRight, true, 26, 0x2C, 0x04, 0},
        {"KeyQ", "@", kWebCtrlLeft | kWebAltRight | kWebAltGraph, true, '@', 0x10, 0x0C, 0x01},  // AltGr types
        {"Semicolon", "\xc3\xb6", 0, true, 0x94, 0x27, 0, 0},  // o umlaut in code page 437
        {"KeyS", "\xce\xb2", 0, true, 0xE1, 0x1F, 0, 0},       // beta taken for sharp s
        {"KeyE", "\xe2\x82\xac", 0, false, 0, 0, 0, 0},        // the euro sign: not in the code page
        {"ShiftLeft", "Shift", kWebShiftLeft, false, 0, 0, 0, 0},
        {"KeyA", "Dead", 0, false, 0, 0, 0, 0},
        {"KeyA", "ab", 0, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.key);
        BiosKey k;
        ASSERT_EQ(WebKeyToBios(c.code, c.key, c.mods, k), c.gives);
        if (!c.gives) continue;
        EXPECT_EQ(k.ascii, c.ascii);
        EXPECT_EQ(k.scan, c.scan);
        EXPECT_EQ(k.flags17, c.flags17);
        EXPECT_EQ(k.flags18, c.flags18);
    }
}

TEST(WebKeys, ScanCodesOfPhysicalKeys) {
    EXPECT_EQ(PcScanCodeOfCode("KeyQ"), 0x10);
    EXPECT_EQ(PcScanCodeOfCode("KeyM"), 0x32);
    EXPECT_EQ(PcScanCodeOfCode("Digit0"), 0x0B);
    EXPECT_EQ(PcScanCodeOfCode("Backquote"), 0x29);
    EXPECT_EQ(PcScanCodeOfCode("IntlBackslash"), 0x56);
    EXPECT_EQ(PcScanCodeOfCode("F12"), 0x58);
    EXPECT_EQ(PcScanCodeOfCode("MetaLeft"), 0);
    EXPECT_EQ(PcScanCodeOfCode(""), 0);
}

TEST(PageClock, VirtualTimeMovesAsTheHeadlessRunners) {
    PageClock c(0.0);
    c.WaitRetrace();
    EXPECT_EQ(c.retraces, 1u);
    EXPECT_EQ(c.virtualUs, 14268);  // 10^9 / 70086, rounded down
    c.Wait(1);
    c.WaitRetrace();
    EXPECT_EQ(c.retraces, 2u);
    EXPECT_EQ(c.virtualUs, 28536);
    c.Wait(20);
    EXPECT_EQ(c.virtualUs, 48536);
    c.WaitRetrace();  // ticks 3 (42805) lies behind: the next is 4
    EXPECT_EQ(c.retraces, 4u);
    EXPECT_EQ(c.virtualUs, RetraceTimeUs(4));
    // 70,086 ticks make exactly 1000 s.
    EXPECT_EQ(RetraceTimeUs(70086), 1000000000);
    EXPECT_EQ(TickAt(RetraceTimeUs(70086)), 70086u);
    EXPECT_EQ(TickAt(RetraceTimeUs(70086) - 1), 70085u);
}

TEST(PageClock, YieldsOncePerRetraceAndWaitsForRealTime) {
    PageClock c(1000.0);
    EXPECT_FALSE(c.YieldDue());
    for (int i = 0; i < 13; ++i) c.Wait(1);  // 13 ms: still inside the first retrace
    EXPECT_FALSE(c.YieldDue());
    c.Wait(1);  // 14 ms: not yet 14.268
    EXPECT_FALSE(c.YieldDue());
    c.Wait(1);
    EXPECT_TRUE(c.YieldDue());
    // Real time at 1005 ms: the page is 10 ms ahead and waits that long.
    EXPECT_DOUBLE_EQ(c.AheadMs(1005.0), 10.0);
    c.Yielded();
    EXPECT_FALSE(c.YieldDue());
    EXPECT_DOUBLE_EQ(c.RealMsOf(c.virtualUs), 1015.0);
}

TEST(PageClock, FallingBehindCatchesUpNoMoreThanOneRetrace) {
    PageClock c(0.0);
    c.Wait(100);
    EXPECT_EQ(c.Epoch(), 0u);
    // Slightly behind: kept, to be made up.
    EXPECT_NEAR(c.AheadMs(105.0), -5.0, 1e-9);
    EXPECT_EQ(c.Epoch(), 0u);
    // A hidden tab: two seconds behind. The clock lets all but one retrace go.
    EXPECT_NEAR(c.AheadMs(2100.0), -kRetraceMs, 1e-9);
    EXPECT_EQ(c.Epoch(), 1u);
    EXPECT_NEAR(c.RealMsOf(c.virtualUs), 2100.0 - kRetraceMs, 1e-9);
    // From then on real time follows virtual time again.
    c.Wait(50);
    EXPECT_NEAR(c.AheadMs(2100.0), 50.0 - kRetraceMs, 1e-9);
    EXPECT_EQ(c.Epoch(), 1u);
}

TEST(PageClock, TimeOfDayFromTheAddress) {
    uint32_t h = 0;
    ASSERT_TRUE(ParseTimeOfDay("12:34:56.78", h));
    EXPECT_EQ(h, ((12u * 60 + 34) * 60 + 56) * 100 + 78);
    ASSERT_TRUE(ParseTimeOfDay("00:00:00.00", h));
    EXPECT_EQ(h, 0u);
    ASSERT_TRUE(ParseTimeOfDay("23:59:59.99", h));
    EXPECT_EQ(h, 24u * 360000 - 1);
    for (const char* bad : {"24:00:00.00", "12:60:00.00", "12:00:60.00", "1:02:03.04", "12:34:56", "12-34-56.78",
                            "12:34:56.7x", "", "12:34:56.789"})
        EXPECT_FALSE(ParseTimeOfDay(bad, h)) << bad;
}

TEST(PageClock, TimeOfDayFollowsVirtualTimeAndWrapsAtMidnight) {
    const uint32_t start = ((23u * 60 + 59) * 60 + 59) * 100 + 98;  // 23:59:59.98
    const TimeOfDay a = VirtualTimeOfDay(start, 9999);              // not yet a hundredth
    EXPECT_EQ(a.hundredths, 98);
    const TimeOfDay b = VirtualTimeOfDay(start, 30000);  // three hundredths on: past midnight
    EXPECT_EQ(b.hours, 0);
    EXPECT_EQ(b.minutes, 0);
    EXPECT_EQ(b.seconds, 0);
    EXPECT_EQ(b.hundredths, 1);
}

TEST(PageMarks, OnlyRoundsAndTurnsReachThePageEachOnce) {
    EXPECT_EQ(PageMarkOf(GameMark::RoundStart), PageMark::Round);
    EXPECT_EQ(PageMarkOf(GameMark::TurnStart), PageMark::Turn);
    // A human's turn is already counted by its TurnStart.
    EXPECT_EQ(PageMarkOf(GameMark::HumanTurnStart), PageMark::None);
    EXPECT_EQ(PageMarkOf(GameMark::HumanTurnEnd), PageMark::None);
}
