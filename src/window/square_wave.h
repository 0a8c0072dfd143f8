// The PC speaker as a sample generator: a square wave that takes every speaker
// change at the sample it is stamped with, so a tone of a millisecond lasts a
// millisecond in the output however the samples are cut into buffers. A new
// pitch keeps the phase of the pulse under way (no pulse is cut short, which
// is what makes a click); a silence comes at the end of the half cycle under
// way; from silence a tone starts at its sample, high first. Free of SDL so it
// can be tested on its own; the host guards it against its audio thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

class SquareWave {
public:
    // Tones above this make no sound (the speaker's divisor could go there,
    // nobody would hear it, and the samples would only alias).
    static constexpr uint16_t kHighestAudibleHz = 20000;
    // Room for changes waiting to be played at first; the queue grows when
    // it needs more, it never drops one.
    static constexpr size_t kInitialQueueSize = 4096;

    SquareWave(uint32_t sampleRate, int16_t amplitude);

    // From sample position at on (counted from the first sample generated,
    // fractions allowed) the speaker sounds hz; 0 or above the audible range
    // is silence. Changes are taken in the order given: one stamped before
    // the change queued ahead of it is taken at that one's time, one stamped
    // before the samples already generated at the next sample. Changes at
    // one instant last no time: they take one place in the queue together,
    // however many they are, and do what they would do one after the other
    // (the last of them sounds from there on); nothing queued for an earlier
    // instant is touched.
    void Schedule(double at, uint16_t hz);
    void Generate(int16_t* out, size_t count);

    // Samples generated so far: the next sample's position.
    uint64_t Position() const { return position_; }
    uint32_t SampleRate() const { return rate_; }
    // Silent now and nothing queued or pending: the audio device may rest.
    bool Idle() const { return level_ == 0 && count_ == 0; }
    uint16_t SoundingHz() const { return hz_; }
    // Changes waiting to be played.
    size_t Queued() const { return count_; }

private:
    // What the changes at one instant do: the last of them, hz, after the
    // last audible tone among them (a silence ends the pulse under way at
    // that tone's pitch). tone is 0 when none was audible.
    struct Change {
        double at;
        uint16_t tone;
        uint16_t hz;
    };
    static bool Audible(uint16_t hz) { return hz != 0 && hz <= kHighestAudibleHz; }
    void Take(const Change& c);
    void Apply(uint16_t hz);
    void Grow();

    uint32_t rate_;
    int16_t amplitude_;
    uint64_t position_ = 0;
    uint16_t hz_ = 0;             // what sounds now
    bool silenceAtEdge_ = false;  // a silence waits for the end of the half cycle
    int level_ = 0;               // +1, -1, or 0 while silent
    double halfPeriod_ = 0;       // in samples
    double left_ = 0;             // samples left in the current half cycle
    std::vector<Change> queue_;   // a ring, its size a power of two
    size_t head_ = 0, count_ = 0;
};

// Where on the wave's sample line a change the game made at a time of its
// clock is played: a fixed latency behind, so that changes keep their
// spacing exactly. The line is anchored at the first change; when a change
// would come too late (the machine stalled) or too far ahead (the clocks
// drifted apart), it is anchored again at that change: the whole sound moves,
// its inner timing does not.
class SpeakerTimeline {
public:
    SpeakerTimeline(uint32_t sampleRate, int64_t latencyUs);

    // stampUs: when the game made the change, on its clock. generated: the
    // wave's Position(); playing: the sample the device is at now, estimated.
    double At(int64_t stampUs, uint64_t generated, double playing);
    // Forget the anchor (the device was opened afresh).
    void Reset() { anchored_ = false; }
    // How often the line was anchored (the first time included).
    uint64_t Anchors() const { return anchors_; }

private:
    double rate_;
    double latency_;  // in samples
    bool anchored_ = false;
    int64_t anchorUs_ = 0;
    double anchorSample_ = 0;
    uint64_t anchors_ = 0;
};

}  // namespace host
