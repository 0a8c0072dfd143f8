#pragma once

#include <cstdint>

#include "game/state.h"

// Draws the whole panel and registers its buttons; once, at start-up.
void DrawControlPanel();
