// The standing of the game, and one tank's details.
#pragma once

#include <cstdint>
#include <string>

void Statistik(const std::string& title);
void InfoTank(uint8_t i);
