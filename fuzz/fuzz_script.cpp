// The script parser: any bytes. A refused script names its line and quotes
// little of it; a parsed one gives lines a host can play.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "headless/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<host::ScriptLine> lines;
    std::string error;
    if (!host::ParseScript(text, lines, error)) {
        // "line N: " and at most 80 quoted characters (each at most four
        // bytes, or an escape of four), never the whole of a long line.
        if (error.compare(0, 5, "line ") != 0 || error.size() > 512) std::abort();
        return 0;
    }
    int64_t waited = 0;
    for (const host::ScriptLine& l : lines) {
        if (l.lineNumber <= 0 || l.ms < 0) std::abort();
        if (l.kind == host::ScriptLine::Wait) waited += l.ms;
    }
    if (waited > host::kMaxScriptWaitMs) std::abort();
    return 0;
}
