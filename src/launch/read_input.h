// The one way a program reads a script or a recording named on its command
// line: a regular file, or "-" for standard input (a pipe, say). Never a
// directory, a FIFO or a device: opening one does not wait for a writer,
// and the reason is given.
#pragma once

#include <cstddef>
#include <string>

namespace launch {

constexpr size_t kMaxScriptBytes = 256u << 20;
constexpr size_t kMaxRecordingBytes = 1u << 30;

// The whole of path ("-": standard input), at most max bytes; false with
// the reason ("it is a directory", "more than N bytes", the system's word).
bool ReadInput(const std::string& path, size_t max, std::string& bytes, std::string& why);

}  // namespace launch
