// The settings file on disk.
#pragma once

#include <cstdint>

namespace host {

constexpr const char* kConfigFileName = "GORVANTA.CFG";

// Reads up to max bytes of the file; -1 when it cannot be read.
int ReadConfigFile(const char* path, uint8_t* bytes, int max);

// Writes the file whole or not at all: a temporary file in the same directory
// is renamed over the old one once complete. False on any failure, the old
// file untouched.
bool WriteConfigFile(const char* path, const uint8_t* bytes, int size);

}  // namespace host
