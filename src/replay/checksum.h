#pragma once

#include <cstdint>

#include "host/host.h"

namespace replay {

// A checksum of everything a dump shows of a run: the screen, the colour
// table, the settings, the players, the round and the generator's seed. The
// host's own clock is left out, so a window and the headless runner agree.
uint32_t StateChecksum(const host::Host& h);

}  // namespace replay
