// The messages a network game's machines exchange (docs/network.md). Every
// message is one ENet packet on one reliable, ordered channel: a type byte,
// then fixed fields in little-endian order. ParseMessage checks a message's
// size, type and every field's range before anything of it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"

namespace net {

constexpr uint8_t kNetVersion = 2;
constexpr uint16_t kDefaultPort = 7170;
constexpr int kMaxGuests = 9;
constexpr int kMaxSlot = 10;  // players are numbered 1..10 as in the player setup
// The slots guests may claim unless the host says otherwise: all but the
// first, which is the host's own.
constexpr uint16_t kDefaultGuestSlots = 0x7FC;
constexpr int kMaxEvents = 32;  // input events in one message
constexpr size_t kMaxGuestMessage = 256;
constexpr size_t kMaxStreamPiece = 32768;
constexpr size_t kMaxHostMessage = kMaxStreamPiece + 1;
constexpr size_t kMaxText = 200;
// A mouse event's position: the driver's range in the game's mode.
constexpr int16_t kMaxMouseX = 639;
constexpr int16_t kMaxMouseY = 199;
extern const char kMagic[4];  // "GVNT"

enum class MessageType : uint8_t {
    Hello = 1,    // guest -> host: versions and the claimed slots
    Welcome = 2,  // host -> guest: the claim is granted
    Stream = 3,   // host -> guest: the next bytes of the answer stream
    Input = 4,    // guest -> host: keys and mouse, as they happen
    Request = 5,  // host -> guest: input is wanted now (a step-by-step game)
    Report = 6,   // guest -> host: the input for one request
    Bye = 7,      // either way: the connection ends, and why
    Status = 8,   // host -> guest: the host's game is paused or not; who holds which slot
    Clock = 9,    // host -> guest: how far the host's game has come, in its own time
};

// Who sends a message: a machine accepts only its peer's kinds.
enum class From : uint8_t { Guest, Host };

struct InputEvent {
    enum Kind : uint8_t { Key = 1, Mouse = 2 };
    Kind kind = Key;
    host::BiosKey key;
    int16_t x = 0, y = 0;
    uint8_t buttons = 0;
};

enum class ByeCode : uint8_t {
    Left = 0,     // the sender leaves
    Ended = 1,    // the host's game ended; exitCode is its exit code
    Dropped = 2,  // the sender drops the other for a fault (text says which)
};

struct Message {
    MessageType type = MessageType::Hello;
    // Hello
    uint8_t netVersion = kNetVersion;
    uint16_t formatVersion = 0;
    uint16_t logicVersion = 0;
    std::vector<uint8_t> slots;  // Hello: claimed, 1..10, distinct
    // Welcome
    bool stepByStep = false;
    uint16_t slotMask = 0;  // bit n: slot n held
    uint32_t history = 0;   // bytes of the stream so far: a late guest catches up on them
    // Stream
    std::string bytes;
    // Input, Report
    uint8_t slot = 0;
    uint64_t position = 0;  // Input: answers the guest had played when the input came
    std::vector<InputEvent> events;
    // Request, Report
    uint32_t sequence = 0;
    uint64_t answers = 0;  // Request: answers streamed before it
    bool reading = false;  // Request: the game waits for a key
    // Status
    bool paused = false;      // the host's game stands (its Pause or key help)
    uint16_t guestSlots = 0;  // bit n: a connected guest holds slot n
    // Clock: everything recorded up to this many passes after this many
    // answers has been sent; microseconds of the game's own time (its
    // waits) so far
    uint64_t clockAnswers = 0;
    uint32_t passes = 0;
    uint64_t gameUs = 0;
    // Bye
    ByeCode code = ByeCode::Left;
    uint8_t exitCode = 0;
    std::string text;
};

// Parses one whole message from a machine of kind `from`. False, with one
// line in error, for anything that is not a well-formed message of that
// machine: wrong size, unknown type, a field out of range.
bool ParseMessage(const uint8_t* data, size_t size, From from, Message& out, std::string& error);

std::string EncodeHello(const std::vector<uint8_t>& slots, uint16_t formatVersion, uint16_t logicVersion,
                        uint8_t netVersion = kNetVersion);
std::string EncodeWelcome(bool stepByStep, uint16_t slotMask, uint32_t history);
std::string EncodeStream(const std::string& bytes);
std::string EncodeInput(uint8_t slot, uint64_t position, const std::vector<InputEvent>& events);
std::string EncodeRequest(uint32_t sequence, uint64_t answers, bool reading);
std::string EncodeReport(uint32_t sequence, uint8_t slot, const std::vector<InputEvent>& events);
std::string EncodeBye(ByeCode code, uint8_t exitCode, const std::string& text);
std::string EncodeStatus(bool paused, uint16_t guestSlots);
std::string EncodeClock(uint64_t answers, uint32_t passes, uint64_t gameUs);

// "2, 3" for a slot mask.
std::string SlotList(uint16_t slotMask);
// Parses "2,3" into distinct slots 1..10; false with error otherwise.
bool ParseSlotList(const std::string& text, std::vector<uint8_t>& slots, std::string& error);
// Text from the network made safe to show: printable ASCII only, at most
// kMaxText characters.
std::string Printable(const std::string& text);

}  // namespace net
