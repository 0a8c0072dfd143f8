#pragma once

#include <cstdint>

// What the main menu was left for; the values are its buttons' zone ids.
enum class MenuChoice : uint8_t { StartGame = 7, ExitToDos = 8 };

MenuChoice MainMenu();
