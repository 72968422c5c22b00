#include "quillmoor/compare/math_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace quillmoor::compare {
namespace {

using scenery_bake::double_bits;
using scenery_bake::float_bits;
using scenery_bake::MathCall;
using scenery_bake::MathFunction;

// A call as this machine's library answers it.
MathCall call(MathFunction f, std::uint64_t a0, std::uint64_t a1 = 0) {
  return MathCall{f, a0, a1, scenery_bake::evaluate(f, a0, a1)};
}

// Calls of every recorded function, with repeats across landblocks.
std::vector<std::pair<std::uint16_t, std::vector<MathCall>>> bake_like_calls() {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> angle(0.0f, 6.3f);
  std::uniform_real_distribution<double> noise(0.0, 1.0);
  std::vector<std::pair<std::uint16_t, std::vector<MathCall>>> landblocks;
  for (std::uint16_t lb : {0x0101, 0xA9B4, 0x0002, 0xFFFF}) {
    std::vector<MathCall> calls;
    for (int k = 0; k < 300; ++k) {
      const float a = angle(random);
      calls.push_back(call(MathFunction::kSinf, float_bits(a)));
      calls.push_back(call(MathFunction::kCosf, float_bits(a * 0.5f)));
      calls.push_back(call(MathFunction::kPow, double_bits(k % 3 == 0 ? 2.0 : 1.5), double_bits(noise(random))));
    }
    calls.push_back(call(MathFunction::kAtan2f, float_bits(-0.5f), float_bits(0.75f)));  // in every landblock
    calls.push_back(call(MathFunction::kAtanf, float_bits(0.25f)));
    calls.push_back(call(MathFunction::kSinf, float_bits(-0.0f)));
    landblocks.emplace_back(lb, std::move(calls));
  }
  return landblocks;
}

TEST(MathRecordTest, ReadsBackEveryDistinctCallWithItsFirstLandblock) {
  const auto landblocks = bake_like_calls();
  MathRecord record;
  std::vector<RecordedCall> expected;
  for (const auto& [lb, calls] : landblocks) {
    record.add(lb, calls);
    for (const MathCall& c : calls) {
      const bool seen = std::any_of(expected.begin(), expected.end(), [&](const RecordedCall& r) {
        return r.call.function == c.function && r.call.arg0 == c.arg0 && r.call.arg1 == c.arg1;
      });
      if (!seen) expected.push_back(RecordedCall{c, lb});
    }
  }
  const std::string bytes = record.finish();
  auto read = read_math_record(bytes);
  ASSERT_TRUE(read.ok()) << common::render_report(read.error());
  ASSERT_EQ(read->size(), expected.size());
  for (const RecordedCall& r : expected) {
    EXPECT_NE(std::find(read->begin(), read->end(), r), read->end())
        << scenery_bake::math_function_name(r.call.function) << " " << r.call.arg0;
  }
  // The atan2f call of every landblock is kept once, with the first.
  const auto atan2 = std::find_if(read->begin(), read->end(),
                                  [](const RecordedCall& r) { return r.call.function == MathFunction::kAtan2f; });
  ASSERT_NE(atan2, read->end());
  EXPECT_EQ(atan2->landblock, 0x0101);
  // A few bytes a call.
  EXPECT_LT(bytes.size(), expected.size() * 12);
  EXPECT_TRUE(check_math_record(*read).same());
}

// A world's worth of calls: the record sorts and merges them in batches
// as they come, and a call first made by an early landblock keeps it
// however many batches later it comes again.
TEST(MathRecordTest, ManyCallsKeepTheirFirstLandblockAcrossBatches) {
  constexpr std::uint64_t kMany = 1'200'000;  // more than one batch
  const auto sine = [](std::uint64_t k) {
    return MathCall{MathFunction::kSinf, float_bits(static_cast<float>(k) * 1e-6f), 0, k};
  };
  std::vector<MathCall> first, second;
  for (std::uint64_t k = 0; k < kMany; ++k) first.push_back(sine(kMany - 1 - k));  // in falling order
  for (std::uint64_t k = 0; k < kMany + 10; k += 2) second.push_back(sine(k));     // half of them again, 5 new
  MathRecord record;
  record.add(0x0A0A, first);
  record.add(0x0B0B, second);
  record.add(0x0C0C, first);
  auto read = read_math_record(record.finish());
  ASSERT_TRUE(read.ok()) << common::render_report(read.error());
  ASSERT_EQ(read->size(), kMany + 5);
  std::size_t by_first = 0, by_second = 0;
  for (const RecordedCall& r : *read) (r.landblock == 0x0A0A ? by_first : by_second) += 1;
  EXPECT_EQ(by_first, kMany);
  EXPECT_EQ(by_second, 5u);
}

TEST(MathRecordTest, ACheckNamesWhatDiffersAndWhatItFeeds) {
  std::vector<RecordedCall> calls;
  for (int k = 0; k < 20; ++k) {
    calls.push_back(
        {call(MathFunction::kCosf, float_bits(0.1f * static_cast<float>(k))), static_cast<std::uint16_t>(k)});
  }
  calls.push_back({call(MathFunction::kPow, double_bits(2.0), double_bits(0.5)), 0x0A0B});
  // Another library: one float ulp off for some calls.
  for (const int k : {3, 4, 5, 6, 7, 8, 9}) ++calls[static_cast<std::size_t>(k)].call.result;
  calls.back().call.result ^= 1;
  const MathCheck check = check_math_record(calls);
  EXPECT_FALSE(check.same());
  EXPECT_EQ(check.calls, 21u);
  EXPECT_EQ(check.differing_by_function.at(MathFunction::kCosf), 7u);
  EXPECT_EQ(check.differing_by_function.at(MathFunction::kPow), 1u);
  ASSERT_EQ(check.examples.size(), kMathExamples + 1);  // the first five cosf, the pow
  EXPECT_EQ(check.examples[0].recorded.landblock, 3);
  EXPECT_EQ(check.examples[0].here + 1, check.examples[0].recorded.call.result);
  EXPECT_EQ(check.landblocks, (std::vector<std::uint16_t>{3, 4, 5, 6, 7, 8, 9, 0x0A0B}));
}

TEST(MathRecordTest, BytesThatAreNoRecord) {
  MathRecord record;
  const std::vector<MathCall> calls = {call(MathFunction::kSinf, float_bits(1.0f)),
                                       call(MathFunction::kPow, double_bits(3.0), double_bits(0.25))};
  record.add(0x0101, calls);
  const std::string good = record.finish();
  ASSERT_TRUE(read_math_record(good).ok());
  struct Case {
    std::string bytes;
    const char* message;
  };
  const Case cases[] = {
      {"", "not a record of math-library calls (no QMLIBM1 header)"},
      {"QMLIBM2\n", "not a record of math-library calls (no QMLIBM1 header)"},
      {std::string("QMLIBM1\n") + '\x09', "not a function of the record at byte 8"},
      {good.substr(0, 12), "the record ends inside a count"},
      {good.substr(0, good.size() - 1), "the record ends inside a call"},
      // A count far beyond the bytes: refused when the bytes run out, with nothing reserved for it.
      {std::string("QMLIBM1\n") + std::string(1, '\0') + std::string("\xff\xff\xff\xff\xff\xff\xff\x7f", 8) + "\x01",
       "the record ends inside a call"},
      // Sections in the order of the functions, each once.
      {good + good.substr(8), "not a function of the record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto read = read_math_record(c.bytes);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().headline().rfind(c.message, 0), 0u) << read.error().headline();
  }
  // An empty record is a record.
  MathRecord empty;
  EXPECT_TRUE(read_math_record(empty.finish()).value().empty());
}

}  // namespace
}  // namespace quillmoor::compare
