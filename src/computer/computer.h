// The computer intelligences: choosing a target, aiming and firing.
#pragma once

#include <cstdint>

// Aims, fires one shot and charges the ammunition of computer player p.
void ComputerTurn(uint8_t p);

// Moves p's power to power and then p's angle to angle in view, step by step,
// on the barrel and the panel's fields.
void AnimateAim(uint8_t p, int8_t angle, uint16_t power);

// The methods, exposed for their numbers: they fill angle and power (before
// the cap) for shooter p and target t.
void LobAim(uint8_t p, uint8_t t, int8_t& angle, int32_t& power);
void StraightAim(uint8_t p, uint8_t t, int8_t& angle, int32_t& power);
void CeilingAim(uint8_t p, uint8_t t, int8_t& angle, int32_t& power);
