// The standing of the game, and one tank's details.
#pragma once

#include <cstdint>
#include <string>

// The one button of both dialogs, in the zone table.
enum StatisticsZone : uint8_t { kStatisticsOkay = 255 };

void Statistik(const std::string& title);
void InfoTank(uint8_t i);
