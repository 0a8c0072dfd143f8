// The game's settings file as the window keeps it: GORVANTA.CFG beside the
// window's own window.ini, in the user's configuration folder, so a game
// started from a desktop menu does not write into the home directory.
#pragma once

#include <string>

namespace host {

// $XDG_CONFIG_HOME/gorvanta/GORVANTA.CFG (~/.config/gorvanta/GORVANTA.CFG
// without XDG_CONFIG_HOME); GORVANTA.CFG in the current directory when
// neither XDG_CONFIG_HOME nor HOME names a folder.
std::string GameSettingsPath();

}  // namespace host
