// The Specials menu of a human's turn and the dialogs it opens.
#pragma once

#include <cstdint>

// 0 = nothing that ends the turn, 1 = a purchase or repair (the turn is used
// up), 2 = End Round confirmed, 3 = End Game confirmed.
uint8_t SpecialsMenu(uint8_t p);
