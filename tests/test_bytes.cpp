// The one little-endian writer and reader of the recordings, the network's
// messages and the checksum.
#include <gtest/gtest.h>

#include <string>

#include "core/bytes.h"

namespace {

std::string Hex(const std::string& s) {
    static const char* const kDigits = "0123456789abcdef";
    std::string out;
    for (char ch : s) {
        const auto c = static_cast<uint8_t>(ch);
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

}  // namespace

TEST(Bytes, WrittenLowByteFirst) {
    const struct {
        void (*write)(std::string&);
        const char* hex;
    } cases[] = {
        {[](std::string& s) { bytes::Put8(s, 0xAB); }, "ab"},
        {[](std::string& s) { bytes::Put16(s, 0x1234); }, "3412"},
        {[](std::string& s) { bytes::Put32(s, 0x89ABCDEFu); }, "efcdab89"},
        {[](std::string& s) { bytes::Put64(s, 0x0102030405060708ull); }, "0807060504030201"},
        {[](std::string& s) { bytes::PutVarint(s, 0); }, "00"},
        {[](std::string& s) { bytes::PutVarint(s, 127); }, "7f"},
        {[](std::string& s) { bytes::PutVarint(s, 128); }, "8001"},
        {[](std::string& s) { bytes::PutVarint(s, 300); }, "ac02"},
        {[](std::string& s) { bytes::PutVarint(s, ~0ull); }, "ffffffffffffffffff01"},
        {[](std::string& s) { bytes::Put<int8_t>(s, -2); }, "fe"},
        {[](std::string& s) { bytes::Put<int16_t>(s, -2); }, "feff"},
        {[](std::string& s) { bytes::Put<int32_t>(s, -300); }, "d4feffff"},
    };
    for (const auto& c : cases) {
        std::string s;
        c.write(s);
        EXPECT_EQ(Hex(s), c.hex);
    }
}

TEST(Bytes, ReadBackAndNeverPastTheEnd) {
    std::string s;
    bytes::Put16(s, 0xBEEF);
    bytes::Put32(s, 0xDEADBEEFu);
    bytes::PutVarint(s, 300);
    bytes::Reader r(s, 0);
    uint16_t a = 0;
    uint32_t b = 0;
    uint64_t c = 0, d = 0;
    bool bad = false;
    ASSERT_TRUE(r.U16(a));
    ASSERT_TRUE(r.U32(b));
    ASSERT_TRUE(r.Varint(c, bad));
    EXPECT_EQ(a, 0xBEEF);
    EXPECT_EQ(b, 0xDEADBEEFu);
    EXPECT_EQ(c, 300u);
    EXPECT_EQ(r.Left(), 0u);
    // Short: the checked reads say so and leave the value alone.
    EXPECT_FALSE(r.U64(d));
    EXPECT_FALSE(r.Varint(d, bad));
    EXPECT_FALSE(bad) << "a varint cut short is incomplete, not bad";
    EXPECT_FALSE(r.Short());
    // The reads that give a value give 0 and remember the shortfall.
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_TRUE(r.Short());

    // A varint of more than ten bytes is bad, not just long.
    const std::string tooLong = std::string(10, '\x80') + "\x01";
    bytes::Reader v(tooLong, 0);
    EXPECT_FALSE(v.Varint(c, bad));
    EXPECT_TRUE(bad);
    // A read of three bytes from two leaves the reader at the end.
    const std::string two("\x01\x02", 2);
    bytes::Reader t(two, 0);
    EXPECT_EQ(t.U16(), 0x0201);
    EXPECT_EQ(t.U8(), 0);
    EXPECT_TRUE(t.Short());
}
