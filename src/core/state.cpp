#include "core/state.h"

#include <cmath>
#include <cstring>

GameOptionsBlock GameOptions = DefaultOptions();
PlayerRecord PlayerTable[kMaxPlayers];

int8_t Wind = 0;
uint8_t ReboundRound = 0;
uint8_t DestroyedCount = 0;
uint8_t CurrentPlayer = 0;
uint16_t RoundIndex = 0;
AimMemoryEntry AimMemory[kMaxPlayers];
uint8_t TurnOrder[kMaxPlayers];
int32_t TransferAmount = 5000;
uint8_t TransferRecipient = 0;

namespace {
// The crew of the ten tanks until the players rename them.
const char* const kDefaultNames[kMaxPlayers] = {"Ramses",   "Ingrid",  "Balthasar", "Odile",    "Kasimir",
                                                "Perpetua", "Theodor", "Wilma",     "Gottlieb", "Henrike"};

struct StateInit {
    StateInit() { ResetGameState(); }
} g_stateInit;
}  // namespace

GameOptionsBlock DefaultOptions() {
    GameOptionsBlock o{};
    o.TimeOfDay = 4;
    o.SlopeFactor = 1;
    o.UpperBorder = 50;
    o.LowerBorder = 150;
    o.PlayerCount = 5;
    o.RoundCount = 20;
    o.Gravity = 10;
    o.CrumblePercent = 50;
    o.ReboundPercent = 50;
    o.MaximalWind = 10;
    o.Speed = 10;
    o.Sound = 1;
    return o;
}

void ResetGameState() {
    GameOptions = DefaultOptions();
    for (int i = 0; i < kMaxPlayers; ++i) {
        PlayerRecord& p = PlayerTable[i];
        uint8_t* image = p.TankImage;  // images are made once and kept
        std::memset(&p, 0, sizeof p);
        p.TankImage = image;
        p.Name.Set(kDefaultNames[i]);
        p.Kind = KindHuman;
        p.Weapon = WeaponDevastorMk1;
        p.Ammo[WeaponDevastorMk1] = 100;
        p.Power = 200;
        AimMemory[i] = AimMemoryEntry{255, -1, 0};
        TurnOrder[i] = static_cast<uint8_t>(i);
    }
    Wind = 0;
    ReboundRound = 0;
    DestroyedCount = 0;
    CurrentPlayer = 0;
    RoundIndex = 0;
    TransferAmount = 5000;
    TransferRecipient = 0;
}

int16_t MaxPower(int8_t damage) { return static_cast<int16_t>(std::round((kHullGone - damage) * 999.0 / kHullGone)); }

int16_t HullPercent(int8_t damage) {
    return static_cast<int16_t>(std::round((kHullGone - damage) * 100.0 / kHullGone));
}

int PlayerCountInRange() {
    int n = GameOptions.PlayerCount;
    return n < 2 ? 2 : (n > kMaxPlayers ? kMaxPlayers : n);
}

int TimeOfDayInRange() { return GameOptions.TimeOfDay > 4 ? 4 : GameOptions.TimeOfDay; }

int GravityInRange() {
    const int g = GameOptions.Gravity;
    return g < 0 ? 0 : (g > 99 ? 99 : g);
}

void Pay(uint8_t p, int32_t amount) {
    PlayerTable[p].Credits = Add32(PlayerTable[p].Credits, amount);
    PlayerTable[p].Earnings = Add32(PlayerTable[p].Earnings, amount);
}
