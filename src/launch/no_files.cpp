// Launch where the program has no files of its own (the browser page): a
// recording comes through the machine's hook, and a game is recorded into
// the machine's own sink. Leaving the file code out keeps the page small.
#include "launch/launch_internal.h"

namespace launch {

bool ReadRecordingInput(const std::string&, std::string&, std::string& why) {
    why = "this program reads no files";
    return false;
}

bool OpenRecordingFile(const std::string&, replay::Recording&, std::string& error) {
    error = "this program reads no files";
    return false;
}

bool FeedFromRecordingFile(replay::Decoder&) { return false; }

std::shared_ptr<replay::FileSink> RecordInto(const std::string&) { return nullptr; }

bool HasTerminal() { return false; }

}  // namespace launch
