#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "host/sdl/square_wave.h"

using host::SquareWave;

namespace {

std::vector<int16_t> Samples(SquareWave& w, size_t n) {
    std::vector<int16_t> s(n);
    w.Generate(s.data(), n);
    return s;
}

// Indexes where the wave goes from below zero to zero or above.
std::vector<size_t> RisingEdges(const std::vector<int16_t>& s) {
    std::vector<size_t> e;
    for (size_t i = 1; i < s.size(); ++i)
        if (s[i - 1] < 0 && s[i] >= 0) e.push_back(i);
    return e;
}

}  // namespace

TEST(SquareWave, PeriodAndDutyFollowTheFrequency) {
    struct Case {
        uint32_t rate;
        uint16_t hz;
    };
    for (Case c : {Case{48000, 1000}, Case{48000, 440}, Case{44100, 3000}, Case{22050, 150}, Case{48000, 19}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz rate, " << c.hz << " Hz tone");
        SquareWave w(c.rate, 1000);
        w.SetFrequency(c.hz);
        std::vector<int16_t> s = Samples(w, c.rate * 2);
        std::vector<size_t> edges = RisingEdges(s);
        ASSERT_GE(edges.size(), 3u);
        double period = static_cast<double>(edges.back() - edges.front()) / static_cast<double>(edges.size() - 1);
        EXPECT_NEAR(period, static_cast<double>(c.rate) / c.hz, 0.01 * c.rate / c.hz);
        // Half high, half low: the mean over whole periods is zero.
        int64_t sum = 0;
        for (size_t i = edges.front(); i < edges.back(); ++i) sum += s[i];
        double mean = static_cast<double>(sum) / static_cast<double>(edges.back() - edges.front());
        EXPECT_NEAR(mean, 0.0, 5.0);
        EXPECT_EQ(*std::max_element(s.begin(), s.end()), 1000);
        EXPECT_EQ(*std::min_element(s.begin(), s.end()), -1000);
    }
}

TEST(SquareWave, PitchChangeWaitsForTheEndOfTheHalfCycle) {
    // 48000 / (2 * 1000): 24 samples high, 24 low.
    SquareWave w(48000, 1000);
    w.SetFrequency(1000);
    std::vector<int16_t> first = Samples(w, 10);
    w.SetFrequency(2000);
    std::vector<int16_t> rest = Samples(w, 14 + 24 + 48);
    for (int16_t v : first) EXPECT_EQ(v, 1000);
    // The pulse under way keeps its length...
    for (size_t i = 0; i < 14; ++i) EXPECT_EQ(rest[i], 1000) << i;
    // ...and the new pitch begins with the next one: 12 low, 12 high.
    for (size_t i = 14; i < 26; ++i) EXPECT_EQ(rest[i], -1000) << i;
    for (size_t i = 26; i < 38; ++i) EXPECT_EQ(rest[i], 1000) << i;
    for (size_t i = 38; i < 50; ++i) EXPECT_EQ(rest[i], -1000) << i;
}

TEST(SquareWave, SilenceComesAtTheEdgeAndStays) {
    SquareWave w(48000, 1000);
    w.SetFrequency(1000);
    Samples(w, 30);  // 6 samples into the low half
    w.SetFrequency(0);
    EXPECT_FALSE(w.Idle());
    std::vector<int16_t> s = Samples(w, 100);
    for (size_t i = 0; i < 18; ++i) EXPECT_EQ(s[i], -1000) << i;
    for (size_t i = 18; i < s.size(); ++i) EXPECT_EQ(s[i], 0) << i;
    EXPECT_TRUE(w.Idle());
    // From silence a tone starts at once, high first.
    w.SetFrequency(1000);
    EXPECT_EQ(Samples(w, 1)[0], 1000);
}

TEST(SquareWave, InaudibleTonesAreSilent) {
    for (uint16_t hz : {uint16_t{20001}, uint16_t{40000}, uint16_t{65535}}) {
        SquareWave w(48000, 1000);
        w.SetFrequency(hz);
        std::vector<int16_t> s = Samples(w, 480);
        for (int16_t v : s) ASSERT_EQ(v, 0) << hz;
        EXPECT_TRUE(w.Idle());
    }
    // The highest audible tone still sounds.
    SquareWave w(48000, 1000);
    w.SetFrequency(20000);
    std::vector<int16_t> s = Samples(w, 480);
    EXPECT_GT(*std::max_element(s.begin(), s.end()), 0);
}

TEST(SquareWave, SameFrequencyAgainDoesNotRestartThePulse) {
    SquareWave a(48000, 1000), b(48000, 1000);
    a.SetFrequency(500);
    b.SetFrequency(500);
    Samples(a, 30);
    Samples(b, 30);
    b.SetFrequency(700);
    b.SetFrequency(500);  // taken back before the edge
    EXPECT_EQ(Samples(a, 500), Samples(b, 500));
}
