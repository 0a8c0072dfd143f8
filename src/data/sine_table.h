#pragma once

#include <cstdint>

// Entry d = round(16384 * sin d degrees) for d = 0..450; the cosine of d is
// entry d + 90.
extern const int16_t SineTable[451];
