// One network message from either side: any bytes. A refused message says
// why in one line; an accepted one holds no more slots or events than a
// message may, and encodes to bytes that parse back to a message encoding to
// the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/protocol.h"

namespace {

std::string Encode(const net::Message& m) {
    switch (m.type) {
        case net::MessageType::Hello: return net::EncodeHello(m.slots, m.formatVersion, m.logicVersion, m.netVersion);
        case net::MessageType::Welcome: return net::EncodeWelcome(m.stepByStep, m.slotMask, m.history);
        case net::MessageType::Stream: return net::EncodeStream(m.bytes);
        case net::MessageType::Input: return net::EncodeInput(m.slot, m.position, m.events);
        case net::MessageType::Request: return net::EncodeRequest(m.sequence, m.answers, m.reading);
        case net::MessageType::Report: return net::EncodeReport(m.sequence, m.slot, m.events);
        case net::MessageType::Bye: return net::EncodeBye(m.code, m.exitCode, m.text);
        case net::MessageType::Status: return net::EncodeStatus(m.paused, m.guestSlots);
        case net::MessageType::Clock: return net::EncodeClock(m.clockAnswers, m.passes, m.gameUs);
    }
    return std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (net::From from : {net::From::Guest, net::From::Host}) {
        net::Message m;
        std::string error;
        if (!net::ParseMessage(data, size, from, m, error)) {
            if (error.empty() || error.find('\n') != std::string::npos) std::abort();
            continue;
        }
        if (from == net::From::Guest && size > net::kMaxGuestMessage) std::abort();
        if (m.slots.size() > net::kMaxSlot || m.events.size() > net::kMaxEvents) std::abort();
        // The encoding is a message of the same kind that encodes to itself.
        const std::string encoded = Encode(m);
        net::Message again;
        if (!net::ParseMessage(reinterpret_cast<const uint8_t*>(encoded.data()), encoded.size(), from, again, error))
            std::abort();
        if (Encode(again) != encoded) std::abort();
    }
    return 0;
}
