// The weapons shop of the Specials menu.
#pragma once

#include <cstdint>

// The shop's buttons, in the zone table: weapon w's button is kFirstWeapon
// plus w.
enum BuyZone : uint8_t {
    kFirstWeapon = 240,
    kBuyCancel = 250,
};

// Player p buys lots of the weapons the credits pay for; true when at least
// one lot was bought in this opening.
bool BuyWeapons(uint8_t p);
