// The PC speaker and the millisecond wait. Callers test the Sound option
// before every Tone; Wait and Silence happen whether the sound is on or not.
#pragma once

#include <cstdint>

// 18 Hz or less changes nothing; otherwise the speaker sounds hz from now on.
void Tone(uint16_t hz);
void Silence();
void Wait(uint16_t ms);
