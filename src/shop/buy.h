// The weapons shop of the Specials menu.
#pragma once

#include <cstdint>

// Player p buys lots of the weapons the credits pay for; true when at least
// one lot was bought in this opening.
bool BuyWeapons(uint8_t p);
