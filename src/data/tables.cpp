/*
 * Defines the weapon table, indexed by WeaponId, and the display names, indexed by PlayerKind and
 * by TimeOfDay (0..4).
 */
#include "data/tables.h"

// Each row holds a name, the number of units one purchase brings and its price.
const WeaponRow WeaponTable[kWeaponCount] = {
    {"Devastor Mk1", 100, 3500}, {"Devastor Mk2", 10, 5600}, {"Devastor Mk3", 2, 8100}, {"Laser", 800, 10000},
    {"Exterminator", 1, 10000},  {"Digger 40RD", 10, 4000},  {"Digger 40FD", 3, 6500},  {"Digger 80RD", 3, 7000},
    {"Digger 80FD", 1, 8600},    {"Creator C2", 10, 4500},
};

const char* const PlayerKindNames[6] = {"Player",         "Mr. Brainless", "Lt. Parabola",
                                        "Capt. Straight", "Gen. Rebound",  "Dr. Random"};
const char* const TimeOfDayNames[5] = {"Morning", "Afternoon", "Evening", "Night", "Random"};
