/*
 * Defines the shared game state and the helpers that reset it, derive power and hull figures from
 * damage, hold option values to their ranges and pay players. The StateInit object's constructor
 * runs ResetGameState during this file's static initialisation, after GameOptions has taken its
 * defaults, so every table holds its start values from program start. ResetGameState first lets
 * ZeroFields walk VisitGameState, which zeroes every listed field, and then writes the values that
 * do not start at zero.
 */
#include "core/state.h"

#include <cmath>

#include "core/state_fields.h"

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

namespace {

// Every field of the state's list to zero; a name to no characters at all.
struct ZeroFields {
    template <typename T>
    void Field(const char*, T& value) {
        // Integer fields, RandomSeed included.
        value = 0;
    }
    template <typename T, size_t N>
    void Field(const char*, T (&values)[N]) {
        for (T& v : values) v = 0;
    }
    template <size_t N>
    void Field(const char*, PString<N>& text) {
        // Value-initialising sets Length and every character to 0.
        text = PString<N>{};
    }
    void Open(const char*) {}
    void Close() {}
    void OpenTable(const char*) {}
    void CloseTable() {}
};

}  // namespace

void ResetGameState() {
    ZeroFields zero;
    VisitGameState(zero);
    // Then what is not zero at the start.
    GameOptions = DefaultOptions();
    for (int i = 0; i < kMaxPlayers; ++i) {
        PlayerRecord& p = PlayerTable[i];
        p.Name.Set(kDefaultNames[i]);
        p.Kind = KindHuman;
        p.Weapon = WeaponDevastorMk1;
        p.Ammo[WeaponDevastorMk1] = 100;
        p.Power = 200;
        AimMemory[i] = AimMemoryEntry{255, -1, 0};
        // Turn order starts as slot order, 0 to 9.
        TurnOrder[i] = static_cast<uint8_t>(i);
    }
    TransferAmount = 5000;
}

// Damage 0 gives 999; damage 10 gives 8991/19 = 473.2, so 473; damage 19 gives 0. HullPercent for
// damage 10 gives 900/19 = 47.4, so 47.
int16_t MaxPower(int8_t damage) { return static_cast<int16_t>(std::round((kHullGone - damage) * 999.0 / kHullGone)); }

int16_t HullPercent(int8_t damage) {
    return static_cast<int16_t>(std::round((kHullGone - damage) * 100.0 / kHullGone));
}

int PlayerCountInRange() {
    int n = GameOptions.PlayerCount;
    // PlayerCount is unsigned, so only 0 and 1 rise to 2, and 11..255 fall to 10.
    return n < 2 ? 2 : (n > kMaxPlayers ? kMaxPlayers : n);
}

// TimeOfDay is unsigned, so only the upper end needs a clamp.
int TimeOfDayInRange() { return GameOptions.TimeOfDay > 4 ? 4 : GameOptions.TimeOfDay; }

int GravityInRange() {
    const int g = GameOptions.Gravity;
    return g < 0 ? 0 : (g > 99 ? 99 : g);
}

void Pay(uint8_t p, int32_t amount) {
    // Both totals go through Add32, so a negative amount takes away credits and earnings alike.
    PlayerTable[p].Credits = Add32(PlayerTable[p].Credits, amount);
    PlayerTable[p].Earnings = Add32(PlayerTable[p].Earnings, amount);
}
