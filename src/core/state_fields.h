// Every field of the game state, once: the fields a recording's checksum
// takes, a dump shows and a fresh start puts back, in that order. A new
// field of the state goes here, and so into all of them (and into the
// tests that look at what the game keeps).
//
// A visitor V has:
//   void Field(const char* name, T& value)          an integer
//   void Field(const char* name, T (&values)[N])    a row of integers
//   void Field(const char* name, PString<N>& text)  a name
//   void Open(const char* name) / void Close()      a record (name: nullptr
//                                                   for a record of a table)
//   void OpenTable(const char* name) / void CloseTable()  a table of records
#pragma once

#include "core/random.h"
#include "core/state.h"

template <typename V>
void VisitOptions(GameOptionsBlock& o, V& v) {
    v.Field("TimeOfDay", o.TimeOfDay);
    v.Field("SlopeFactor", o.SlopeFactor);
    v.Field("UpperBorder", o.UpperBorder);
    v.Field("LowerBorder", o.LowerBorder);
    v.Field("PlayerCount", o.PlayerCount);
    v.Field("RoundCount", o.RoundCount);
    v.Field("Gravity", o.Gravity);
    v.Field("CrumblePercent", o.CrumblePercent);
    v.Field("ReboundPercent", o.ReboundPercent);
    v.Field("MaximalWind", o.MaximalWind);
    v.Field("Speed", o.Speed);
    v.Field("Sound", o.Sound);
}

// A player's slot; its tank image is no part of the state (start-up makes
// it, and a fresh start keeps it).
template <typename V>
void VisitPlayer(PlayerRecord& p, V& v) {
    v.Field("Name", p.Name);
    v.Field("Kind", p.Kind);
    v.Field("Weapon", p.Weapon);
    v.Field("Ammo", p.Ammo);
    v.Field("Power", p.Power);
    v.Field("TankX", p.TankX);
    v.Field("TankY", p.TankY);
    v.Field("Angle", p.Angle);
    v.Field("DrawnAngle", p.DrawnAngle);
    v.Field("Credits", p.Credits);
    v.Field("Earnings", p.Earnings);
    v.Field("Damage", p.Damage);
    v.Field("Shield", p.Shield);
    v.Field("Destroyed", p.Destroyed);
}

template <typename V>
void VisitAim(AimMemoryEntry& a, V& v) {
    v.Field("AimTarget", a.AimTarget);
    v.Field("LastImpactX", a.LastImpactX);
    v.Field("EffectiveKind", a.EffectiveKind);
}

template <typename V>
void VisitGameState(V& v) {
    v.Open("GameOptions");
    VisitOptions(GameOptions, v);
    v.Close();
    v.OpenTable("Players");
    for (PlayerRecord& p : PlayerTable) {
        v.Open(nullptr);
        VisitPlayer(p, v);
        v.Close();
    }
    v.CloseTable();
    v.Field("Wind", Wind);
    v.Field("ReboundRound", ReboundRound);
    v.Field("DestroyedCount", DestroyedCount);
    v.Field("CurrentPlayer", CurrentPlayer);
    v.Field("RoundIndex", RoundIndex);
    v.Field("TurnOrder", TurnOrder);
    v.OpenTable("AimMemory");
    for (AimMemoryEntry& a : AimMemory) {
        v.Open(nullptr);
        VisitAim(a, v);
        v.Close();
    }
    v.CloseTable();
    v.Field("TransferAmount", TransferAmount);
    v.Field("TransferRecipient", TransferRecipient);
    v.Field("RandomSeed", RandomSeed);
}
