// The game's own pseudo-random generator. Every random choice of a run follows
// from the seed set once at start-up, so the order of the calls matters.
#pragma once

#include <cstdint>

extern uint32_t RandomSeed;

// (seed >> 16) mod n after advancing the seed; 0 when n is 0. Every call
// advances the seed.
uint16_t RandomInt(uint16_t n);

// Seeds from a time of day: low word hours*256+minutes, high word
// seconds*256+hundredths.
void SeedRandom(uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t hundredths);
