/*
 * Tests the primitive readers. The cases cover string decoding by byte-order mark and width, and
 * failure without consuming anything for an unsupported width. They also cover alignment,
 * including a position that would overflow, and the compact integer's three forms against fixed
 * bytes and against the writer. Finally, they check that read_counted and read_array stop at the
 * first failure and that read_counted bounds its reservation by the remaining bytes.
 */
#include "quillmoor/dat/primitives.h"

#include <array>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmoor/authoring/byte_writer.h"

namespace quillmoor::dat {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(PrimitivesTest, ReadPstring) {
  const struct {
    const char* name;
    Bytes bytes;
    int width;
    std::string expected;
    std::uint64_t end;
  } cases[] = {
      {"empty, width 2", {0x00, 0x00}, 2, "", 2},
      {"ABC, width 2", {0x03, 0x00, 'A', 'B', 'C'}, 2, "ABC", 5},
      {"width 1, windows-1252 0x80", {0x01, 0x80}, 1, "\u20AC", 2},
      {"width 4", {0x02, 0, 0, 0, 'h', 'i', 'x'}, 4, "hi", 6},
      {"UTF-16LE mark alone", {0x02, 0x00, 0xFF, 0xFE}, 2, "", 4},
      {"UTF-8 mark then A", {0x04, 0x00, 0xEF, 0xBB, 0xBF, 'A'}, 2, "A", 6},
      {"UTF-16BE", {0x04, 0x00, 0xFE, 0xFF, 0x00, 'Z'}, 2, "Z", 6},
      {"high latin-1 byte", {0x01, 0xE9}, 1, "\u00E9", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BinReader r(c.bytes);
    auto s = read_pstring(r, c.width);
    ASSERT_TRUE(s.ok()) << s.error().message();
    EXPECT_EQ(s.value(), c.expected);
    // The end shows that only the declared length is consumed. With width 4, 4 + 2 = 6 leaves the
    // trailing 'x' unread; a byte-order mark alone decodes to an empty string but its bytes are
    // still consumed.
    EXPECT_EQ(r.position(), c.end);
  }
}

TEST(PrimitivesTest, ReadPstringFailures) {
  {
    const Bytes b = {0, 0, 0, 0x03, 0x00, 'A'};
    // Starting at 3 puts 0x3 into the error text, and the unchanged position shows that no length
    // byte was read.
    BinReader r(b, 3);
    auto s = read_pstring(r, 3);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message(), "Unsupported PString length size at 0x3");
    EXPECT_EQ(r.position(), 3u);  // nothing consumed
  }
  {
    const Bytes b = {0x0A, 0x00, 1, 2, 3, 4};  // length 10, four bytes behind it
    BinReader r(b);
    auto s = read_pstring(r, 2);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message(), "failed to fill whole buffer");
  }
  {
    // 0xFFFF is an ordinary length: 65535 bytes are needed.
    authoring::ByteWriter w;
    // The body is 65534 bytes, one short of the length. The byte added below completes it, and
    // reading ends at 2 + 65535 = 65537.
    w.u16(0xFFFF).zeros(65534);
    BinReader short_reader(w.bytes());
    EXPECT_FALSE(read_pstring(short_reader, 2).ok());
    w.u8('z');
    BinReader r(w.bytes());
    auto s = read_pstring(r, 2);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s->size(), 65535u);
    EXPECT_EQ(r.position(), 65537u);
  }
}

TEST(PrimitivesTest, AlignTo4) {
  const struct { std::uint64_t from, to; } cases[] = {{0, 0}, {5, 8}, {8, 8}, {9, 12}, {10, 12}, {11, 12}};
  const Bytes none;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    BinReader r(none, c.from);  // past the end: alignment does not check
    ASSERT_TRUE(align_to_4(r).ok());
    EXPECT_EQ(r.position(), c.to);
  }
  // This position mod 4 is 1, so the skip of 3 would reach 2^64; the seek reports it instead of
  // wrapping around.
  BinReader r(none, 0xFFFFFFFFFFFFFFFDull);
  auto a = align_to_4(r);
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error().message(), "invalid seek to a negative or overflowing position");
}

TEST(PrimitivesTest, PstringThenAlignIsRelativeToTheFile) {
  // The string ends at 5, and alignment skips the three 0xEE bytes to 8, counted from the buffer
  // start rather than from the string.
  const Bytes b = {0x03, 0x00, 'A', 'B', 'C', 0xEE, 0xEE, 0xEE, 0x07};
  BinReader r(b);
  ASSERT_EQ(read_pstring(r, 2).value(), "ABC");
  ASSERT_TRUE(align_to_4(r).ok());
  EXPECT_EQ(r.position(), 8u);
  EXPECT_EQ(r.read_u8().value(), 7u);
}

TEST(PrimitivesTest, ReadCompressedU32) {
  const struct {
    Bytes bytes;
    std::uint32_t value;
    std::uint64_t width;
  } cases[] = {
      {{0x7F}, 0x7F, 1},
      {{0x00}, 0, 1},
      {{0x80, 0x80}, 0x80, 2},
      {{0x80, 0x05}, 5, 2},  // not minimal, same value
      {{0xBF, 0xFF}, 0x3FFF, 2},
      {{0xC0, 0x01, 0x02, 0x03}, 0x00010302, 4},
      {{0xFF, 0xFF, 0xFF, 0xFF}, 0x3FFFFFFF, 4},
      {{0xC1, 0x02, 0x34, 0x12}, 0x01021234, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    BinReader r(c.bytes);
    auto v = read_compressed_u32(r);
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(v.value(), c.value);
    EXPECT_EQ(r.position(), c.width);
  }
  // Cuts inside the 2-byte and 4-byte forms, and an empty buffer, all give the bare end-of-data
  // error.
  for (const Bytes& cut : {Bytes{0x80}, Bytes{0xC0, 0x01, 0x02}, Bytes{}}) {
    BinReader r(cut);
    auto v = read_compressed_u32(r);
    ASSERT_FALSE(v.ok());
    EXPECT_EQ(v.error().message(), "failed to fill whole buffer");
  }
}

TEST(PrimitivesTest, CompactIntegersRoundTripThroughTheWriter) {
  for (const std::uint32_t v : {0u, 0x7Fu, 0x80u, 0x3FFFu, 0x4000u, 0x123456u, 0x3FFFFFFFu}) {
    // Each value is written with both widths; the reader must recover it and consume exactly what
    // the writer wrote.
    for (const int width : {0, 4}) {
      SCOPED_TRACE(v);
      authoring::ByteWriter w;
      w.compressed_u32(v, width);
      BinReader r(w.bytes());
      EXPECT_EQ(read_compressed_u32(r).value(), v);
      EXPECT_EQ(r.remaining(), 0u);
    }
  }
}

TEST(PrimitivesTest, ReadSmartVec) {
  {
    // A count of 2 in one byte, then two u32 values. The 0xAA after them stays unread, hence
    // position 9.
    const Bytes b = {0x02, 0x01, 0, 0, 0, 0x02, 0, 0, 0, 0xAA};
    BinReader r(b);
    EXPECT_EQ(read_smart_vec(r).value(), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(r.position(), 9u);
  }
  {
    const Bytes b = {0x00, 0xAA};
    BinReader r(b);
    EXPECT_TRUE(read_smart_vec(r).value().empty());
    EXPECT_EQ(r.position(), 1u);
  }
  {
    // A count of 0x3FFFFFFF with one element behind it: fails without
    // reserving for the count.
    const Bytes b = {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 2, 0};
    BinReader r(b);
    auto v = read_smart_vec(r);
    ASSERT_FALSE(v.ok());
    EXPECT_EQ(v.error().message(), "failed to fill whole buffer");
  }
}

TEST(PrimitivesTest, ReadCountedReservesWhatTheBytesCanBack) {
  // Twelve bytes: six u16 values 1..6.
  const Bytes b = {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0};
  struct Case {
    const char* name;
    std::uint64_t count;
    std::size_t min_size;
    bool ok;
    std::size_t capacity;  // of a list that was read; reserved up front, never grown
  };
  const Case cases[] = {
      {"nothing", 0, 2, true, 0},
      {"some", 4, 2, true, 4},
      {"all", 6, 2, true, 6},
      {"one more than there is", 7, 2, false, 0},
      // Counts no file could back: a reservation taken from the count
      // itself would throw or exhaust memory before the first read.
      {"u32 count", 0xFFFFFFFF, 2, false, 0},
      {"largest count", std::numeric_limits<std::uint64_t>::max(), 2, false, 0},
      {"zero-byte elements count as one byte", std::numeric_limits<std::uint64_t>::max(), 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BinReader r(b);
    // With 12 bytes and min_size 2, at most 6 elements can be backed. A count of 4 reserves min(4,
    // 6) = 4, and counts of 7 or more reserve 6 and then fail on the seventh read.
    auto list = read_counted<std::uint16_t>(r, c.count, c.min_size, [&] { return r.read_u16(); });
    ASSERT_EQ(list.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(list->size(), c.count);
      // Capacity equal to the reservation shows that push_back never had to grow the list.
      EXPECT_EQ(list->capacity(), c.capacity);
      for (std::size_t i = 0; i < list->size(); ++i) EXPECT_EQ((*list)[i], i + 1);
      EXPECT_EQ(r.position(), 2 * c.count);
    } else {
      EXPECT_TRUE(list.error().is_eof());  // the element's own error, unchanged
    }
  }
}

TEST(PrimitivesTest, ReadArrayFillsInOrderAndStopsAtTheFirstFailure) {
  // Ten bytes: two whole u32 values and half of a third.
  const Bytes b = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0};
  {
    BinReader r(b);
    std::array<std::uint32_t, 2> two{};
    ASSERT_TRUE(read_array(two, [&] { return r.read_u32(); }).ok());
    EXPECT_EQ(two, (std::array<std::uint32_t, 2>{1, 2}));
    EXPECT_EQ(r.position(), 8u);
  }
  {
    BinReader r(b);
    std::array<std::uint32_t, 3> three{7, 7, 7};
    auto failed = read_array(three, [&] { return r.read_u32(); });
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(failed.error().is_eof());
    EXPECT_EQ(three, (std::array<std::uint32_t, 3>{1, 2, 7}));  // the third is left as it was
  }
}

}  // namespace
}  // namespace quillmoor::dat
