// What every program prints for --version: its name and release, and the
// versions of the recordings it reads and writes (a recording plays back only
// under the game logic it was made with).
#pragma once

#include <string>

#include "gorvanta_version.h"
#include "replay/codec.h"

inline std::string VersionText(const std::string& program) {
    return program + " " GORVANTA_VERSION "\n" + "recordings: format " + std::to_string(replay::kFormatVersion) +
           ", game logic " + std::to_string(replay::kLogicVersion) +
           "\n"
           "Copyright (C) 2026 the Gorvanta developers\n"
           "License GPL-3.0-or-later <https://www.gnu.org/licenses/gpl-3.0.html>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}
