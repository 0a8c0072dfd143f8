#include "game/round.h"

#include "game/state.h"

void ResetPlayersForGame() {
    const int n = PlayerCountInRange();
    for (int p = 0; p < n; ++p) {
        PlayerRecord& t = PlayerTable[p];
        for (int w = 0; w < kWeaponCount; ++w) t.Ammo[w] = 0;
        t.Ammo[WeaponDevastorMk1] = 100;
        t.Shield = 0;
        t.Credits = 0;
        t.Earnings = 0;
    }
}
