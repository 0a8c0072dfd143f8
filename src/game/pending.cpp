// Stand-ins for the pieces of the game that are not built yet. Each goes away
// when its real version lands.
#include "battlefield/sky.h"
#include "battlefield/tanks.h"
#include "battlefield/terrain.h"
#include "game/control_panel.h"
#include "game/main_menu.h"
#include "game/round.h"
#include "host/host.h"

Palette GamePalette{};
void ResetGamePalette() {}
void DrawSky() {}
void UpdateTankColours() {}
void GenerateTerrain() {}
void PlaceTanks() {}
void DrawTank(uint8_t) {}
void ResetPlayersForGame() {}
void PlayGame() {}
void DrawControlPanel() {}

uint8_t MainMenu() {
    // Until the menu exists: wait for a key, then leave.
    host::Current().IdlePoint();
    host::Current().ReadKey();
    return 8;
}
