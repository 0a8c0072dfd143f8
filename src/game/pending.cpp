// Stand-ins for the pieces of the game that are not built yet. Each goes away
// when its real version lands.
#include "battlefield/sky.h"
#include "battlefield/tanks.h"
#include "battlefield/terrain.h"
#include "game/control_panel.h"
#include "game/round.h"
#include "host/host.h"


#include "ballistics/ballistics.h"
#include "computer/computer.h"
#include "shop/statistics.h"

void FireShot(uint8_t) {}
void Impact(int16_t, int16_t, int8_t, double) {}
void HitTank(uint8_t) {}
void ShowCredits() {}
void Crumble() {}
void DropTanks() {}
void EraseTank(uint8_t) {}
