/*
 * Parses and builds the wire messages. Each Encode function writes a type byte and then its fields
 * in a fixed order with the bytes::Put helpers, and ParseMessage reads them back in that order
 * with a Reader. Before filling a fresh Message it checks the total size, which types the sending
 * side may use, and every field's range. Input and Report share one event layout, written by
 * PutEvents and read by ParseEvents. Goodbye text goes through Printable before encoding, so what
 * EncodeBye builds passes the parser's printable-only and length checks.
 */
#include "net/protocol.h"

#include <cstring>

#include "core/bytes.h"

namespace net {

// EncodeHello writes these four bytes right after the type byte, and ParseMessage rejects a hello
// whose bytes there differ.
const char kMagic[4] = {'G', 'V', 'N', 'T'};

namespace {

// Sizes include the kind byte; ParseEvents has already read it, so it asks Has for one byte less.
constexpr size_t kKeyEventSize = 5;    // kind, ascii, scan, flags17, flags18
constexpr size_t kMouseEventSize = 6;  // kind, x (2), y (2), buttons
// Three button bits, so any value up to 7 is accepted.
constexpr uint8_t kMaxButtons = 7;

using bytes::Put16;
using bytes::Put32;
using bytes::Put64;
using bytes::Put8;

// Reads fields from a message; the parser asks Has(n) before it reads.
using bytes::Reader;

// Always returns false, so a check can fill error and fail in one return statement.
bool Bad(std::string& error, const std::string& what) {
    error = what;
    return false;
}

// Used where a message's size is fully known; the error names the message, the size it got and the
// size it wanted.
bool SizeIs(size_t size, size_t want, const char* what, std::string& error) {
    if (size == want) return true;
    return Bad(error, std::string(what) + " of " + std::to_string(size) + " bytes, not " + std::to_string(want));
}

bool SlotInRange(int slot, std::string& error) {
    if (slot >= 1 && slot <= kMaxSlot) return true;
    return Bad(error, "slot " + std::to_string(slot) + " is out of range 1.." + std::to_string(kMaxSlot));
}

// count events from r, which must hold exactly them.
bool ParseEvents(Reader& r, int count, std::vector<InputEvent>& events, std::string& error) {
    // Cleared first, so a failed parse leaves no events behind from an earlier message.
    events.clear();
    for (int i = 0; i < count; ++i) {
        if (!r.Has(1)) return Bad(error, "input cut short");
        InputEvent e;
        const uint8_t kind = r.U8();
        if (kind == InputEvent::Key) {
            if (!r.Has(kKeyEventSize - 1)) return Bad(error, "input cut short");
            e.kind = InputEvent::Key;
            e.key.ascii = r.U8();
            e.key.scan = r.U8();
            e.key.flags17 = r.U8();
            e.key.flags18 = r.U8();
        } else if (kind == InputEvent::Mouse) {
            if (!r.Has(kMouseEventSize - 1)) return Bad(error, "input cut short");
            e.kind = InputEvent::Mouse;
            // Read as unsigned, then cast, so a value of 0x8000 or above turns negative and fails
            // the range check below.
            e.x = static_cast<int16_t>(r.U16());
            e.y = static_cast<int16_t>(r.U16());
            e.buttons = r.U8();
            if (e.x < 0 || e.x > kMaxMouseX || e.y < 0 || e.y > kMaxMouseY)
                return Bad(error,
                           "mouse position " + std::to_string(e.x) + "," + std::to_string(e.y) + " is off the screen");
            if (e.buttons > kMaxButtons) return Bad(error, "mouse buttons out of range");
        } else {
            return Bad(error, "unknown input event kind " + std::to_string(kind));
        }
        events.push_back(e);
    }
    // Trailing bytes are refused: a count of 2 key events needs exactly 10 bytes after the header.
    if (r.Left() != 0) return Bad(error, std::to_string(r.Left()) + " bytes after the input events");
    return true;
}

// Any kind other than Key is written in the mouse layout.
void PutEvents(std::string& s, const std::vector<InputEvent>& events) {
    for (const InputEvent& e : events) {
        Put8(s, e.kind);
        if (e.kind == InputEvent::Key) {
            Put8(s, e.key.ascii);
            Put8(s, e.key.scan);
            Put8(s, e.key.flags17);
            Put8(s, e.key.flags18);
        } else {
            Put16(s, static_cast<uint16_t>(e.x));
            Put16(s, static_cast<uint16_t>(e.y));
            Put8(s, e.buttons);
        }
    }
}

// Names a known type only for the "does not send" error line.
const char* TypeName(uint8_t type) {
    switch (type) {
        case 1: return "hello";
        case 2: return "welcome";
        case 3: return "stream";
        case 4: return "input";
        case 5: return "request";
        case 6: return "report";
        case 7: return "goodbye";
        case 8: return "status";
        case 9: return "clock";
        default: return "unknown";
    }
}

}  // namespace

bool ParseMessage(const uint8_t* data, size_t size, From from, Message& out, std::string& error) {
    // Reset, so no field of a previous parse survives into this result.
    out = Message();
    // Guests may send at most kMaxGuestMessage bytes; a host message may carry one full stream
    // piece plus its type byte.
    const size_t limit = from == From::Guest ? kMaxGuestMessage : kMaxHostMessage;
    if (size == 0) return Bad(error, "empty message");
    if (size > limit)
        return Bad(error, "message of " + std::to_string(size) + " bytes, more than " + std::to_string(limit));
    Reader r(data, size);
    const uint8_t type = r.U8();
    const bool fromGuest = from == From::Guest;
    // Goodbye (7) may come from either side; guests send only hello, input and report, and hosts
    // send only the other five types.
    const bool allowed = type == 7 || (fromGuest ? (type == 1 || type == 4 || type == 6)
                                                 : (type == 2 || type == 3 || type == 5 || type == 8 || type == 9));
    if (!allowed) {
        // A known type from the wrong side gets its own message, so a mixed-up peer can be told
        // apart from garbage.
        if (type >= 1 && type <= 9)
            return Bad(error, std::string("a ") + (fromGuest ? "guest" : "host") + " does not send " + TypeName(type) +
                                  " messages");
        return Bad(error, "unknown message type " + std::to_string(type));
    }
    out.type = static_cast<MessageType>(type);
    switch (out.type) {
        case MessageType::Hello: {
            // 11 bytes: type, four magic bytes, netVersion, formatVersion (2), logicVersion (2),
            // slot count.
            if (size < 11) return Bad(error, "hello cut short");
            if (std::memcmp(r.Here(), kMagic, 4) != 0) return Bad(error, "not a Gorvanta hello");
            r.Skip(4);
            out.netVersion = r.U8();
            out.formatVersion = r.U16();
            out.logicVersion = r.U16();
            const uint8_t n = r.U8();
            // Counts above kMaxSlot are refused before the size check, so a hello holds at most
            // ten slots.
            if (n > kMaxSlot) return Bad(error, "hello claims " + std::to_string(n) + " slots");
            // Exact size: a hello claiming slots 2 and 3 is 13 bytes.
            if (!SizeIs(size, 11u + n, "hello", error)) return false;
            uint16_t seen = 0;
            for (int i = 0; i < n; ++i) {
                const uint8_t s = r.U8();
                if (!SlotInRange(s, error)) return false;
                // A uint16_t has room for bits 1..10, one per slot.
                if (seen & (1u << s)) return Bad(error, "slot " + std::to_string(s) + " claimed twice");
                seen = static_cast<uint16_t>(seen | 1u << s);
                out.slots.push_back(s);
            }
            return true;
        }
        case MessageType::Welcome: {
            // 9 bytes: type, netVersion, flags, slot mask (2), history (4).
            if (!SizeIs(size, 9, "welcome", error)) return false;
            out.netVersion = r.U8();
            const uint8_t flags = r.U8();
            if (flags > 1) return Bad(error, "unknown welcome flags");
            out.stepByStep = flags & 1u;
            out.slotMask = r.U16();
            // 0x7FE sets bits 1 through 10, so bit 0 and bits 11..15 are refused.
            if (out.slotMask & ~0x7FEu) return Bad(error, "welcome grants a slot out of range");
            out.history = r.U32();
            return true;
        }
        case MessageType::Stream:
            // A stream message must carry at least one byte; everything after the type byte is
            // copied as is.
            if (size < 2) return Bad(error, "empty stream message");
            out.bytes.assign(reinterpret_cast<const char*>(r.Here()), size - 1);
            return true;
        case MessageType::Input: {
            // 11-byte header: type, slot, position (8), count; the events follow.
            if (size < 11) return Bad(error, "input cut short");
            out.slot = r.U8();
            if (!SlotInRange(out.slot, error)) return false;
            out.position = r.U64();
            const uint8_t n = r.U8();
            // An input message carries 1..32 events, unlike a report, which may carry none.
            if (n == 0 || n > kMaxEvents) return Bad(error, "input with " + std::to_string(n) + " events");
            return ParseEvents(r, n, out.events, error);
        }
        case MessageType::Request: {
            // 14 bytes: type, sequence (4), answers (8), flags.
            if (!SizeIs(size, 14, "request", error)) return false;
            out.sequence = r.U32();
            out.answers = r.U64();
            const uint8_t flags = r.U8();
            if (flags > 1) return Bad(error, "unknown request flags");
            out.reading = flags & 1u;
            return true;
        }
        case MessageType::Report: {
            // 7-byte header: type, sequence (4), slot, count; a count of 0 makes a 7-byte report
            // with no events.
            if (size < 7) return Bad(error, "report cut short");
            out.sequence = r.U32();
            out.slot = r.U8();
            if (!SlotInRange(out.slot, error)) return false;
            const uint8_t n = r.U8();
            if (n > kMaxEvents) return Bad(error, "report with " + std::to_string(n) + " events");
            return ParseEvents(r, n, out.events, error);
        }
        case MessageType::Bye: {
            // 4-byte header: type, code, exit code, text length; the text follows.
            if (size < 4) return Bad(error, "goodbye cut short");
            const uint8_t code = r.U8();
            if (code > 2) return Bad(error, "unknown goodbye code " + std::to_string(code));
            out.code = static_cast<ByeCode>(code);
            out.exitCode = r.U8();
            const uint8_t n = r.U8();
            if (n > kMaxText) return Bad(error, "goodbye text too long");
            if (!SizeIs(size, 4u + n, "goodbye", error)) return false;
            for (int i = 0; i < n; ++i) {
                const uint8_t c = r.U8();
                // Only bytes 0x20..0x7E, the same set Printable keeps.
                if (c < 0x20 || c > 0x7E) return Bad(error, "goodbye text with a byte that is not printable");
                out.text.push_back(static_cast<char>(c));
            }
            return true;
        }
        case MessageType::Status: {
            // 4 bytes: type, flags, guest slot mask (2).
            if (!SizeIs(size, 4, "status", error)) return false;
            const uint8_t flags = r.U8();
            if (flags > 1) return Bad(error, "unknown status flags");
            out.paused = flags & 1u;
            out.guestSlots = r.U16();
            if (out.guestSlots & ~0x7FEu) return Bad(error, "status names a slot out of range");
            return true;
        }
        case MessageType::Clock:
            // 21 bytes: type, answers (8), passes (4), game microseconds (8).
            if (!SizeIs(size, 21, "clock", error)) return false;
            out.clockAnswers = r.U64();
            out.passes = r.U32();
            out.gameUs = r.U64();
            return true;
    }
    return Bad(error, "unknown message type");
}

std::string EncodeHello(const std::vector<uint8_t>& slots, uint16_t formatVersion, uint16_t logicVersion,
                        uint8_t netVersion) {
    std::string s;
    Put8(s, static_cast<uint8_t>(MessageType::Hello));
    s.append(kMagic, 4);
    Put8(s, netVersion);
    Put16(s, formatVersion);
    Put16(s, logicVersion);
    Put8(s, static_cast<uint8_t>(slots.size()));
    for (uint8_t slot : slots) Put8(s, slot);
    return s;
}

std::string EncodeWelcome(bool stepByStep, uint16_t slotMask, uint32_t history) {
    std::string s;
    Put8(s, static_cast<uint8_t>(MessageType::Welcome));
    // The welcome always names this build's kNetVersion; only a hello can be encoded with another.
    Put8(s, kNetVersion);
    Put8(s, stepByStep ? 1 : 0);
    Put16(s, slotMask);
    Put32(s, history);
    return s;
}

std::string EncodeStream(const std::string& bytes) {
    std::string s;
    Put8(s, static_cast<uint8_t>(MessageType::Stream));
    s += bytes;
    return s;
}

std::string EncodeInput(uint8_t slot, uint64_t position, const std::vector<InputEvent>& events) {
    std::string s;
    Put8(s, static_cast<uint8_t>(MessageType::Input));
    Put8(s, slot);
    Put64(s, position);
    Put8(s, static_cast<uint8_t>(events.size()));
    PutEvents(s, events);
    return s;
}

std::string EncodeRequest(uint32_t sequence, uint64_t answers, bool reading) {
    std::string s;
    Put8(s, static_cast<uint8_t>(MessageType::Request));
    Put32(s, sequence);
    Put64(s, answers);
    Put8(s, reading ? 1 : 0);
    return s;
}

std::string EncodeReport(uint32_t sequence, uint8_t slot, const std::vector<InputEvent>& events) {
    std::string s;
    Put8(s, static_cast<uint8_t>(MessageType::Report));
    Put32(s, sequence);
    Put8(s, slot);
    Put8(s, static_cast<uint8_t>(events.size()));
    PutEvents(s, events);
    return s;
}

std::string EncodeBye(ByeCode code, uint8_t exitCode, const std::string& text) {
    // Cleaned first, so the length fits its byte (at most kMaxText) and the parser accepts every
    // byte of it.
    const std::string t = Printable(text);
    std::string s;
    Put8(s, static_cast<uint8_t>(MessageType::Bye));
    Put8(s, static_cast<uint8_t>(code));
    Put8(s, exitCode);
    Put8(s, static_cast<uint8_t>(t.size()));
    s += t;
    return s;
}

std::string EncodeStatus(bool paused, uint16_t guestSlots) {
    std::string s;
    Put8(s, static_cast<uint8_t>(MessageType::Status));
    Put8(s, paused ? 1 : 0);
    Put16(s, guestSlots);
    return s;
}

std::string EncodeClock(uint64_t answers, uint32_t passes, uint64_t gameUs) {
    std::string s;
    Put8(s, static_cast<uint8_t>(MessageType::Clock));
    Put64(s, answers);
    Put32(s, passes);
    Put64(s, gameUs);
    return s;
}

// Lists set bits 1..10 in rising order, so mask 0x00C (bits 2 and 3) gives "2, 3" and mask 0 gives
// an empty string.
std::string SlotList(uint16_t slotMask) {
    std::string s;
    for (int i = 1; i <= kMaxSlot; ++i) {
        if (!(slotMask & (1u << i))) continue;
        if (!s.empty()) s += ", ";
        s += std::to_string(i);
    }
    return s;
}

bool ParseSlotList(const std::string& text, std::vector<uint8_t>& slots, std::string& error) {
    slots.clear();
    uint16_t seen = 0;
    size_t at = 0;
    // The loop runs while at equals the size, so "2," yields an empty last part and fails, as does
    // empty text.
    while (at <= text.size()) {
        size_t comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        const std::string part = text.substr(at, comma - at);
        // At most two digits, so the number cannot overflow; "01" is accepted as slot 1.
        if (part.empty() || part.size() > 2 || part.find_first_not_of("0123456789") != std::string::npos)
            return Bad(error, "--slots takes numbers 1.." + std::to_string(kMaxSlot) + " separated by commas");
        int slot = 0;
        for (char c : part) slot = slot * 10 + (c - '0');
        if (!SlotInRange(slot, error)) return false;
        if (seen & (1u << slot)) return Bad(error, "slot " + part + " given twice");
        seen = static_cast<uint16_t>(seen | 1u << slot);
        slots.push_back(static_cast<uint8_t>(slot));
        // Past the last comma at goes to size + 1, which ends the loop: "2,3" gives parts "2" and
        // "3".
        at = comma + 1;
    }
    return true;
}

std::string Printable(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Stops at kMaxText characters, so longer text is cut rather than refused.
        if (out.size() >= kMaxText) break;
        const unsigned char u = static_cast<unsigned char>(c);
        // Control bytes and bytes above 0x7E each become one '?'.
        out.push_back(u >= 0x20 && u <= 0x7E ? c : '?');
    }
    return out;
}

}  // namespace net
