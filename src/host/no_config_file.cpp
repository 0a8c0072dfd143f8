// The settings file where the machine has no files of its own (the browser
// page keeps GORVANTA.CFG in its storage, through its host's own
// DoReadConfig and DoSaveConfig): the default machine's reads find none and
// its writes fail. Leaving the file code out keeps the page small.
#include "host/config_file.h"

namespace host {

int ReadConfigFile(const char*, uint8_t*, int) { return -1; }

bool WriteConfigFile(const char*, const uint8_t*, int) { return false; }

}  // namespace host
