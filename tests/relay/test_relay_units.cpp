// The relay's pure parts: invite codes, frame checks, limits, options.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <set>

#include "net/host_session.h"
#include "net/protocol.h"
#include "relay/frames.h"
#include "relay/invite_code.h"
#include "relay/limits.h"
#include "relay/options.h"

namespace {

using relay::CloseStatus;

// The set built from the alphabet is as large as the string only if no character appears twice, so
// a duplicated letter fails the last check even when the length is right.
TEST(InviteCode, AlphabetHasNoLookAlikes) {
    const std::string alphabet = relay::kCodeAlphabet;
    EXPECT_EQ(alphabet.size(), 31u);
    for (char c : std::string("01OIL")) EXPECT_EQ(alphabet.find(c), std::string::npos) << c;
    EXPECT_EQ(std::set<char>(alphabet.begin(), alphabet.end()).size(), alphabet.size());
}

TEST(InviteCode, DrawnCodesAreValidAndUseTheWholeAlphabet) {
    std::map<char, int> seen;
    std::set<std::string> codes;
    // 5000 six-character codes give the 30,000 characters counted below. Each code must pass
    // IsCode as soon as it is drawn, before it is counted.
    const int draws = 5000;
    for (int i = 0; i < draws; ++i) {
        std::string code, error;
        ASSERT_TRUE(relay::DrawCode(code, error)) << error;
        ASSERT_TRUE(relay::IsCode(code)) << code;
        codes.insert(code);
        for (char c : code) ++seen[c];
    }
    // 30,000 characters over 31: each about 968 times; a biased or stuck
    // source falls far outside these bounds.
    EXPECT_EQ(seen.size(), 31u);
    // The expected count per character is 30,000 / 31 ≈ 968. A character that never shows up is
    // already caught by the size check on seen, and these bounds catch one that is favoured or
    // starved.
    for (const auto& [c, n] : seen) {
        EXPECT_GT(n, 700) << c;
        EXPECT_LT(n, 1250) << c;
    }
    // This allows at most one repeated code in 5000 draws. With 31^6 ≈ 887 million possible codes,
    // even one collision is unlikely (about 0.014 expected pairs), so a source that repeats itself
    // fails here.
    EXPECT_GT(codes.size(), static_cast<size_t>(draws - 2));
}

TEST(InviteCode, IsCodeTakesOnlyTheCanonicalForm) {
    const struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"K7PQ2M", true},   {"234567", true},  {"ZZZZZZ", true},  {"k7pq2m", false}, {"K7PQ2", false},
        {"K7PQ2MM", false}, {"K7PQ0M", false}, {"K7PQOM", false}, {"K7PQ1M", false}, {"K7PQIM", false},
        {"K7PQLM", false},  {"K7 Q2M", false}, {"", false},       {"K7PQ/M", false}, {"K7PQ2\n", false},
    };
    for (const auto& c : cases) EXPECT_EQ(relay::IsCode(c.text), c.ok) << c.text;
}

// NormalizeCode upper-cases the input and drops spaces and hyphens before checking it. So " k7p
// q2m " becomes "K7PQ2M", while a look-alike, a wrong length or a non-alphanumeric byte is refused
// with the matching text.
TEST(InviteCode, NormalizeMakesWhatPeopleTypeIntoACode) {
    const struct {
        const char* typed;
        const char* code;  // nullptr: refused
        const char* why;   // part of the error
    } cases[] = {
        {"k7pq2m", "K7PQ2M", ""},
        {"K7P-Q2M", "K7PQ2M", ""},
        {" k7p q2m ", "K7PQ2M", ""},
        {"K7PQ0M", nullptr, "no 0, O, 1, I or L"},
        {"k7pqlm", nullptr, "no 0, O, 1, I or L"},
        {"K7PQ2", nullptr, "6 characters"},
        {"K7PQ2MX", nullptr, "6 characters"},
        {"K7PQ2?", nullptr, "letters and digits"},
        {"K7PQ2\xc3\xa9", nullptr, "letters and digits"},
    };
    for (const auto& c : cases) {
        std::string code, error;
        // Accepted rows compare the whole code. Refused rows only search the error for the why
        // fragment, so an error's wording can change as long as that fragment stays in it.
        const bool ok = relay::NormalizeCode(c.typed, code, error);
        EXPECT_EQ(ok, c.code != nullptr) << c.typed;
        if (c.code) {
            EXPECT_EQ(code, c.code);
        }
        if (!c.code) {
            EXPECT_NE(error.find(c.why), std::string::npos) << c.typed << ": " << error;
        }
    }
}

// Each int is narrowed to char, so a value like 255 becomes one raw byte; this lets rows spell out
// exact frame bytes that no encoder would produce.
std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s.push_back(static_cast<char>(v));
    return s;
}

// A view of the string's bytes with no copy; it is valid only while that string lives unchanged,
// which holds here because each use is within one call.
const uint8_t* U(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// CheckMessage returns an empty string for a message that passes and a reason otherwise. Each kind
// passes from only one side, except a bye, which passes from both.
TEST(RelayFrames, MessagesPassOnlyInTheirDirectionAndSize) {
    const std::string hello = net::EncodeHello({2}, 1, 1);
    const std::string input = net::EncodeInput(2, 5, {net::InputEvent()});
    const std::string report = net::EncodeReport(1, 2, {});
    const std::string bye = net::EncodeBye(net::ByeCode::Left, 0, "bye");
    const std::string welcome = net::EncodeWelcome(false, 4, 0);
    const std::string stream = net::EncodeStream(std::string(100, 'x'));
    const std::string request = net::EncodeRequest(1, 2, true);
    // max is the size limit for the whole message, kind byte included. A 1+255-byte message passes
    // at 256, 1+256 fails, and 1+99 fails at 99. Stream pieces have their own cap: exactly
    // kMaxStreamPiece passes and one more byte fails, even under the large host limit.
    const struct {
        std::string message;
        net::From from;
        size_t max;
        bool passes;
    } cases[] = {
        {hello, net::From::Guest, 256, true},
        {input, net::From::Guest, 256, true},
        {report, net::From::Guest, 256, true},
        {bye, net::From::Guest, 256, true},
        {bye, net::From::Host, net::kMaxHostMessage, true},
        {welcome, net::From::Host, net::kMaxHostMessage, true},
        {stream, net::From::Host, net::kMaxHostMessage, true},
        {request, net::From::Host, net::kMaxHostMessage, true},
        // the wrong way round
        {welcome, net::From::Guest, 256, false},
        {stream, net::From::Guest, 256, false},
        {request, net::From::Guest, 256, false},
        {hello, net::From::Host, net::kMaxHostMessage, false},
        {input, net::From::Host, net::kMaxHostMessage, false},
        {report, net::From::Host, net::kMaxHostMessage, false},
        // unknown kinds, empty, too large
        {Bytes({0}), net::From::Guest, 256, false},
        {Bytes({8}), net::From::Guest, 256, false},
        {Bytes({255, 1, 2}), net::From::Host, net::kMaxHostMessage, false},
        {"", net::From::Guest, 256, false},
        {std::string(1, '\x04') + std::string(256, 'a'), net::From::Guest, 256, false},
        {std::string(1, '\x04') + std::string(255, 'a'), net::From::Guest, 256, true},
        {std::string(1, '\x04') + std::string(99, 'a'), net::From::Guest, 99, false},
        {net::EncodeStream(std::string(net::kMaxStreamPiece, 'x')), net::From::Host, net::kMaxHostMessage, true},
        {net::EncodeStream(std::string(net::kMaxStreamPiece + 1, 'x')), net::From::Host, net::kMaxHostMessage, false},
    };
    // Only the first 8 bytes are escaped into the failure text, which keeps a 20,000-byte row
    // readable and keeps raw bytes off the terminal.
    for (const auto& c : cases) {
        const std::string why = relay::CheckMessage(U(c.message), c.message.size(), c.from, c.max);
        EXPECT_EQ(why.empty(), c.passes) << relay::Escape(c.message.substr(0, 8)) << " size " << c.message.size()
                                         << ": " << why;
    }
}

// ParseHostFrame must refuse a frame whose message would fail the same checks, such as a guest's
// kind, an empty message or an oversized stream piece. It must also refuse a frame with bytes left
// over after a drop, or one that is short or empty. A guest id as large as 0xdeadbeef parses
// unchanged.
TEST(RelayFrames, HostFramesAreCheckedBeforeTheyGoOn) {
    const std::string welcome = net::EncodeWelcome(true, 4, 7);
    const struct {
        std::string frame;
        bool ok;
        relay::Command kind;
        uint32_t guest;
        std::string message;
    } cases[] = {
        {relay::EncodeSend(7, welcome), true, relay::Command::Send, 7, welcome},
        {relay::EncodeSend(0xdeadbeef, welcome), true, relay::Command::Send, 0xdeadbeef, welcome},
        {relay::EncodeDrop(3), true, relay::Command::Drop, 3, ""},
        {relay::EncodeDrop(3) + "x", false, relay::Command::Drop, 0, ""},
        {relay::EncodeSend(7, net::EncodeHello({}, 1, 1)), false, relay::Command::Send, 0, ""},  // a guest's kind
        {relay::EncodeSend(7, ""), false, relay::Command::Send, 0, ""},
        {Bytes({1, 7, 0, 0}), false, relay::Command::Send, 0, ""},  // cut short
        {Bytes({9, 7, 0, 0, 0, 3}), false, relay::Command::Send, 0, ""},
        {"", false, relay::Command::Send, 0, ""},
        {relay::EncodeSend(1, net::EncodeStream(std::string(net::kMaxStreamPiece + 1, 'x'))), false,
         relay::Command::Send, 0, ""},
    };
    for (const auto& c : cases) {
        relay::HostFrame f;
        std::string error;
        const bool ok = relay::ParseHostFrame(U(c.frame), c.frame.size(), f, error);
        EXPECT_EQ(ok, c.ok) << relay::Escape(c.frame.substr(0, 8)) << ": " << error;
        // Fields are compared only on rows meant to parse; a refused row leaves f's contents
        // unspecified for this test.
        if (!ok || !c.ok) continue;
        EXPECT_EQ(f.kind, c.kind);
        EXPECT_EQ(f.guest, c.guest);
        // f.message is a pointer with a separate size, so it is turned into a string of exactly
        // f.size bytes before comparing.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.message), f.size), c.message);
    }
}

// Notices are checked on the host's side too, and a notice message is held to the same rules as a
// guest's message. An empty message, a host-only kind and a 257-byte message are all refused,
// though ParseNotice is given no limit.
TEST(RelayFrames, NoticesAreCheckedAtTheHost) {
    const std::string input = net::EncodeInput(3, 9, {net::InputEvent()});
    const struct {
        std::string frame;
        bool ok;
        relay::Notice kind;
        uint32_t guest;
        std::string message;
    } cases[] = {
        {relay::EncodeOpened(9), true, relay::Notice::Opened, 0, ""},
        {relay::EncodeJoined(5), true, relay::Notice::Joined, 5, ""},
        {relay::EncodeLeft(70000), true, relay::Notice::Left, 70000, ""},
        {relay::EncodeMessage(5, U(input), input.size()), true, relay::Notice::Message, 5, input},
        {Bytes({0}), false, relay::Notice::Opened, 0, ""},
        {Bytes({0, 0}), false, relay::Notice::Opened, 0, ""},
        {relay::EncodeJoined(5) + "z", false, relay::Notice::Joined, 0, ""},
        {relay::EncodeMessage(5, U(input), 0), false, relay::Notice::Message, 0, ""},
        {relay::EncodeMessage(5, reinterpret_cast<const uint8_t*>("\x02"), 1), false, relay::Notice::Message, 0,
         ""},  // a host's kind, as if from a guest
        {relay::EncodeMessage(5, U(std::string(257, '\x04')), 257), false, relay::Notice::Message, 0, ""},
        {Bytes({7, 1, 0, 0, 0}), false, relay::Notice::Opened, 0, ""},
        {"", false, relay::Notice::Opened, 0, ""},
    };
    for (const auto& c : cases) {
        relay::NoticeFrame f;
        std::string error;
        const bool ok = relay::ParseNotice(U(c.frame), c.frame.size(), f, error);
        EXPECT_EQ(ok, c.ok) << relay::Escape(c.frame.substr(0, 8)) << ": " << error;
        if (!ok || !c.ok) continue;
        EXPECT_EQ(f.kind, c.kind);
        // An Opened notice is expected to report guest 0 whatever number EncodeOpened was given.
        // Left with 70000 shows that guest ids wider than 16 bits come through.
        EXPECT_EQ(f.guest, c.guest);
        EXPECT_EQ(f.message, c.message);
    }
}

// Bytes outside printable ASCII become \x and two lower-case hex digits. The backslash itself is
// escaped as \x5c, so any \x in the output always stands for an escaped byte. DEL (0x7f) and each
// byte of a UTF-8 sequence are escaped one by one.
TEST(RelayFrames, EscapeLeavesOnlyPrintableAscii) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"room K7PQ2M", "room K7PQ2M"},
        {"a\nb", "a\\x0ab"},
        {"\x1b[31m", "\\x1b[31m"},
        {"back\\slash", "back\\x5cslash"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"\xc3\xa9\x7f", "\\xc3\\xa9\\x7f"},
    };
    for (const auto& c : cases) EXPECT_EQ(relay::Escape(c.in), c.out);
}

TEST(RelayFrames, EveryCloseStatusHasItsOwnText) {
    std::set<std::string> texts;
    // Statuses run without gaps from 4000 to NoProtocol. Texts go into a set, so two statuses
    // sharing a text shrink it below the count.
    for (int s = 4000; s <= static_cast<int>(CloseStatus::NoProtocol); ++s)
        texts.insert(relay::CloseText(static_cast<CloseStatus>(s)));
    // The count is inclusive at both ends: NoProtocol - 4000 + 1.
    EXPECT_EQ(texts.size(), static_cast<size_t>(static_cast<int>(CloseStatus::NoProtocol) - 4000 + 1));
    for (const std::string& t : texts) EXPECT_LE(t.size(), 123u) << t;  // a close frame's room
}

// Tokens refill at 10 per second up to a burst of 5, and the bucket starts full at time 100. After
// five takes it is empty; at 100.05 it holds 0.05 × 10 = 0.5 tokens, and at 100.15 it holds 1.5,
// so one take succeeds and leaves 0.5.
TEST(RelayLimits, BucketAllowsTheBurstThenTheRate) {
    relay::Bucket b(10, 5, 100.0);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(b.Take(100.0)) << i;
    EXPECT_FALSE(b.Take(100.0));
    EXPECT_FALSE(b.Take(100.05));  // half a token
    EXPECT_TRUE(b.Take(100.15));   // one and a half
    EXPECT_FALSE(b.Take(100.15));
    // A long pause fills it only up to the burst.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(b.Take(200.0)) << i;
    EXPECT_FALSE(b.Take(200.0));
    // Time that runs backwards gives nothing.
    EXPECT_FALSE(b.Take(150.0));
    // A rate and burst of 0 are treated as no limit at all, not as a bucket that never fills.
    relay::Bucket unlimited(0, 0, 0);
    for (int i = 0; i < 1000; ++i) EXPECT_TRUE(unlimited.Take(0));
}

TEST(RelayLimits, AddressBookCountsEachAddressOnItsOwn) {
    relay::AddressBook book(3, 2);  // 3 connections, 2 misses a minute
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(book.Admit("10.0.0.1", 0)) << i;
    EXPECT_FALSE(book.Admit("10.0.0.1", 0));
    EXPECT_TRUE(book.Admit("10.0.0.2", 0));     // another address is untouched
    // Three connections a minute is one every 60 / 3 = 20 s, so at 20.5 s one allowance has come
    // back.
    EXPECT_TRUE(book.Admit("10.0.0.1", 20.5));  // a minute / 3 later, one more
    // Misses use up an address's guesses; its connections stop until they
    // come back.
    EXPECT_TRUE(book.Admit("10.0.0.3", 0));
    book.Miss("10.0.0.3", 0);
    EXPECT_TRUE(book.Admit("10.0.0.3", 0));
    book.Miss("10.0.0.3", 0);
    EXPECT_FALSE(book.Admit("10.0.0.3", 1));
    EXPECT_TRUE(book.Admit("10.0.0.2", 1));
    // Two misses a minute is one every 30 s, so by 31 s one guess is back and the address is
    // admitted again.
    EXPECT_TRUE(book.Admit("10.0.0.3", 31));  // half a minute: one guess back
    // Addresses with nothing left to count are forgotten.
    EXPECT_GT(book.Size(), 0u);
    // By 1000 s every allowance has fully refilled, so each entry counts nothing and is removed.
    book.Sweep(1000);
    EXPECT_EQ(book.Size(), 0u);
}

// Each refused row must name its problem. --help and --version need no --port, and --version wins
// even after a valid --port. Port 0 is accepted, --bind takes only a literal address, and
// --max-guests (1 to 255) and --guest-message (1 to 256) are range-checked.
TEST(RelayOptions, ParsesEveryFlagAndRefusesNonsense) {
    const struct {
        std::vector<std::string> args;
        relay::Parsed result;
        const char* error;
    } cases[] = {
        {{"--port", "7180"}, relay::Parsed::Run, ""},
        {{"--port",
          "0",
          "--bind",
          "127.0.0.1",
          "--max-rooms",
          "5",
          "--max-guests",
          "2",
          "--guest-message",
          "64",
          "--guest-rate",
          "10",
          "--guest-burst",
          "20",
          "--host-rate",
          "0",
          "--host-burst",
          "9",
          "--connects-per-minute",
          "0",
          "--misses-per-minute",
          "3",
          "--idle-timeout",
          "5",
          "--handshake-timeout",
          "2",
          "--queue-bytes",
          "65536",
          "--trust-proxy",
          "--verbose"},
         relay::Parsed::Run,
         ""},
        {{"--bind", "::1", "--port", "1"}, relay::Parsed::Run, ""},
        {{"--help"}, relay::Parsed::Help, ""},
        {{"--port", "1", "--version"}, relay::Parsed::Version, ""},
        {{}, relay::Parsed::Error, "--port is required"},
        {{"--port"}, relay::Parsed::Error, "needs a value"},
        {{"--port", "65536"}, relay::Parsed::Error, "0 to 65535"},
        {{"--port", "-1"}, relay::Parsed::Error, "0 to 65535"},
        {{"--port", "12x"}, relay::Parsed::Error, "0 to 65535"},
        {{"--port", "1", "--max-guests", "0"}, relay::Parsed::Error, "1 to 255"},
        {{"--port", "1", "--guest-message", "257"}, relay::Parsed::Error, "1 to 256"},
        {{"--port", "1", "--bind", "example.org"}, relay::Parsed::Error, "IPv4 or IPv6"},
        {{"--port", "1", "--frobnicate", "2"}, relay::Parsed::Error, "unknown option"},
        {{"--port", "1", "stray"}, relay::Parsed::Error, "unknown argument"},
    };
    for (const auto& c : cases) {
        relay::Options o;
        std::string error;
        EXPECT_EQ(relay::ParseOptions(c.args, o, error), c.result) << c.args.size() << " " << error;
        if (c.result == relay::Parsed::Error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
    // cases[1] is the row that sets every flag, so moving it breaks the field checks below.
    relay::Options o;
    std::string error;
    ASSERT_EQ(relay::ParseOptions(cases[1].args, o, error), relay::Parsed::Run);
    EXPECT_EQ(o.port, 0);
    EXPECT_EQ(o.bind, "127.0.0.1");
    EXPECT_EQ(o.maxRooms, 5);
    EXPECT_EQ(o.maxGuests, 2);
    EXPECT_EQ(o.guestMessage, 64u);
    EXPECT_EQ(o.guestRate, 10);
    EXPECT_EQ(o.guestBurst, 20);
    EXPECT_EQ(o.hostRate, 0);
    EXPECT_EQ(o.hostBurst, 9);
    EXPECT_EQ(o.connectsPerMinute, 0);
    EXPECT_EQ(o.missesPerMinute, 3);
    EXPECT_EQ(o.idleSeconds, 5);
    EXPECT_EQ(o.handshakeSeconds, 2);
    EXPECT_EQ(o.queueBytes, 65536u);
    EXPECT_TRUE(o.trustProxy);
    EXPECT_TRUE(o.verbose);
    // The defaults are the host's own limits.
    ASSERT_EQ(relay::ParseOptions({"--port", "1"}, o, error), relay::Parsed::Run);
    EXPECT_EQ(o.maxGuests, net::kMaxGuests);
    EXPECT_EQ(o.guestMessage, net::kMaxGuestMessage);
    EXPECT_EQ(o.guestRate, net::HostOptions().inputPerSecond);
    EXPECT_EQ(o.guestBurst, net::HostOptions().inputBurst);
}

// The service file starts the relay with options it takes.
TEST(RelayOptions, TheServiceUnitsCommandLineParses) {
    // The unit file is read from the source tree, whose root the build passes in as a macro.
    std::ifstream in(std::string(GORVANTA_SOURCE) + "/dist/gorvanta-relay.service");
    ASSERT_TRUE(in.good());
    std::string line, exec;
    while (std::getline(in, line))
        if (line.rfind("ExecStart=", 0) == 0) exec = line.substr(10);
    ASSERT_NE(exec, "");
    std::istringstream words(exec);
    std::vector<std::string> args;
    std::string w;
    words >> w;
    // Only the part after the last slash is compared. With no slash, rfind gives npos, and npos +
    // 1 wraps to 0, so the whole word is compared.
    EXPECT_EQ(w.substr(w.rfind('/') + 1), "gorvanta-relay");
    while (words >> w) args.push_back(w);
    relay::Options o;
    std::string error;
    EXPECT_EQ(relay::ParseOptions(args, o, error), relay::Parsed::Run) << error;
    EXPECT_EQ(o.bind, "127.0.0.1");  // behind nginx, as the unit's comment says
}

}  // namespace
