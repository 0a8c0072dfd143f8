// The game's fixed tables: the weapons with their lots and prices, and the
// names shown for player kinds and times of day.
#pragma once

#include <cstdint>

#include "core/state.h"

struct WeaponRow {
    const char* WeaponName;
    uint16_t LotSize;
    uint16_t Price;
};

extern const WeaponRow WeaponTable[kWeaponCount];
extern const char* const PlayerKindNames[6];
extern const char* const TimeOfDayNames[5];
