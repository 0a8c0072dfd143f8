// The PC speaker as a sample generator: a square wave whose pitch changes and
// silences take effect only at the end of a half cycle, so a change never cuts
// a pulse short (which is what makes a click). Free of SDL so it can be tested
// on its own; the host guards it against its audio thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

class SquareWave {
public:
    // Tones above this make no sound (the speaker's divisor could go there,
    // nobody would hear it, and the samples would only alias).
    static constexpr uint16_t kHighestAudibleHz = 20000;

    SquareWave(uint32_t sampleRate, int16_t amplitude);

    // hz 0 (or above the audible range): silence. Applied at the next edge of
    // the wave; from silence a tone starts at once.
    void SetFrequency(uint16_t hz);
    void Generate(int16_t* out, size_t count);

    // Silent now and nothing pending: the audio device may rest.
    bool Idle() const { return level_ == 0 && !pending_; }
    uint16_t SoundingHz() const { return hz_; }

private:
    void Apply(uint16_t hz);

    double sampleRate_;
    int16_t amplitude_;
    uint16_t hz_ = 0;         // what sounds now
    uint16_t pendingHz_ = 0;  // what sounds from the next edge on
    bool pending_ = false;
    int level_ = 0;           // +1, -1, or 0 while silent
    double halfPeriod_ = 0;   // in samples
    double left_ = 0;         // samples left in the current half cycle
};

}  // namespace host
