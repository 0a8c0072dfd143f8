// The settings file on disk.
#pragma once

#include <cstdint>

namespace host {

constexpr const char* kConfigFileName = "GORVANTA.CFG";

// Reads up to max bytes of the file; -1 when there is no regular file to
// read (missing, a directory, a FIFO, a device: nothing that could block).
int ReadConfigFile(const char* path, uint8_t* bytes, int max);

// Writes the file whole or not at all, safe against a second game saving in
// the same directory and against a kill at any moment: a fresh temporary file
// (NAME.tmp.XXXXXX) beside the file is written, synced and renamed over it,
// then the directory is synced. A symbolic link stays and the file it leads
// to is replaced, beside itself. The new file keeps the old one's
// permissions. Temporary files left by a killed save are removed. False on
// any failure (a file this user may not write, one that is not a regular
// file), the old file untouched.
bool WriteConfigFile(const char* path, const uint8_t* bytes, int size);

}  // namespace host
