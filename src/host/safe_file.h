// How every file the programs write reaches the disk: the settings file,
// recordings, window.ini, screenshots, dumps, sound logs. One rule for all:
// - the bytes go to a fresh temporary file beside the file, created
//   exclusively (never through an existing name or a symbolic link) under
//   an unguessable name, NAME.tmp. and 16 hexadecimal digits; it is
//   written, synced and renamed to NAME, and the directory is synced;
// - a symbolic link at NAME stays: the file at the end of its chain is
//   replaced, beside itself (a link that leads nowhere gets its file);
// - a directory, a FIFO, a device or a socket at NAME (or at the end of its
//   links) is refused with the reason, never opened, never waited on;
// - a replaced file keeps its permissions; a new one gets those of the umask;
// - a temporary file left by a killed writer is removed by the next write
//   of the same NAME, recognised by exactly that name, by being a regular
//   file of this user's and by no writer holding its lock.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace host {

// Writes bytes as path's whole new content; false with the reason (one
// line, no file name), the old file untouched. bulk: one of the thousands
// of files a run writes and can write again (its dumps): without the disk
// syncs (a kill still leaves the old file or the new one, a power cut may
// not), and its folder looked through for leftovers once a run.
bool WriteFileWhole(const std::string& path, const void* bytes, size_t size, std::string& why, bool bulk = false);

// A file written as it goes (a recording, a sound log): created as above
// with first as its beginning, then handed back open (the descriptor) for
// more, under its final name. -1 with the reason when it cannot be.
int CreateFileToExtend(const std::string& path, const std::string& first, std::string& why);

// A file under a new name, never replacing anything: names(1), names(2),
// ... are tried in turn (a name that comes back empty ends the search) and
// the first one nothing has is taken, atomically against another program
// taking it at the same moment. The descriptor is open for more, name
// says which one it is; -1 with the reason when none could be made.
int CreateNewFile(const std::string& dir, const std::function<std::string(int)>& names, const std::string& first,
                  std::string& name, std::string& why);

// Whether name is one of the temporary names of a write of final.
bool IsTemporaryNameOf(const std::string& name, const std::string& final);

// Removes what killed writers of dir/final left behind (see above).
void RemoveLeftovers(const std::string& dir, const std::string& final);

// Opens a regular file for reading, never waiting (a FIFO, a device or a
// directory is refused with the reason); -1 with the reason otherwise.
int OpenRegularFile(const std::string& path, std::string& why);

// Whole writes; false on any error (errno says which).
bool WriteAllTo(int fd, const void* bytes, size_t size);
bool WriteAllAt(int fd, const void* bytes, size_t size, long long offset);

}  // namespace host
