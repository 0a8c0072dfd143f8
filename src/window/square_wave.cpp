#include "window/square_wave.h"

#include <cmath>

namespace host {

SquareWave::SquareWave(uint32_t sampleRate, int16_t amplitude)
    : rate_(sampleRate), amplitude_(amplitude), queue_(kInitialQueueSize) {}

void SquareWave::Apply(uint16_t hz) {
    if (hz > kHighestAudibleHz) hz = 0;
    if (hz == 0) {
        // The pulse under way keeps its length.
        silenceAtEdge_ = level_ != 0;
        return;
    }
    silenceAtEdge_ = false;
    if (level_ != 0 && hz == hz_) return;
    const double half = static_cast<double>(rate_) / (2.0 * hz);
    if (level_ == 0) {
        // Nothing is swinging, so there is no edge to wait for.
        level_ = 1;
        left_ = half;
    } else {
        // The same share of the half cycle is left, at the new pitch.
        left_ = left_ / halfPeriod_ * half;
    }
    halfPeriod_ = half;
    hz_ = hz;
}

void SquareWave::Grow() {
    // Unrolled into a ring twice the size: the oldest change first.
    std::vector<Change> bigger(queue_.size() * 2);
    for (size_t i = 0; i < count_; ++i) bigger[i] = queue_[(head_ + i) & (queue_.size() - 1)];
    queue_.swap(bigger);
    head_ = 0;
}

void SquareWave::Schedule(double at, uint16_t hz) {
    const size_t mask = queue_.size() - 1;
    if (count_ > 0) {
        Change& last = queue_[(head_ + count_ - 1) & mask];
        if (at <= last.at) {
            // The same instant (or one before it, taken at it).
            if (Audible(hz)) last.tone = hz;
            last.hz = hz;
            return;
        }
    }
    if (count_ == queue_.size()) Grow();
    queue_[(head_ + count_) & (queue_.size() - 1)] = Change{at, Audible(hz) ? hz : uint16_t{0}, hz};
    ++count_;
}

void SquareWave::Take(const Change& c) {
    // One after the other, a pitch change only rescales what is left of the
    // half cycle, so the last audible tone stands for all the tones before
    // it; a silence after it waits for the edge at that tone's pitch.
    if (c.tone != 0 && !Audible(c.hz)) Apply(c.tone);
    Apply(c.hz);
}

void SquareWave::Generate(int16_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // Each sample is the wave's mean over its interval, so an edge or a
        // change that falls between two samples does not jitter the timing.
        const double start = static_cast<double>(position_);
        const double end = start + 1.0;
        double now = start;
        double sum = 0;
        for (;;) {
            const bool changeDue = count_ > 0 && queue_[head_].at < end;
            const double change = changeDue ? (queue_[head_].at > now ? queue_[head_].at : now) : end;
            const bool edgeDue = level_ != 0 && now + left_ < end;
            const double edge = edgeDue ? now + left_ : end;
            if (!changeDue && !edgeDue) {
                sum += level_ * (end - now);
                if (level_ != 0) left_ -= end - now;
                break;
            }
            const bool changeFirst = changeDue && (!edgeDue || change <= edge);
            const double until = changeFirst ? change : edge;
            sum += level_ * (until - now);
            if (level_ != 0) left_ -= until - now;
            now = until;
            if (changeFirst) {
                Take(queue_[head_]);
                head_ = (head_ + 1) & (queue_.size() - 1);
                --count_;
            } else if (silenceAtEdge_) {
                silenceAtEdge_ = false;
                level_ = 0;
                hz_ = 0;
                left_ = 0;
            } else {
                level_ = -level_;
                left_ = halfPeriod_;
            }
        }
        out[i] = static_cast<int16_t>(std::lround(sum * amplitude_));
        ++position_;
    }
}

SpeakerTimeline::SpeakerTimeline(uint32_t sampleRate, int64_t latencyUs)
    : rate_(static_cast<double>(sampleRate)), latency_(static_cast<double>(latencyUs) * rate_ / 1e6) {}

double SpeakerTimeline::At(int64_t stampUs, uint64_t generated, double playing) {
    if (anchored_) {
        const double at = anchorSample_ + static_cast<double>(stampUs - anchorUs_) * rate_ / 1e6;
        // On time, and not drifted beyond twice the latency ahead.
        if (at >= static_cast<double>(generated) && at <= playing + 2 * latency_) return at;
    }
    anchored_ = true;
    ++anchors_;
    anchorUs_ = stampUs;
    anchorSample_ = playing + latency_;
    if (anchorSample_ < static_cast<double>(generated)) anchorSample_ = static_cast<double>(generated);
    return anchorSample_;
}

}  // namespace host
