/*
 * Maps real time to game time along one straight line through an anchor pair; each rate change
 * moves both anchors to the moment of change, so game time never jumps.
 */
#include "window/game_clock.h"

namespace host {

namespace {
SteadyClock::duration Scaled(SteadyClock::duration d, double rate) {
    return std::chrono::duration_cast<SteadyClock::duration>(
        std::chrono::duration<double, SteadyClock::period>(static_cast<double>(d.count()) * rate));
}
}  // namespace

SteadyClock::time_point GameClock::GameAt(SteadyClock::time_point t) const {
    if (t <= realAnchor_ || rate_ <= 0.0) return gameAnchor_;
    // Rate 1 stays exact: no rounding through floating point.
    if (rate_ > 0.999999 && rate_ < 1.000001) return gameAnchor_ + (t - realAnchor_);
    // At rate 2, 300 ms of real time past the anchor gives 600 ms of game time.
    return gameAnchor_ + Scaled(t - realAnchor_, rate_);
}

SteadyClock::time_point GameClock::RealFor(SteadyClock::time_point g) const {
    if (rate_ <= 0.0) return SteadyClock::now() + std::chrono::milliseconds(10);
    if (g <= gameAnchor_) return realAnchor_;
    if (rate_ > 0.999999 && rate_ < 1.000001) return realAnchor_ + (g - gameAnchor_);
    // The inverse of GameAt: at rate 2, 600 ms of game time past the anchor is reached 300 ms of
    // real time after it.
    return realAnchor_ + Scaled(g - gameAnchor_, 1.0 / rate_);
}

void GameClock::SetRate(double rate, SteadyClock::time_point now) {
    // GameAt needs t not before the anchor, so an earlier now is held at it.
    if (now < realAnchor_) now = realAnchor_;
    gameAnchor_ = GameAt(now);
    realAnchor_ = now;
    rate_ = rate < 0.0 ? 0.0 : rate;
}

SteadyClock::duration GameClock::Offset(SteadyClock::time_point now) const {
    // Game and real time began together.
    return GameAt(now) - now;
}

}  // namespace host
