// The PC speaker on SDL's audio device: every change the game makes is
// stamped with the time of the game's clock and played that far behind, at
// the sample, by the square wave on the audio thread. The device is closed
// after a second of silence (its thread would otherwise wake a hundred times
// a second to render silence) and opened again at the next tone, in time for
// that tone to sound at its moment.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "window/square_wave.h"

namespace host {

class SdlSpeaker {
public:
    // How far behind the game's clock a change sounds (plus what the device
    // itself buffers).
    static constexpr int64_t kLatencyUs = 25000;
    // Silence for this long closes the device.
    static constexpr int64_t kRestAfterUs = 1000000;

    SdlSpeaker() = default;
    ~SdlSpeaker() { Close(); }
    SdlSpeaker(const SdlSpeaker&) = delete;
    SdlSpeaker& operator=(const SdlSpeaker&) = delete;

    // Opens the default device once SDL's audio is up; false when there is
    // none (the game then plays in silence). The device stays open until a
    // second of silence has passed.
    bool Open(int16_t amplitude);
    // A device to play on (open now or opened again at the next tone).
    bool Available() const { return available_; }
    bool DeviceOpen() const { return device_ != 0; }
    // Times the device was opened.
    uint64_t Opens() const { return opens_; }

    // The game set the speaker to hz (0: off) at stampUs, microseconds of
    // the game's clock on the steady clock's scale.
    void Set(uint16_t hz, int64_t stampUs);
    // Called while the game waits: closes a device that has had nothing to
    // play for kRestAfterUs.
    void Rest();
    // Closes the device for good.
    void Close();
    // Loudness as a factor of the full volume, 0 (mute) .. 1.
    void SetGain(double gain);

    static int64_t NowUs();

private:
    static void Callback(void* user, Uint8* stream, int len);
    bool OpenDevice();

    bool available_ = false;
    SDL_AudioDeviceID device_ = 0;
    SDL_AudioSpec spec_{};
    int16_t amplitude_ = 0;
    uint64_t opens_ = 0;
    std::unique_ptr<SquareWave> wave_;
    std::unique_ptr<SpeakerTimeline> timeline_;
    int64_t lastChangeUs_ = 0;
    // Written by the audio thread under the device's lock: when the last
    // buffer was asked for and the sample it began with.
    int64_t callbackUs_ = -1;
    std::atomic<int> gainPermille_{1000};  // read by the audio thread
    uint64_t callbackSample_ = 0;
};

}  // namespace host
