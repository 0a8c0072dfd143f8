// The computer intelligences: choosing a target, aiming and firing.
#pragma once

#include <cstdint>

void ComputerTurn(uint8_t p);
