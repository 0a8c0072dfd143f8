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

