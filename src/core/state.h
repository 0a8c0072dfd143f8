// The whole game state: settings, the ten player slots, the fixed tables and
// the round in progress. Every subsystem reads and writes these directly.
#pragma once

#include <cstdint>

#include "core/pstring.h"

// Settings block: 17 bytes, packed, little-endian; written to and read from
// the configuration file exactly as it lies in memory.
#pragma pack(push, 1)
struct GameOptionsBlock {
    uint8_t TimeOfDay;       // 0..4, 4 = "Random"
    int8_t SlopeFactor;      // 0..10
    int16_t UpperBorder;     // 32..164
    int16_t LowerBorder;     // 32..164
    uint8_t PlayerCount;     // 2..10
    uint8_t RoundCount;      // 1..100, 100 = endless
    int16_t Gravity;         // 0..99
    int16_t CrumblePercent;  // 0..100
    int16_t ReboundPercent;  // 0..100
    int8_t MaximalWind;      // 0..20
    uint8_t Speed;           // 0..255
    uint8_t Sound;           // 0 = silent
};
#pragma pack(pop)
static_assert(sizeof(GameOptionsBlock) == 17, "the options block is the 17-byte file format");

constexpr int kMaxPlayers = 10;
constexpr int kWeaponCount = 10;
constexpr uint8_t kEndlessRounds = 100;
// A tank's hull takes this many hits; at this damage it is gone.
constexpr int8_t kHullGone = 19;

enum PlayerKind : uint8_t {
    KindHuman = 0,
    KindBrainless = 1,
    KindParabola = 2,
    KindStraight = 3,
    KindRebound = 4,
    KindRandom = 5,
};

enum WeaponId : int8_t {
    WeaponDevastorMk1 = 0,
    WeaponDevastorMk2 = 1,
    WeaponDevastorMk3 = 2,
    WeaponLaser = 3,
    WeaponExterminator = 4,
    WeaponDigger40RD = 5,
    WeaponDigger40FD = 6,
    WeaponDigger80RD = 7,
    WeaponDigger80FD = 8,
    WeaponCreatorC2 = 9,
};

struct PixelImage;  // ui/graphics.h

struct PlayerRecord {
    PString<15> Name;
    uint8_t Kind;   // PlayerKind
    int8_t Weapon;  // WeaponId
    int32_t Ammo[kWeaponCount];
    int16_t Power;
    int16_t TankX;
    int16_t TankY;
    int8_t Angle;  // -90..90, from the vertical
    int8_t DrawnAngle;
    int32_t Credits;
    int32_t Earnings;
    uint8_t* TankImage;  // a PixelImage block of 52 bytes, owned by the slot
    int8_t Damage;       // 0..19, 19 = hull gone
    int8_t Shield;       // 0..100
    uint8_t Destroyed;   // 0 or 1
};

enum class TurnOutcome : uint8_t { Continue, TurnOver, EndRound, EndGame };

struct AimMemoryEntry {
    uint8_t AimTarget;    // 255 = none yet
    int16_t LastImpactX;  // -1 = none yet
    uint8_t EffectiveKind;
};

extern GameOptionsBlock GameOptions;
extern PlayerRecord PlayerTable[kMaxPlayers];

// Round state.
extern int8_t Wind;
extern uint8_t ReboundRound;
extern uint8_t DestroyedCount;
extern uint8_t CurrentPlayer;
extern uint16_t RoundIndex;
extern AimMemoryEntry AimMemory[kMaxPlayers];
extern uint8_t TurnOrder[kMaxPlayers];

// Transfer Credits remembers its last amount and receiver for the whole run.
extern int32_t TransferAmount;
extern uint8_t TransferRecipient;

// The built-in defaults.
GameOptionsBlock DefaultOptions();

// Puts every field of the state (core/state_fields.h, the generator's seed
// too) back to its value at program start; the tank images stay (start-up
// makes them).
void ResetGameState();

// Derived values, rounded half away from zero.
int16_t MaxPower(int8_t damage);
int16_t HullPercent(int8_t damage);

// Option values as the game may use them: a configuration file is read
// without range checks, so every use goes through these.
int PlayerCountInRange();  // 2..10
int TimeOfDayInRange();    // 0..4
int GravityInRange();      // 0..99

// Credits and earnings are 32 bits and wrap as such.
// Kept as it was: docs/quirks.md, "Numbers and wrap-around".
inline int32_t Add32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
// Pays player p: credits to spend and earnings of the game alike.
void Pay(uint8_t p, int32_t amount);
