/*
 * Encodes and checks the relay's binary frames. A host's frames and the relay's notices to a host
 * carry a five-byte envelope: a kind byte, then the guest number in little-endian order. A guest's
 * messages travel bare. Each parser checks size first, then kind, then the enclosed message
 * through CheckMessage, which asks SentBy whether the first byte is a type that side may send. The
 * encoders build the same layouts the parsers read. Results and error lines go into outputs the
 * caller owns.
 */
#include "relay/frames.h"

namespace relay {

namespace {

// Appends v least significant byte first, so 0x01020304 becomes the bytes 04 03 02 01, the order
// Get32 reads back.
void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(static_cast<uint8_t>(v >> (8 * i))));
}

// Reads the four bytes at p as a little-endian number; callers read it only after a length check
// of at least kEnvelope bytes.
uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// A kind byte followed by four guest bytes is always kEnvelope (five) bytes, so a Send or Message
// payload starts at offset 5.
std::string Envelope(uint8_t kind, uint32_t guest) {
    std::string s(1, static_cast<char>(kind));
    Put32(s, guest);
    return s;
}

// Guest-only types, host-only types, and Bye from either side; a byte that names no listed type
// falls out of the switch and is refused.
bool SentBy(uint8_t type, net::From from) {
    using net::MessageType;
    switch (static_cast<MessageType>(type)) {
        case MessageType::Hello:
        case MessageType::Input:
        case MessageType::Report: return from == net::From::Guest;
        case MessageType::Welcome:
        case MessageType::Stream:
        case MessageType::Request:
        case MessageType::Status:
        case MessageType::Clock: return from == net::From::Host;
        case MessageType::Bye: return true;
    }
    return false;
}

}  // namespace

// A status value outside the enum falls through to the generic line after the switch.
const char* CloseText(CloseStatus status) {
    switch (status) {
        case CloseStatus::Normal: return "the connection ended";
        case CloseStatus::GoingAway: return "the relay is shutting down";
        case CloseStatus::RoomClosed: return "the room closed: its host left";
        case CloseStatus::CodeInUse: return "the code is in use";
        case CloseStatus::NoRoom: return "no room has this code";
        case CloseStatus::RoomFull: return "the room is full";
        case CloseStatus::RelayFull: return "the relay has no room for another game";
        case CloseStatus::BadFrame: return "a message the relay does not pass on";
        case CloseStatus::Flood: return "too many messages";
        case CloseStatus::DroppedByHost: return "the host ended this connection";
        case CloseStatus::TooSlow: return "the connection fell too far behind";
        case CloseStatus::BadPath: return "no room at this address";
        case CloseStatus::NoProtocol: return "not a game's connection";
    }
    return "the connection ended";
}

// The checks run in this order, so data[0] is read only after the size is known to be at least 1
// and at most max.
std::string CheckMessage(const uint8_t* data, size_t size, net::From from, size_t max) {
    if (size == 0) return "an empty message";
    if (size > max) return "a message of " + std::to_string(size) + " bytes, over " + std::to_string(max);
    if (!SentBy(data[0], from))
        return "a message of type " + std::to_string(data[0]) + ", which a " +
               (from == net::From::Guest ? "guest" : "host") + " does not send";
    return std::string();
}

// The guest number is read for every kind once the length check has passed. A Send's message is
// not copied: out.message points at data + 5 and is valid only while data is, so a 9-byte Send
// frame yields a 4-byte message.
bool ParseHostFrame(const uint8_t* data, size_t size, HostFrame& out, std::string& error) {
    if (size < kEnvelope) {
        error = "a frame of " + std::to_string(size) + " bytes, shorter than its envelope";
        return false;
    }
    out.guest = Get32(data + 1);
    switch (data[0]) {
        case static_cast<uint8_t>(Command::Send):
            out.kind = Command::Send;
            out.message = data + kEnvelope;
            out.size = size - kEnvelope;
            error = CheckMessage(out.message, out.size, net::From::Host, net::kMaxHostMessage);
            return error.empty();
        case static_cast<uint8_t>(Command::Drop):
            out.kind = Command::Drop;
            out.message = nullptr;
            out.size = 0;
            // A Drop must be exactly the envelope; any trailing byte makes it fail.
            if (size == kEnvelope) return true;
            error = "a drop frame with " + std::to_string(size - kEnvelope) + " bytes too many";
            return false;
        default: error = "a frame of unknown kind " + std::to_string(data[0]); return false;
    }
}

// Opened is the only notice without an envelope: exactly two bytes, the kind and a nonzero guest
// count. Every other kind needs the five-byte envelope. out.message is cleared first, so a Joined
// or Left does not keep an earlier message.
bool ParseNotice(const uint8_t* data, size_t size, NoticeFrame& out, std::string& error) {
    if (size == 0) {
        error = "an empty frame";
        return false;
    }
    out.message.clear();
    if (data[0] == static_cast<uint8_t>(Notice::Opened)) {
        if (size != 2 || data[1] == 0) {
            error = "a malformed room-opened frame";
            return false;
        }
        out.kind = Notice::Opened;
        out.guest = 0;
        out.maxGuests = data[1];
        return true;
    }
    if (size < kEnvelope) {
        error = "a frame of " + std::to_string(size) + " bytes, shorter than its envelope";
        return false;
    }
    out.guest = Get32(data + 1);
    switch (data[0]) {
        case static_cast<uint8_t>(Notice::Joined):
        case static_cast<uint8_t>(Notice::Left):
            out.kind = static_cast<Notice>(data[0]);
            if (size == kEnvelope) return true;
            error = "a join or leave frame with " + std::to_string(size - kEnvelope) + " bytes too many";
            return false;
        // Unlike a host's Send, the guest message is copied into out.message, after being checked
        // as a guest's message against net::kMaxGuestMessage.
        case static_cast<uint8_t>(Notice::Message):
            out.kind = Notice::Message;
            error = CheckMessage(data + kEnvelope, size - kEnvelope, net::From::Guest, net::kMaxGuestMessage);
            if (!error.empty()) return false;
            out.message.assign(reinterpret_cast<const char*>(data + kEnvelope), size - kEnvelope);
            return true;
        default: error = "a frame of unknown kind " + std::to_string(data[0]); return false;
    }
}

// Two bytes, kind 0 and the count, the layout ParseNotice accepts; a count of 0 is encoded but
// refused there.
std::string EncodeOpened(uint8_t maxGuests) {
    std::string s(1, static_cast<char>(Notice::Opened));
    s.push_back(static_cast<char>(maxGuests));
    return s;
}

std::string EncodeJoined(uint32_t guest) { return Envelope(static_cast<uint8_t>(Notice::Joined), guest); }

std::string EncodeMessage(uint32_t guest, const uint8_t* message, size_t size) {
    std::string s = Envelope(static_cast<uint8_t>(Notice::Message), guest);
    s.append(reinterpret_cast<const char*>(message), size);
    return s;
}

std::string EncodeLeft(uint32_t guest) { return Envelope(static_cast<uint8_t>(Notice::Left), guest); }

// The message is appended as it is; checking it is left to ParseHostFrame.
std::string EncodeSend(uint32_t guest, const std::string& message) {
    return Envelope(static_cast<uint8_t>(Command::Send), guest) + message;
}

std::string EncodeDrop(uint32_t guest) { return Envelope(static_cast<uint8_t>(Command::Drop), guest); }

// Each byte outside 0x20..0x7e, and the backslash itself, becomes \xNN in lowercase hex. For
// example, byte 0x0a becomes \x0a. Because of this, any backslash in the output always begins an
// escape.
std::string Escape(const char* data, size_t size) {
    static const char hex[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            s.push_back(static_cast<char>(c));
        } else {
            s += "\\x";
            s.push_back(hex[c >> 4]);
            s.push_back(hex[c & 15]);
        }
    }
    return s;
}

}  // namespace relay
