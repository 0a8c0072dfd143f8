/*
 * Passes speaker tones, silence and waits to the current host, and reports each call through
 * OnSound first, even a low tone or a zero wait that then does nothing.
 */
#include "ui/sound.h"

#include "core/state.h"
#include "host/host.h"

void Tone(uint16_t hz) {
    host::Host& h = host::Current();
    h.OnSound("Tone", hz);
    // Kept as it was: docs/quirks.md, "Tones below zero and below 19 Hz".
    if (hz <= 18) return;
    h.Speaker(hz);
}

void Silence() {
    host::Host& h = host::Current();
    h.OnSound("Silence", 0);
    h.Speaker(0);
}

void Wait(uint16_t ms) {
    host::Host& h = host::Current();
    h.OnSound("Wait", ms);
    // A zero wait is reported but never reaches the host.
    if (ms == 0) return;
    h.Wait(ms);
}

bool SoundOn() { return GameOptions.Sound != 0; }

void PlayTone(uint16_t hz) {
    if (SoundOn()) Tone(hz);
}
