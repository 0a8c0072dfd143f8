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

// The n-th name to try for a file made at local time t:
// "gorvanta-YYYYMMDD-HHMMSS" and extension for n = 1, with "-2" ... "-999"
// before the extension after it; "" beyond. The first of them nothing has
// is taken (host/safe_file.h's CreateNewFile), so that two windows started
// in the same second get two files.
std::string StampedName(const std::string& extension, std::time_t t, int n);

// Whether name is one the window gives its recordings: its exact pattern,
// with a date and time that can be.
bool IsRecordingName(const std::string& name);

// Removes the oldest recordings named as the window names them, oldest by
// the files' own time (a change of time zone changes the names, not the
// order), until at most keep remain, and never the newest one. Empty
// recordings (the window's own name, nothing in them) go first and count
// for nothing; so do the temporary files of a recording's start that a
// killed window left. Links, folders and every other name stay. Returns how
// many went.
int PruneRecordings(const std::string& dir, int keep);

}  // namespace host
