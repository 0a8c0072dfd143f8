// The settings file on disk.
#pragma once

#include <cstdint>

namespace host {

constexpr const char* kConfigFileName = "GORVANTA.CFG";

// Reads up to max bytes of the file; -1 when there is no regular file to
// read (missing, a directory, a FIFO, a device: nothing that could block).
int ReadConfigFile(const char* path, uint8_t* bytes, int max);

// Writes the file whole or not at all, as host/safe_file.h writes every
// file: safe against a second game saving in the same directory, a kill at
// any moment, links and FIFOs. False on any failure, the old file untouched.
bool WriteConfigFile(const char* path, const uint8_t* bytes, int size);

}  // namespace host
