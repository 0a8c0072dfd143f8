#include "window/settings_file.h"

#include "host/config_file.h"
#include "window/sdl_host.h"
#include "window/window_state.h"

namespace host {

std::string GameSettingsPath() {
    const std::string beside = WindowSettingsPath();
    const size_t slash = beside.find_last_of('/');
    if (slash == std::string::npos) return kConfigFileName;
    return beside.substr(0, slash + 1) + kConfigFileName;
}

// The same 17 bytes, read and saved by the same rules as anywhere else; only
// the folder is the window's (made on the first save).
int SdlHost::DoReadConfig(uint8_t* bytes, int max) { return ReadConfigFile(GameSettingsPath().c_str(), bytes, max); }

bool SdlHost::DoSaveConfig(const uint8_t* bytes, int size) {
    const std::string path = GameSettingsPath();
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && !MakeDirectories(path.substr(0, slash))) return false;
    return WriteConfigFile(path.c_str(), bytes, size);
}

}  // namespace host
