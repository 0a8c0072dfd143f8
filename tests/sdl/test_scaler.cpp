#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "window/scaler.h"

namespace {

constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Stripes one screen pixel wide across (rows) or down (columns).
std::vector<uint32_t> Stripes(bool rows) {
    std::vector<uint32_t> src(320 * 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) src[static_cast<size_t>(y * 320 + x)] = ((rows ? y : x) & 1) ? kWhite : kBlack;
    return src;
}

// How much of an output line each screen line covers: its pure pixels plus
// its share of the blended pixel on either side.
struct Coverage {
    std::vector<double> lines;
    int maxBlendedInARow = 0;
};

Coverage Measure(const std::vector<uint32_t>& line) {
    Coverage c;
    int blendRun = 0;
    uint32_t last = 0;
    double pendingShare = 0;  // of a blended pixel, for the next pure run
    for (size_t i = 0; i < line.size(); ++i) {
        uint32_t v = line[i];
        if (v == kBlack || v == kWhite) {
            if (c.lines.empty() || v != last || blendRun > 0) {
                if (c.lines.empty() || v != last) c.lines.push_back(0);
                c.lines.back() += pendingShare;
                pendingShare = 0;
            }
            c.lines.back() += 1;
            last = v;
            blendRun = 0;
        } else {
            c.maxBlendedInARow = std::max(c.maxBlendedInARow, ++blendRun);
            double white = (v & 0xFF) / 255.0;
            double before = last == kWhite ? white : 1 - white;
            if (!c.lines.empty()) c.lines.back() += before;
            pendingShare = 1 - before;
        }
    }
    return c;
}

}  // namespace

TEST(SharpScaler, EveryScreenLineGetsItsShareAndEdgesStaySharp) {
    struct Case {
        int w, h;
    };
    for (Case c : {Case{1280, 960}, Case{933, 700}, Case{1440, 1080}, Case{2880, 2160}, Case{640, 480}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        host::SharpScaler s;
        s.Resize(c.w, c.h);
        std::vector<uint32_t> out(static_cast<size_t>(c.w) * static_cast<size_t>(c.h));
        for (bool rows : {true, false}) {
            s.Scale(Stripes(rows).data(), out.data(), c.w);
            std::vector<uint32_t> line;
            if (rows)
                for (int y = 0; y < c.h; ++y) line.push_back(out[static_cast<size_t>(y * c.w + c.w / 2)]);
            else
                line.assign(out.begin() + static_cast<long>(c.h / 2) * c.w,
                            out.begin() + static_cast<long>(c.h / 2 + 1) * c.w);
            Coverage r = Measure(line);
            const int lines = rows ? 200 : 320;
            const double share = static_cast<double>(rows ? c.h : c.w) / lines;
            ASSERT_EQ(static_cast<int>(r.lines.size()), lines) << "every screen line shows";
            // Edges no softer than one output line, and no line doubled at the
            // expense of its neighbours.
            EXPECT_LE(r.maxBlendedInARow, 1);
            for (size_t i = 1; i + 1 < r.lines.size(); ++i) EXPECT_NEAR(r.lines[i], share, 0.55) << i;
        }
    }
}

TEST(SharpScaler, WholeFactorsAreExactCopies) {
    host::SharpScaler s;
    s.Resize(960, 600);
    std::vector<uint32_t> src(320 * 200);
    for (size_t i = 0; i < src.size(); ++i) src[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
    std::vector<uint32_t> out(960 * 600);
    s.Scale(src.data(), out.data(), 960);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 960; ++x)
            ASSERT_EQ(out[static_cast<size_t>(y * 960 + x)], src[static_cast<size_t>(y / 3 * 320 + x / 3)])
                << x << "," << y;
}

TEST(SharpScaler, RedrawingOnlyChangedRowsGivesTheWholePicture) {
    // Two pictures that differ in a pointer-sized block and in one far row;
    // at sizes with and without blending between screen rows.
    std::vector<uint32_t> before(320 * 200), after;
    for (size_t i = 0; i < before.size(); ++i) before[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u);
    after = before;
    std::vector<uint8_t> changed(200, 0);
    for (int y = 57; y < 69; ++y) {
        changed[static_cast<size_t>(y)] = 1;
        for (int x = 100; x < 112; ++x) after[static_cast<size_t>(y * 320 + x)] ^= 0x00FFFFFFu;
    }
    changed[199] = 1;
    after[199 * 320 + 5] = 0xFF123456u;
    for (int w : {1280, 1001, 1600}) {
        const int h = w * 3 / 4 - (w == 1001 ? 50 : 0);
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        host::SharpScaler s;
        s.Resize(w, h);
        const int pitch = w + 3;
        std::vector<uint32_t> partial(static_cast<size_t>(pitch) * static_cast<size_t>(h), 0);
        s.Scale(before.data(), partial.data(), pitch);
        std::vector<host::SharpScaler::Rows> runs = s.ScaleChanged(after.data(), changed.data(), partial.data(), pitch);

        host::SharpScaler fresh;
        fresh.Resize(w, h);
        std::vector<uint32_t> whole(partial.size(), 0);
        fresh.Scale(after.data(), whole.data(), pitch);
        EXPECT_EQ(partial, whole);

        // Two runs: around the block and at the bottom; each row the changed
        // screen rows reach, and not many more.
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_LE(runs[0].first, 57 * h / 200);
        EXPECT_GE(runs[0].last, 69 * h / 200);
        EXPECT_LE(runs[0].last - runs[0].first, 12 * h / 200 + 3);
        EXPECT_EQ(runs[1].last, h);
        EXPECT_LE(runs[1].last - runs[1].first, h / 200 + 2);
    }
}
