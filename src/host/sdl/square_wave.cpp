#include "host/sdl/square_wave.h"

#include <cmath>

namespace host {

SquareWave::SquareWave(uint32_t sampleRate, int16_t amplitude)
    : sampleRate_(static_cast<double>(sampleRate)), amplitude_(amplitude) {}

void SquareWave::Apply(uint16_t hz) {
    hz_ = hz;
    if (hz == 0) {
        level_ = 0;
        left_ = 0;
        return;
    }
    halfPeriod_ = sampleRate_ / (2.0 * hz);
    left_ = halfPeriod_;
}

void SquareWave::SetFrequency(uint16_t hz) {
    if (hz > kHighestAudibleHz) hz = 0;
    if (level_ == 0) {
        // Nothing is swinging, so there is no edge to wait for.
        pending_ = false;
        if (hz == 0) return;
        Apply(hz);
        level_ = 1;
        return;
    }
    pending_ = hz != hz_;
    pendingHz_ = hz;
}

void SquareWave::Generate(int16_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // Each sample is the wave's mean over its interval, so an edge that
        // falls between two samples does not jitter the period.
        double sum = 0;
        double remaining = 1.0;
        while (remaining > 0 && level_ != 0) {
            if (left_ > remaining) {
                sum += level_ * remaining;
                left_ -= remaining;
                break;
            }
            sum += level_ * left_;
            remaining -= left_;
            int next = -level_;
            if (pending_) {
                pending_ = false;
                Apply(pendingHz_);
                if (hz_ == 0) break;
            } else {
                left_ = halfPeriod_;
            }
            level_ = next;
        }
        out[i] = static_cast<int16_t>(std::lround(sum * amplitude_));
    }
}

}  // namespace host
