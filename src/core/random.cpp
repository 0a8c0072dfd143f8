/*
 * A linear congruential generator over the shared RandomSeed: SeedRandom sets it once from a time
 * of day, and each RandomInt advances it before reducing.
 */
#include "core/random.h"

uint32_t RandomSeed = 0;

uint16_t RandomInt(uint16_t n) {
    RandomSeed = RandomSeed * 134775813u + 1u;  // unsigned: wraps modulo 2^32
    if (n == 0) return 0;
    return static_cast<uint16_t>((RandomSeed >> 16) % n);
}

void SeedRandom(uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t hundredths) {
    uint32_t low = static_cast<uint32_t>(hours) * 256u + minutes;
    uint32_t high = static_cast<uint32_t>(seconds) * 256u + hundredths;
    RandomSeed = (high << 16) | (low & 0xFFFFu);
}
