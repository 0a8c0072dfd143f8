// The recording reader: any bytes through every check of ParseRecording,
// and a recording that passes them played back on the headless host, as
// `gorvanta-headless --replay` does, until it ends or diverges.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "game/startup.h"
#include "replay/codec.h"
#include "replay/player.h"

namespace {
struct Finished {};
constexpr int64_t kMaxVirtualMs = 10 * 60 * 1000;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    replay::Recording recording;
    std::string error;
    if (!replay::ParseRecording(bytes, recording, error)) {
        if (error.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    if (recording.header.heapSize > replay::kMaxHeapSize) std::abort();  // the reader refuses it
    auto h = fuzz::FreshGame();
    replay::Decoder decoder;
    decoder.Feed(recording.body);
    replay::Player player(decoder, nullptr, [](const replay::Outcome&) { throw Finished{}; });
    h->heapSize = recording.header.heapSize;
    ResetWholeGame(h->heapSize);
    h->maxVirtualMs = kMaxVirtualMs;
    h->stream = &player;
    try {
        GameMain();
    } catch (const Finished&) {
    } catch (const fuzz::Ended&) {
    } catch (const fuzz::OutOfInput&) {
    }
    h->stream = nullptr;
    host::Install(nullptr);
    return 0;
}
