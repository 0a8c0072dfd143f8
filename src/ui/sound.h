// The PC speaker and the millisecond wait. Callers test the Sound option
// before every Tone (a tone's pitch may cost a random draw, taken only with
// the sound on); Wait and Silence happen whether the sound is on or not.
#pragma once

#include <cstdint>

// 18 Hz or less changes nothing; otherwise the speaker sounds hz from now on.
void Tone(uint16_t hz);
void Silence();
void Wait(uint16_t ms);

// The Sound option.
bool SoundOn();
// Tone(hz) when the sound is on.
void PlayTone(uint16_t hz);
