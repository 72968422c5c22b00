#include "quillmoor/dat/decompress.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmoor/authoring/archive_writer.h"
#include "quillmoor/authoring/byte_writer.h"

namespace quillmoor::dat {
namespace {

using Bytes = std::vector<std::uint8_t>;
using authoring::ByteWriter;

// A back-reference token: distance 1..4095, count 2..17.
void backref(ByteWriter& w, unsigned distance, unsigned count) {
  w.u8(static_cast<std::uint8_t>(distance & 0xFF));
  w.u8(static_cast<std::uint8_t>(((distance >> 4) & 0xF0) | (count - 2)));
}

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(DecompressTest, Examples) {
  struct Case {
    const char* name;
    Bytes input;
    Bytes expected;
  };
  std::vector<Case> cases;
  cases.push_back({"empty input", {}, {}});
  cases.push_back({"one byte, unchanged", {0x42}, {0x42}});
  cases.push_back({"three bytes, unchanged", {1, 2, 3}, {1, 2, 3}});
  cases.push_back({"declared size 0", {0, 0, 0, 0, 0x00, 'a', 'b'}, {}});
  cases.push_back({"size but no stream", {5, 0, 0, 0}, {}});
  {
    ByteWriter w;
    w.u32(8).u8(0x00).raw("abcdefgh");  // flag 0: eight literals
    cases.push_back({"eight literals", std::move(w).bytes(), bytes_of("abcdefgh")});
  }
  {
    ByteWriter w;
    w.u32(6).u8(0x40).u8(0x61);  // flag 0x40: literal 'a', then a back-reference
    w.bytes({0x01, 0x03});       // distance 1, count 5
    cases.push_back({"overlapping copy of one byte", std::move(w).bytes(), Bytes(6, 0x61)});
  }
  {
    ByteWriter w;
    w.u32(4).u8(0x40).u8(0x61).bytes({0x01, 0x03});  // same stream, target 4
    cases.push_back({"copy limited by target", std::move(w).bytes(), Bytes(4, 0x61)});
  }
  {
    ByteWriter w;
    w.u32(100).u8(0x20).raw("ab");  // literals a, b, then a back-reference
    w.bytes({0x00, 0x05});          // distance 0: end marker
    w.raw("zzzz");                  // never reached
    cases.push_back({"end marker", std::move(w).bytes(), bytes_of("ab")});
  }
  {
    ByteWriter w;
    w.u32(3).u8(0x00).raw("abcdefgh").u8(0x00).raw("ij");  // ten literals
    cases.push_back({"declared size 3 of ten literals", std::move(w).bytes(), bytes_of("abc")});
  }
  {
    ByteWriter w;
    w.u32(20).u8(0x00).raw("abc");  // the stream ends after three literals
    cases.push_back({"stream shorter than declared", std::move(w).bytes(), bytes_of("abc")});
  }
  {
    ByteWriter w;
    w.u32(12).u8(0x00).raw("abcdefgh");  // eight literals, then a second flag byte
    w.u8(0x80);
    backref(w, 8, 4);  // "abcd" again, from eight back
    cases.push_back({"second flag byte", std::move(w).bytes(), bytes_of("abcdefghabcd")});
  }
  {
    ByteWriter w;
    w.u32(9).u8(0x10).raw("abc");  // three literals, then a back-reference
    backref(w, 3, 6);              // distance 3 < count 6: "abc" repeats
    cases.push_back({"distance shorter than count", std::move(w).bytes(), bytes_of("abcabcabc")});
  }
  {
    ByteWriter w;
    w.u32(5).u8(0x40).raw("x");  // one literal, then a back-reference
    backref(w, 4000, 4);         // distance beyond the output: copies index 0
    cases.push_back({"distance beyond output", std::move(w).bytes(), bytes_of("xxxxx")});
  }
  {
    ByteWriter w;
    w.u32(10).u8(0x40).raw("q").u8(0x01);  // back-reference with only one byte left
    cases.push_back({"truncated back-reference", std::move(w).bytes(), bytes_of("q")});
  }
  {
    ByteWriter w;
    w.u32(10).u8(0x00);  // a flag byte announcing a literal that is not there
    cases.push_back({"flag byte at the end", std::move(w).bytes(), {}});
  }
  {
    ByteWriter w;
    w.u32(10).u8(0x00).raw("abcdefgh").u8(0x00);  // same after a full group
    cases.push_back({"second flag byte at the end", std::move(w).bytes(), bytes_of("abcdefgh")});
  }
  {
    ByteWriter w;
    w.u32(10).u8(0x80);  // a back-reference before any output
    backref(w, 1, 2);
    w.raw("ab");
    cases.push_back({"back-reference into empty output", std::move(w).bytes(), {}});
  }
  {
    ByteWriter w;
    w.u32(144).u8(0x00).raw("abcdefgh");            // eight literals
    w.u8(0xFF);                                     // eight back-references,
    for (int k = 0; k < 8; ++k) backref(w, 1, 17);  // 136 bytes: the declared size reached
    w.u8(0x00).raw("ijklmnop");                     // never reached
    Bytes expected = bytes_of("abcdefgh");
    expected.resize(144, 'h');
    cases.push_back({"declared size reached by a whole group", std::move(w).bytes(), expected});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decompress_lrs(c.input), c.expected);
    EXPECT_EQ(decompressed_size_lrs(c.input), c.expected.size());
  }
}

TEST(DecompressTest, HugeDeclaredSizeReservesOnlyWhatTheStreamCanGive) {
  ByteWriter w;
  w.u32(0xFFFFFFFF).u8(0x40).raw("a");
  backref(w, 1, 17);
  const Bytes out = decompress_lrs(std::move(w).bytes());
  EXPECT_EQ(out, Bytes(18, 'a'));
  // Five stream bytes can give at most 2 * 17 + 1.
  EXPECT_LE(out.capacity(), 35u);
}

Bytes varied(std::size_t n, std::uint32_t seed, int kind) {
  Bytes b(n);
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    switch (kind) {
      case 0: b[i] = static_cast<std::uint8_t>(x >> 24); break;                         // noise
      case 1: b[i] = 0; break;                                                          // one long run
      case 2: b[i] = static_cast<std::uint8_t>("the quick brown fox "[i % 20]); break;  // short period
      case 3: b[i] = static_cast<std::uint8_t>((x >> 29) + 'a'); break;                 // small alphabet
      default: b[i] = static_cast<std::uint8_t>(i % 5000 < 2500 ? i : x >> 24); break;  // mixed
    }
  }
  return b;
}

TEST(DecompressTest, RoundTripsThroughTheCompressor) {
  for (int kind = 0; kind < 5; ++kind) {
    for (const std::size_t n : {0u, 1u, 2u, 3u, 4u, 8u, 9u, 17u, 18u, 100u, 4095u, 4096u, 4097u, 20000u}) {
      SCOPED_TRACE("kind " + std::to_string(kind) + " size " + std::to_string(n));
      const Bytes data = varied(n, static_cast<std::uint32_t>(n), kind);
      const Bytes packed = authoring::compress_lrs(data);
      ASSERT_GE(packed.size(), 4u);
      EXPECT_EQ(decompress_lrs(packed), data);
      EXPECT_EQ(decompressed_size_lrs(packed), n);
      if (kind == 1 && n >= 100) {
        EXPECT_LT(packed.size(), n / 4);  // runs must become tokens
      }
    }
  }
}

// The format decoded one token and one byte at a time, as the header
// describes it: what the decoder's faster paths must agree with.
Bytes decode_plainly(const Bytes& input) {
  if (input.size() < 4) return input;
  const std::size_t target = input[0] | (input[1] << 8) | (input[2] << 16) | (std::size_t{input[3]} << 24);
  Bytes out;
  std::size_t i = 4;
  while (i < input.size() && out.size() < target) {
    const unsigned flags = input[i++];
    for (unsigned bit = 0x80; bit != 0 && i < input.size() && out.size() < target; bit >>= 1) {
      if ((flags & bit) == 0) {
        out.push_back(input[i++]);
        continue;
      }
      if (i + 1 >= input.size()) return out;
      const std::size_t distance = input[i] | ((input[i + 1] & 0xF0u) << 4);
      const unsigned count = (input[i + 1] & 0x0Fu) + 2;
      i += 2;
      if (distance == 0 || out.empty()) return out;
      for (unsigned k = 0; k < count && out.size() < target; ++k) {
        out.push_back(out[out.size() - std::min(out.size(), distance)]);
      }
    }
  }
  return out;
}

// Long streams of every kind of token (literal runs, back-references of
// every count at distances shorter than the count, shorter than 8 or 16,
// beyond the output so far), cut anywhere by the declared size or the
// stream's end, and ended early by an end marker.
TEST(DecompressTest, LongStreamsDecodeAsTheFormatSays) {
  std::mt19937 random(11);
  for (int round = 0; round < 400; ++round) {
    ByteWriter w;
    const std::uint32_t declared = round % 4 == 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(random() % 3000);
    w.u32(declared);
    const int groups = 1 + static_cast<int>(random() % 120);
    for (int g = 0; g < groups; ++g) {
      const std::uint8_t flags = static_cast<std::uint8_t>(random());
      w.u8(flags);
      for (unsigned bit = 0x80; bit != 0; bit >>= 1) {
        if ((flags & bit) == 0) {
          w.u8(static_cast<std::uint8_t>(random()));
          continue;
        }
        const unsigned shape = random() % 8;
        const unsigned distance = shape == 0 ? 1 + random() % 4095 : shape < 4 ? 1 + random() % 7 : 1 + random() % 40;
        const bool end_marker = round % 5 == 1 && random() % 300 == 0;
        backref(w, end_marker ? 0 : distance, 2 + random() % 16);
      }
    }
    Bytes input = std::move(w).bytes();
    if (round % 3 == 2) input.resize(4 + random() % (input.size() - 3));  // the stream cut anywhere
    SCOPED_TRACE("round " + std::to_string(round));
    const Bytes expected = decode_plainly(input);
    ASSERT_EQ(decompress_lrs(input), expected);
    ASSERT_EQ(decompressed_size_lrs(input), expected.size());
  }
}

}  // namespace
}  // namespace quillmoor::dat
