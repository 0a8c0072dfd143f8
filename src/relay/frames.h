// What travels between a relay and its clients (docs/relay.md). A guest's
// WebSocket messages are the game's own wire messages (docs/network.md),
// unchanged. A host speaks to many guests over one connection, so its
// messages carry a small envelope: a kind byte and the guest's number.
// Everything here is a pure function of bytes: the relay and the clients
// check every frame with it before anything else looks at it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "net/protocol.h"

namespace relay {

// The WebSocket subprotocols: how a connection says which side it is.
constexpr char kHostProtocol[] = "gorvanta-host";
constexpr char kGuestProtocol[] = "gorvanta-guest";
// The path of a room: /room/CODE (after the relay URL's own path, if any).
constexpr char kRoomPath[] = "/room/";

// Relay -> host.
enum class Notice : uint8_t {
    Opened = 0,   // the room is open: max guests u8
    Joined = 1,   // a guest connected: guest u32
    Message = 2,  // guest u32, then the guest's message
    Left = 3,     // the guest's connection ended: guest u32
};
// Host -> relay.
enum class Command : uint8_t {
    Send = 1,  // guest u32, then a message for that guest
    Drop = 2,  // guest u32: end that guest's connection once what was sent to it is out
};
constexpr size_t kEnvelope = 5;  // kind and guest number
constexpr size_t kMaxHostFrame = kEnvelope + net::kMaxHostMessage;
constexpr size_t kMaxNotice = kEnvelope + net::kMaxGuestMessage;

// The close statuses the relay ends a connection with; the reason text
// that goes with each is CloseText's.
enum class CloseStatus : uint16_t {
    Normal = 1000,
    GoingAway = 1001,      // the relay stops
    RoomClosed = 4000,     // a guest's room closed: its host left
    CodeInUse = 4001,      // a host's code names an open room: draw another
    NoRoom = 4002,         // a guest's code names no open room
    RoomFull = 4003,       // the room has its most guests
    RelayFull = 4004,      // the relay has its most rooms
    BadFrame = 4005,       // too large, not binary, of a kind this side does not send
    Flood = 4006,          // more messages than the limit allows
    DroppedByHost = 4007,  // the host ended this guest's connection
    TooSlow = 4008,        // the connection did not take what was sent to it
    BadPath = 4009,        // not /room/CODE with a valid code
    NoProtocol = 4010,     // named neither subprotocol
};
// "the room's host left", ...: a line for people.
const char* CloseText(CloseStatus status);

// Checks one message of the given side, as the relay passes it on: 1..max
// bytes, its type one that side sends. Empty when fine, else why not.
std::string CheckMessage(const uint8_t* data, size_t size, net::From from, size_t max);

// A host's frame, checked: kind, guest and (Send) a host message.
struct HostFrame {
    Command kind = Command::Send;
    uint32_t guest = 0;
    const uint8_t* message = nullptr;  // Send: points into the frame
    size_t size = 0;
};
bool ParseHostFrame(const uint8_t* data, size_t size, HostFrame& out, std::string& error);

// A relay's frame to a host, checked: kind, guest and (Message) a guest
// message of at most net::kMaxGuestMessage bytes.
struct NoticeFrame {
    Notice kind = Notice::Opened;
    uint32_t guest = 0;
    uint8_t maxGuests = 0;  // Opened
    std::string message;    // Message
};
bool ParseNotice(const uint8_t* data, size_t size, NoticeFrame& out, std::string& error);

std::string EncodeOpened(uint8_t maxGuests);
std::string EncodeJoined(uint32_t guest);
std::string EncodeMessage(uint32_t guest, const uint8_t* message, size_t size);
std::string EncodeLeft(uint32_t guest);
std::string EncodeSend(uint32_t guest, const std::string& message);
std::string EncodeDrop(uint32_t guest);

// Bytes made safe for a log line: printable ASCII stays (but the
// backslash), everything else becomes \xNN.
std::string Escape(const char* data, size_t size);
inline std::string Escape(const std::string& s) { return Escape(s.data(), s.size()); }

}  // namespace relay
