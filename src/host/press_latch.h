// A press is never lost: the mouse buttons as the game sees them. The game
// looks at the buttons in passes of a retrace or two (the pointer's place,
// a wait for the retrace, then the buttons); a click whose press and release
// both come between two of its looks (a tap on a touch screen, a quick
// click) would otherwise never be seen. Every change the host hears of is
// queued; a look takes the next one, which then stands for at least
// kHoldTicks retraces of the game's time and until the game looks again: a
// press and its release between two looks are a press at the next look and
// a release at a look after it. What the game reads is what a recording
// keeps, so a recording plays back the same in every host.
#pragma once

#include <cstdint>

namespace host {

class PressLatch {
public:
    // The buttons held now, as the host's events tell (a press, a release,
    // focus lost).
    void Set(uint8_t buttons);
    // A look of the game at retrace tick `tick` of its time: the buttons it
    // sees.
    uint8_t Look(uint64_t tick);
    // What the last look saw.
    uint8_t Shown() const { return shown_; }
    // Changes heard of and not yet seen.
    int Queued() const { return count_; }

    // Changes kept for the looks to come; a longer burst keeps its first
    // changes and ends in the state last heard of.
    static constexpr int kDepth = 16;
    // How long a change seen stands before the next one is seen: the press
    // of a pass is still held when the pass reads the buttons a retrace
    // after it read the pointer's place.
    static constexpr uint64_t kHoldTicks = 2;

private:
    uint8_t queue_[kDepth] = {};
    int head_ = 0;
    int count_ = 0;
    uint8_t shown_ = 0;
    uint64_t since_ = 0;
    bool seen_ = false;  // a change has been seen since the start
};

}  // namespace host
