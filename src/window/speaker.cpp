/*
 * The speaker is driven through SDL's audio device. Open settles the sample rate and builds the
 * wave and timeline. Set turns each stamped change into a sample position through the timeline and
 * queues it on the wave under the device lock. The audio callback renders samples and applies the
 * gain. Rest closes a device that has been idle long enough, and Set reopens it at the next tone
 * with the rate Open settled.
 */
#include "window/speaker.h"

#include <cmath>

#include <chrono>

namespace host {

int64_t SdlSpeaker::NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// This runs on the audio thread. It records the time and the wave's position before generating,
// which is what Set uses to estimate the sample playing now. The stream is mono 16-bit, so len
// bytes hold len / 2 samples.
void SdlSpeaker::Callback(void* user, Uint8* stream, int len) {
    SdlSpeaker* s = static_cast<SdlSpeaker*>(user);
    s->callbackUs_ = NowUs();
    s->callbackSample_ = s->wave_->Position();
    int16_t* samples = reinterpret_cast<int16_t*>(stream);
    const size_t count = static_cast<size_t>(len) / sizeof(int16_t);
    s->wave_->Generate(samples, count);
    const int gain = s->gainPermille_.load(std::memory_order_relaxed);
    // Gain is applied in whole permille within int arithmetic. With gain 500, a sample of 10000
    // becomes 10000 * 500 / 1000 = 5000. At 1000 the loop is skipped.
    if (gain != 1000)
        for (size_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(samples[i] * gain / 1000);
}

void SdlSpeaker::SetGain(double gain) {
    // The gain is clamped to 0..1 and rounded to permille, so 0.333 becomes 333.
    gainPermille_ = static_cast<int>(std::lround((gain < 0.0 ? 0.0 : gain > 1.0 ? 1.0 : gain) * 1000));
}

bool SdlSpeaker::Open(int16_t amplitude) {
    amplitude_ = amplitude;
    SDL_AudioSpec want{};
    want.freq = 48000;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = Callback;
    want.userdata = this;
    // The first opening settles the rate; later ones ask for exactly it. The
    // device opens paused: its callback runs only once the wave is there.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &spec_, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (!device_) return false;
    wave_ = std::make_unique<SquareWave>(static_cast<uint32_t>(spec_.freq), amplitude_);
    timeline_ = std::make_unique<SpeakerTimeline>(static_cast<uint32_t>(spec_.freq), kLatencyUs);
    available_ = true;
    ++opens_;
    lastChangeUs_ = NowUs();
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

bool SdlSpeaker::OpenDevice() {
    // A reopened device starts a new wave at position 0. The timeline's anchor and the callback
    // estimates belong to the old sample line, so they are reset. No changes are allowed here, so
    // the rate stays the one from Open.
    wave_ = std::make_unique<SquareWave>(static_cast<uint32_t>(spec_.freq), amplitude_);
    timeline_->Reset();
    callbackUs_ = -1;
    callbackSample_ = 0;
    SDL_AudioSpec want = spec_;
    want.callback = Callback;
    want.userdata = this;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (!device_) return false;
    ++opens_;
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void SdlSpeaker::Set(uint16_t hz, int64_t stampUs) {
    if (!available_) return;
    const bool sound = hz != 0 && hz <= SquareWave::kHighestAudibleHz;
    if (!device_) {
        // Closed means silent: only a tone needs it back.
        if (!sound || !OpenDevice()) return;
    }
    const int64_t now = NowUs();
    lastChangeUs_ = now;
    SDL_LockAudioDevice(device_);
    // The sample playing now, from when the device last asked for samples.
    double playing = static_cast<double>(callbackSample_);
    // The callback's starting sample plus the time elapsed since, at the device rate. At 48000 Hz,
    // 10000 µs adds 480 samples. Before the first callback, callbackUs_ is -1 and the estimate
    // stays at callbackSample_.
    if (callbackUs_ >= 0) playing += static_cast<double>(now - callbackUs_) * spec_.freq / 1e6;
    // The lock keeps the callback from reading the wave while this change is queued.
    wave_->Schedule(timeline_->At(stampUs, wave_->Position(), playing), hz);
    SDL_UnlockAudioDevice(device_);
}

void SdlSpeaker::Rest() {
    if (!device_) return;
    // The device closes only after kRestAfterUs without a Set call and when the wave is silent
    // with nothing queued. That state is read under the lock.
    if (NowUs() - lastChangeUs_ < kRestAfterUs) return;
    SDL_LockAudioDevice(device_);
    const bool idle = wave_->Idle();
    SDL_UnlockAudioDevice(device_);
    if (!idle) return;
    SDL_CloseAudioDevice(device_);
    device_ = 0;
}

void SdlSpeaker::Close() {
    if (device_) SDL_CloseAudioDevice(device_);
    // Clearing available_ makes Set return at once, so the device is not opened again.
    device_ = 0;
    available_ = false;
}

}  // namespace host
