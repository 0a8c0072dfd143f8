// Dumps of the headless host: the frame buffer, the colour table, the
// picture as shown and the game state, written side by side.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "host/host.h"

namespace host {

// The game state with the host's virtual time, as NAME.json holds it.
nlohmann::ordered_json GameStateJson(int64_t virtualMs, uint64_t retraces);

// Writes dir/name.scr, .pal, .png and .json. On failure returns false with
// error naming the file.
bool WriteDump(const Host& h, const std::string& dir, const std::string& name, int64_t virtualMs, uint64_t retraces,
               std::string& error);

}  // namespace host
