// The files Launch reads and writes itself: the recording played, read from
// standard input whole or from its file as it plays, and the file a game is
// recorded into. The page has no files (launch/no_files.cpp): its
// recordings come and go through its hooks.
#include <memory>
#include <string>

#include "launch/launch_internal.h"
#include "launch/read_input.h"
#include "replay/recorder.h"
#include "replay/recording_file.h"

namespace launch {

namespace {
replay::RecordingFile g_file;
}  // namespace

bool ReadRecordingInput(const std::string& path, std::string& bytes, std::string& why) {
    return ReadInput(path, kMaxRecordingBytes, bytes, why);
}

bool OpenRecordingFile(const std::string& path, replay::Recording& info, std::string& error) {
    if (!g_file.Open(path, error)) return false;
    info = g_file.Info();
    return true;
}

bool FeedFromRecordingFile(replay::Decoder& decoder) { return g_file.FeedNext(decoder); }

std::shared_ptr<replay::FileSink> RecordInto(const std::string& path) {
    return std::make_shared<replay::FileSink>(path);
}

bool HasTerminal() { return true; }

}  // namespace launch
