// Where the window keeps its recordings of every game, and how many.
#pragma once

#include <ctime>
#include <string>

namespace host {

// $XDG_DATA_HOME/gorvanta/recordings (or ~/.local/share/gorvanta/recordings);
// "" when neither variable says where.
std::string RecordingsDir();

// Recordings the window keeps; older ones of its own naming go.
constexpr int kKeptRecordings = 50;

// "gorvanta-YYYYMMDD-HHMMSS" and extension for local time t; "-2", "-3",
// ... before the extension when dir holds that name already.
std::string StampedName(const std::string& dir, const std::string& extension, std::time_t t);
inline std::string NewRecordingName(const std::string& dir, std::time_t t) { return StampedName(dir, ".gvr", t); }

// Whether name is one the window gives its recordings.
bool IsRecordingName(const std::string& name);

// Removes the oldest recordings named as the window names them until at
// most keep remain; other files stay. Returns how many went.
int PruneRecordings(const std::string& dir, int keep);

}  // namespace host
