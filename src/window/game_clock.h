// The window's clock for the game: real time run at a rate the player
// chooses. At rate 1 it is real time; a pause stops it (rate 0); holding the
// fast key runs it several times faster. The retrace grid and every wait are
// laid on this clock, so pausing or hurrying changes only when the game's
// calls return, never what they answer or in which order.
#pragma once

#include <chrono>

#include "window/pacing.h"

namespace host {

class GameClock {
public:
    explicit GameClock(SteadyClock::time_point start = SteadyClock::now()) : realAnchor_(start), gameAnchor_(start) {}

    // The game's time at real time t (t not before the last rate change).
    SteadyClock::time_point GameAt(SteadyClock::time_point t) const;
    SteadyClock::time_point GameNow() const { return GameAt(SteadyClock::now()); }
    // When, in real time, the game's clock reaches g; for a stopped clock,
    // a moment a little ahead, so that a sleeper looks again soon.
    SteadyClock::time_point RealFor(SteadyClock::time_point g) const;

    // From now on the clock runs at rate (0 stops it).
    void SetRate(double rate, SteadyClock::time_point now = SteadyClock::now());
    double Rate() const { return rate_; }
    bool Stopped() const { return rate_ <= 0.0; }

    // Game time minus real time since the start: 0 at rate 1 throughout.
    SteadyClock::duration Offset(SteadyClock::time_point now = SteadyClock::now()) const;

private:
    SteadyClock::time_point realAnchor_;
    SteadyClock::time_point gameAnchor_;
    double rate_ = 1.0;
};

}  // namespace host
