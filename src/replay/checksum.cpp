#include "replay/checksum.h"

#include <string>

#include "core/bytes.h"
#include "core/random.h"
#include "core/state.h"
#include "replay/codec.h"

namespace replay {

using bytes::Put;

uint32_t StateChecksum(const host::Host& h) {
    uint32_t sum = Fnv1a(h.vram, host::kVramSize);
    sum = Fnv1a(h.colourTable, host::kPaletteBytes, sum);
    std::string s;
    s.append(reinterpret_cast<const char*>(&GameOptions), sizeof GameOptions);
    for (const PlayerRecord& p : PlayerTable) {
        const uint8_t length = p.Name.Length < sizeof p.Name.Chars ? p.Name.Length : sizeof p.Name.Chars;
        Put(s, length);
        s.append(p.Name.Chars, length);
        Put(s, p.Kind);
        Put(s, p.Weapon);
        for (int32_t a : p.Ammo) Put(s, a);
        Put(s, p.Power);
        Put(s, p.TankX);
        Put(s, p.TankY);
        Put(s, p.Angle);
        Put(s, p.DrawnAngle);
        Put(s, p.Credits);
        Put(s, p.Earnings);
        Put(s, p.Damage);
        Put(s, p.Shield);
        Put(s, p.Destroyed);
    }
    Put(s, Wind);
    Put(s, ReboundRound);
    Put(s, DestroyedCount);
    Put(s, CurrentPlayer);
    Put(s, RoundIndex);
    for (uint8_t t : TurnOrder) Put(s, t);
    for (const AimMemoryEntry& a : AimMemory) {
        Put(s, a.AimTarget);
        Put(s, a.LastImpactX);
        Put(s, a.EffectiveKind);
    }
    Put(s, TransferAmount);
    Put(s, TransferRecipient);
    Put(s, RandomSeed);
    return Fnv1a(s.data(), s.size(), sum);
}

}  // namespace replay
