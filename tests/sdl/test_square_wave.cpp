#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "window/square_wave.h"

using host::SpeakerTimeline;
using host::SquareWave;

namespace {

constexpr int16_t kAmp = 1000;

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

// Where the wave flips between high and low, to a fraction of a sample: a
// sample that holds an edge is the mean of the two levels, weighted by the
// time spent at each (at most one edge a sample here), or of the level and
// silence where the wave stops.
std::vector<double> EdgeTimes(const std::vector<int16_t>& s) {
    std::vector<double> edges;
    int level = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const int v = s[i];
        if (level == 0) {
            if (v == kAmp) level = 1;
            if (v == -kAmp) level = -1;
            continue;
        }
        if (v == level * kAmp) continue;
        if (v * level >= 0 && (i + 1 == s.size() || s[i + 1] == 0)) {
            // Into silence: the level held for the sample's first part.
            edges.push_back(static_cast<double>(i) + static_cast<double>(v * level) / kAmp);
            level = 0;
            continue;
        }
        if (v == -level * kAmp) {
            edges.push_back(static_cast<double>(i));
        } else {
            const double stay = level > 0 ? (v + kAmp) / (2.0 * kAmp) : (kAmp - v) / (2.0 * kAmp);
            edges.push_back(static_cast<double>(i) + stay);
        }
        level = -level;
    }
    return edges;
}

struct Step {
    double at;  // sample position
    uint16_t hz;
};

// The edges of an ideal speaker whose pitch changes at the given moments and
// keeps its phase: the phase, counted in half cycles, grows at 2 * hz per
// second and the level flips at every whole number.
std::vector<double> IdealEdges(const std::vector<Step>& steps, double end, double rate) {
    std::vector<double> edges;
    double phase = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        const double from = steps[i].at, to = i + 1 < steps.size() ? steps[i + 1].at : end;
        const double slope = 2.0 * steps[i].hz / rate;  // half cycles a sample
        for (double k = std::floor(phase) + 1; phase + slope * (to - from) >= k; k += 1)
            edges.push_back(from + (k - phase) / slope);
        phase += slope * (to - from);
    }
    return edges;
}

}  // namespace

TEST(SquareWave, PeriodAndDutyFollowTheFrequency) {
    struct Case {
        uint32_t rate;
        uint16_t hz;
    };
    for (Case c : {Case{48000, 1000}, Case{48000, 440}, Case{44100, 3000}, Case{22050, 150}, Case{48000, 19}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz rate, " << c.hz << " Hz tone");
        SquareWave w(c.rate, kAmp);
        w.Schedule(0, c.hz);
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
        EXPECT_EQ(*std::max_element(s.begin(), s.end()), kAmp);
        EXPECT_EQ(*std::min_element(s.begin(), s.end()), -kAmp);
    }
}

TEST(SquareWave, APitchChangeComesAtItsSampleAndKeepsThePhase) {
    // 1000 Hz at 48 kHz: 24 samples high, 24 low. At 100.5 the fifth half
    // cycle (high, from 96) has 19.5 of its 24 samples left, 13/16 of it; at
    // 2000 Hz that share is 9.75 of 12 samples, so the edge falls at 110.25.
    SquareWave w(48000, kAmp);
    w.Schedule(0, 1000);
    w.Schedule(100.5, 2000);
    std::vector<int16_t> s = Samples(w, 140);
    for (size_t i = 0; i < 24; ++i) EXPECT_EQ(s[i], kAmp) << i;
    for (size_t i = 24; i < 48; ++i) EXPECT_EQ(s[i], -kAmp) << i;
    for (size_t i = 96; i < 110; ++i) EXPECT_EQ(s[i], kAmp) << i;
    EXPECT_EQ(s[110], -kAmp / 2);  // a quarter high, three quarters low
    for (size_t i = 111; i < 122; ++i) EXPECT_EQ(s[i], -kAmp) << i;
    EXPECT_EQ(s[122], kAmp / 2);  // the low half ends at 122.25
    for (size_t i = 123; i < 134; ++i) EXPECT_EQ(s[i], kAmp) << i;
}

TEST(SquareWave, HowTheSamplesAreCutIntoBuffersChangesNothing) {
    // The audio device asks for buffers of its own size; a change never waits
    // for the next one.
    const std::vector<Step> steps = {{3.25, 440}, {500.6, 1800}, {501.0, 90}, {1700.1, 7000}, {2600, 0}, {4000, 650}};
    std::vector<int16_t> reference;
    for (size_t buffer : {size_t{1}, size_t{7}, size_t{512}, size_t{6000}}) {
        SCOPED_TRACE(testing::Message() << "buffers of " << buffer);
        SquareWave w(48000, kAmp);
        for (const Step& st : steps) w.Schedule(st.at, st.hz);
        std::vector<int16_t> out;
        while (out.size() < 6000) {
            std::vector<int16_t> part = Samples(w, std::min(buffer, 6000 - out.size()));
            out.insert(out.end(), part.begin(), part.end());
        }
        if (reference.empty())
            reference = out;
        else
            EXPECT_EQ(out, reference);
    }
    // Nothing before the first change, and a sound after it.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(reference[i], 0);
    EXPECT_EQ(reference[4], kAmp);
}

TEST(SquareWave, ASweepOfOneMillisecondTonesKeepsEveryToneAMillisecondLong) {
    // A launch-like sweep: 50 tones of 1 ms each, rising, stamped at odd
    // fractions of a sample, at two device rates.
    for (uint32_t rate : {48000u, 44100u}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz rate");
        const double ms = rate / 1000.0;
        const double start = 123.37;
        std::vector<Step> steps;
        for (int i = 0; i < 50; ++i) steps.push_back({start + i * ms, static_cast<uint16_t>(1200 + 97 * i)});
        SquareWave w(rate, kAmp);
        for (const Step& st : steps) w.Schedule(st.at, st.hz);
        const double end = start + 50 * ms;
        w.Schedule(end, 0);
        std::vector<int16_t> s = Samples(w, static_cast<size_t>(end) + 200);

        // Every edge where an ideal speaker would put it, to a twentieth of a
        // sample (0.001 ms): so each pitch begins and ends at its stamp.
        std::vector<double> ideal = IdealEdges(steps, end, rate);
        std::vector<double> got = EdgeTimes(s);
        ASSERT_GE(got.size(), ideal.size());
        for (size_t i = 0; i < ideal.size(); ++i) ASSERT_NEAR(got[i], ideal[i], 0.05) << "edge " << i;
        // The silence ends the last pulse at its end, at most one of its
        // half cycles after the stamp, and nothing sounds afterwards.
        ASSERT_EQ(got.size(), ideal.size() + 1);
        EXPECT_GE(got.back(), end - 0.05);
        EXPECT_LE(got.back(), end + rate / (2.0 * steps.back().hz) + 0.05);
        for (size_t i = static_cast<size_t>(got.back()) + 1; i < s.size(); ++i) ASSERT_EQ(s[i], 0) << i;
        EXPECT_TRUE(w.Idle());

        // The same as durations: within each tone the half cycles have that
        // tone's length, and the number of them over 1 ms is its pitch.
        for (size_t t = 0; t < steps.size(); ++t) {
            const double from = steps[t].at, to = from + ms;
            std::vector<double> inside;
            for (double e : got)
                if (e > from && e < to) inside.push_back(e);
            ASSERT_GE(inside.size(), 2u) << "tone " << t;
            const double half = rate / (2.0 * steps[t].hz);
            for (size_t k = 1; k < inside.size(); ++k)
                EXPECT_NEAR(inside[k] - inside[k - 1], half, 0.05) << "tone " << t;
            // 1 ms holds 2 * hz / 1000 half cycles, give or take the one cut
            // at each end: 0.1 ms is more than a half cycle of any of them.
            const double halves = (to - from) / half;
            EXPECT_NEAR(static_cast<double>(inside.size()), halves, 1.0) << "tone " << t;
        }
    }
}

TEST(SquareWave, SilenceComesAtTheEndOfTheHalfCycleAndStays) {
    SquareWave w(48000, kAmp);
    w.Schedule(0, 1000);
    w.Schedule(30, 0);  // 6 samples into the low half
    EXPECT_FALSE(w.Idle());
    std::vector<int16_t> s = Samples(w, 130);
    for (size_t i = 24; i < 48; ++i) EXPECT_EQ(s[i], -kAmp) << i;
    for (size_t i = 48; i < s.size(); ++i) EXPECT_EQ(s[i], 0) << i;
    EXPECT_TRUE(w.Idle());
    EXPECT_EQ(w.SoundingHz(), 0);
    // From silence a tone starts at its sample, high first.
    w.Schedule(135, 1000);
    std::vector<int16_t> next = Samples(w, 10);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(next[i], 0) << i;
    for (size_t i = 5; i < 10; ++i) EXPECT_EQ(next[i], kAmp) << i;
    EXPECT_EQ(w.SoundingHz(), 1000);
}

TEST(SquareWave, ASilenceTakenBackBeforeTheEdgeDoesNotRestartThePulse) {
    SquareWave a(48000, kAmp), b(48000, kAmp);
    a.Schedule(0, 500);
    b.Schedule(0, 500);
    b.Schedule(30, 0);    // a silence...
    b.Schedule(31, 500);  // ...taken back before its edge
    EXPECT_EQ(Samples(a, 500), Samples(b, 500));
}

TEST(SquareWave, InaudibleTonesAreSilent) {
    for (uint16_t hz : {uint16_t{20001}, uint16_t{40000}, uint16_t{65535}}) {
        SquareWave w(48000, kAmp);
        w.Schedule(0, hz);
        std::vector<int16_t> s = Samples(w, 480);
        for (int16_t v : s) ASSERT_EQ(v, 0) << hz;
        EXPECT_TRUE(w.Idle());
    }
    // The highest audible tone still sounds.
    SquareWave w(48000, kAmp);
    w.Schedule(0, 20000);
    std::vector<int16_t> s = Samples(w, 480);
    EXPECT_GT(*std::max_element(s.begin(), s.end()), 0);
}

TEST(SquareWave, LateAndOutOfOrderChangesAreTakenAtTheNextPossibleSample) {
    SquareWave w(48000, kAmp);
    Samples(w, 100);
    w.Schedule(10, 1000);  // already past: at sample 100
    w.Schedule(105, 2000);
    w.Schedule(50, 0);  // stamped before the change ahead of it: at 105 too
    std::vector<int16_t> s = Samples(w, 40);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(s[i], kAmp) << i;
    // At 105 the tone goes to 2000 Hz and a silence waits for the edge:
    // 19 of 24 samples were left, so 9.5 at the new pitch.
    for (size_t i = 5; i < 14; ++i) EXPECT_EQ(s[i], kAmp) << i;
    EXPECT_EQ(s[14], kAmp / 2);
    for (size_t i = 15; i < s.size(); ++i) EXPECT_EQ(s[i], 0) << i;
}

TEST(SquareWave, AQueueOfManyChangesGrowsAndTakesEachAtItsTime) {
    // Three times the first room, a change every two samples: none may be
    // taken early to make room.
    SquareWave w(48000, kAmp);
    std::vector<Step> steps;
    for (size_t i = 0; i < 3 * SquareWave::kInitialQueueSize; ++i)
        steps.push_back({1000.0 + 2.0 * static_cast<double>(i), static_cast<uint16_t>(i % 2 == 0 ? 1000 : 1500)});
    for (const Step& st : steps) w.Schedule(st.at, st.hz);
    EXPECT_EQ(w.Queued(), steps.size());
    const double end = steps.back().at + 2.0;
    w.Schedule(end, 0);
    std::vector<int16_t> s = Samples(w, static_cast<size_t>(end) + 100);
    for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(s[i], 0) << i;
    std::vector<double> ideal = IdealEdges(steps, end, 48000);
    std::vector<double> got = EdgeTimes(s);
    ASSERT_GE(got.size(), ideal.size());
    for (size_t i = 0; i < ideal.size(); ++i) ASSERT_NEAR(got[i], ideal[i], 0.05) << "edge " << i;
    EXPECT_TRUE(w.Idle());
}

TEST(SquareWave, ABurstOfChangesAtOneInstantKeepsTheSweepBeforeIt) {
    // A launch sweep of 50 tones of 1 ms, then thousands of changes at one
    // instant (a random rumble the game makes without waiting), all queued
    // before a sample is generated, as the game outruns the device's buffer.
    struct Case {
        uint32_t rate;
        double gapMs;      // from the end of the sweep to the burst
        uint16_t finalHz;  // the burst's last change
    };
    for (Case c : {Case{48000, 0, 0}, Case{48000, 7, 0}, Case{44100, 7, 0}, Case{48000, 7, 300}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz rate, burst " << c.gapMs << " ms after, ending at "
                                        << c.finalHz << " Hz");
        const double ms = c.rate / 1000.0;
        const double start = 211.6;
        std::vector<Step> steps;
        for (int i = 0; i < 50; ++i) steps.push_back({start + i * ms, static_cast<uint16_t>(1500 + 100 * i)});
        SquareWave w(c.rate, kAmp);
        for (const Step& st : steps) w.Schedule(st.at, st.hz);
        const double end = start + 50 * ms;
        w.Schedule(end, 0);
        const double burst = end + c.gapMs * ms;
        uint32_t seed = 12345;
        for (int i = 0; i < 5001; ++i) {
            seed = seed * 1103515245u + 12345u;
            w.Schedule(burst, static_cast<uint16_t>(100 + (seed >> 16) % 100));
        }
        w.Schedule(burst, c.finalHz);
        // The burst holds one place: the sweep's 50 tones and its silence
        // wait whole before it.
        EXPECT_EQ(w.Queued(), c.gapMs > 0 ? 52u : 51u);

        std::vector<int16_t> s = Samples(w, static_cast<size_t>(burst + 30 * ms));
        std::vector<double> ideal = IdealEdges(steps, end, c.rate);
        std::vector<double> got = EdgeTimes(s);
        ASSERT_GE(got.size(), ideal.size());
        for (size_t i = 0; i < ideal.size(); ++i) ASSERT_NEAR(got[i], ideal[i], 0.05) << "edge " << i;
        // Every tone sounds for its whole millisecond: its pitch's number of
        // half cycles, give or take the one cut at each end.
        for (size_t t = 0; t < steps.size(); ++t) {
            const double from = steps[t].at, to = from + ms;
            const double half = c.rate / (2.0 * steps[t].hz);
            const auto inside = std::count_if(got.begin(), got.end(), [&](double e) { return e > from && e < to; });
            EXPECT_LE(std::fabs(static_cast<double>(inside) - ms / half), 1.0 + 1e-9) << "tone " << t;
        }
        if (c.finalHz == 0) {
            // The burst ends silent: at most the pulse under way, no longer
            // than a half cycle of the lowest tone in it, then silence.
            const size_t quiet = static_cast<size_t>(burst + c.rate / (2.0 * 100)) + 2;
            for (size_t i = quiet; i < s.size(); ++i) ASSERT_EQ(s[i], 0) << i;
            EXPECT_TRUE(w.Idle());
        } else {
            // The last change sounds on at its pitch.
            std::vector<int16_t> after(s.begin() + static_cast<std::ptrdiff_t>(burst + 10 * ms), s.end());
            std::vector<size_t> rising = RisingEdges(after);
            ASSERT_GE(rising.size(), 3u);
            const double period =
                static_cast<double>(rising.back() - rising.front()) / static_cast<double>(rising.size() - 1);
            EXPECT_NEAR(period, c.rate / static_cast<double>(c.finalHz), 0.5);
            EXPECT_EQ(w.SoundingHz(), c.finalHz);
        }
    }
}

TEST(SquareWave, ChangesAtOneInstantSoundAsTheyWouldOneAfterTheOther) {
    // Changes at one instant against the same changes a billionth of a
    // sample apart (each then has a place of its own in the queue), and
    // against what they come to.
    struct Case {
        std::vector<uint16_t> atOnce;  // changes at sample 500, in order
        std::vector<uint16_t> sameAs;  // what they sound like
    };
    const std::vector<Case> cases = {
        {{2000, 0, 700}, {700}},        // the last tone wins
        {{2000, 700, 0}, {700, 0}},     // a silence ends the pulse at the last tone's pitch
        {{2000, 30000, 0}, {2000, 0}},  // an inaudible tone is a silence
        {{0, 0, 0}, {0}},               // silences are one silence
        {{0, 1000}, {1000}},            // a silence taken back
        {{1000}, {1000}},               // one change is itself
    };
    auto spaced = [](uint16_t before, const std::vector<uint16_t>& changes) {
        SquareWave w(48000, kAmp);
        if (before != 0) w.Schedule(10, before);
        for (size_t i = 0; i < changes.size(); ++i) w.Schedule(500 + 1e-9 * static_cast<double>(i), changes[i]);
        return Samples(w, 2000);
    };
    auto near = [](const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::abs(a[i] - b[i]) > 1) return false;
        return true;
    };
    for (uint16_t before : {uint16_t{0}, uint16_t{440}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "sounding " << before << " Hz before, " << c.atOnce.size()
                                            << " changes, first " << c.atOnce.front());
            SquareWave burst(48000, kAmp);
            if (before != 0) burst.Schedule(10, before);
            for (uint16_t hz : c.atOnce) burst.Schedule(500, hz);
            EXPECT_EQ(burst.Queued(), before != 0 ? 2u : 1u);
            std::vector<int16_t> got = Samples(burst, 2000);
            EXPECT_TRUE(near(got, spaced(before, c.atOnce)));
            EXPECT_TRUE(near(got, spaced(before, c.sameAs)));
        }
    }
    // The cases differ from each other: a silence after a tone is heard.
    EXPECT_FALSE(near(spaced(0, {700}), spaced(0, {700, 0})));
}

TEST(SpeakerTimeline, ChangesKeepTheirSpacingAFixedLatencyBehind) {
    // 48 kHz, 25 ms: 1200 samples behind the sample playing when the first
    // change comes.
    SpeakerTimeline line(48000, 25000);
    EXPECT_DOUBLE_EQ(line.At(1000000, 512, 300.0), 1500.0);
    // 1 ms later on the game's clock is 48 samples later, whatever the
    // device did meanwhile.
    EXPECT_DOUBLE_EQ(line.At(1001000, 1024, 700.0), 1548.0);
    EXPECT_DOUBLE_EQ(line.At(1001500, 1024, 900.0), 1572.0);
    EXPECT_EQ(line.Anchors(), 1u);
}

TEST(SpeakerTimeline, AStallOrADriftMovesTheWholeSoundOnce) {
    SpeakerTimeline line(48000, 25000);
    line.At(0, 0, 0.0);  // anchored: game time 0 is sample 1200
    // The machine stalled: the change's sample (1248) has been generated.
    EXPECT_DOUBLE_EQ(line.At(1000, 2048, 1900.0), 3100.0);
    EXPECT_EQ(line.Anchors(), 2u);
    // From the new anchor the spacing holds again.
    EXPECT_DOUBLE_EQ(line.At(2000, 2560, 2000.0), 3148.0);
    EXPECT_EQ(line.Anchors(), 2u);
    // The game's clock ran ahead of the device (a faster clock): more than
    // twice the latency ahead of what plays is pulled back.
    EXPECT_DOUBLE_EQ(line.At(102000, 3072, 2500.0), 3700.0);
    EXPECT_EQ(line.Anchors(), 3u);
    // After the device was opened afresh, the next change anchors anew.
    line.Reset();
    EXPECT_DOUBLE_EQ(line.At(500000, 0, 0.0), 1200.0);
    EXPECT_EQ(line.Anchors(), 4u);
}
