#include "quillmoor/common/seeded_id_map.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

namespace quillmoor::common {
namespace {

struct Value {
  std::uint32_t key = 0;
  int tag = 0;
};
struct KeyOfValue {
  std::uint32_t operator()(const Value& v) const { return v.key; }
};
using Map = SeededIdMap<Value, KeyOfValue>;

// What indexing a sequence of values must leave, by a plain ordered map.
std::map<std::uint32_t, int> expected_after(const std::vector<Value>& values) {
  std::map<std::uint32_t, int> m;
  for (const Value& v : values) m[v.key] = v.tag;
  return m;
}

void expect_holds(const Map& map, const std::map<std::uint32_t, int>& expected) {
  ASSERT_EQ(map.size(), expected.size());
  for (const auto& [key, tag] : expected) {
    const Value* v = map.find(key);
    ASSERT_NE(v, nullptr) << key;
    EXPECT_EQ(v->tag, tag) << key;
  }
  std::map<std::uint32_t, int> walked;
  for (const auto& [key, v] : map) {
    EXPECT_TRUE(walked.emplace(key, v.tag).second) << "key visited twice: " << key;
  }
  EXPECT_EQ(walked, expected);
}

std::vector<Value> sequence(const char* name) {
  std::vector<Value> values;
  const std::string n = name;
  if (n == "extreme keys") {
    values = {{0, 1}, {0xFFFFFFFF, 2}, {1, 3}, {0x80000000, 4}};
  } else if (n == "later duplicates win") {
    values = {{7, 1}, {8, 2}, {7, 3}, {9, 4}, {8, 5}, {7, 6}};
  } else if (n == "cell-archive-like ids, growing through many sizes") {
    int tag = 0;
    for (std::uint32_t lb = 0; lb < 4000; ++lb) {
      for (std::uint32_t k = 0; k < 12; ++k) values.push_back({(lb << 16) | (0x0100 + k), tag++});
      values.push_back({(lb << 16) | 0xFFFE, tag++});
      values.push_back({(lb << 16) | 0xFFFF, tag++});
    }
  } else if (n == "dense run with repeats") {
    for (std::uint32_t i = 0; i < 50000; ++i) values.push_back({i % 30011, static_cast<int>(i)});
  } else if (n == "one key over and over") {
    for (int i = 0; i < 20000; ++i) values.push_back({0xFFFE, i});
  }
  return values;
}

const char* const kSequences[] = {"extreme keys", "later duplicates win",
                                  "cell-archive-like ids, growing through many sizes", "dense run with repeats",
                                  "one key over and over"};
// A small map keeps its values together; a large one spreads them over
// partitions.
const std::size_t kExpectedSizes[] = {0, 100, std::size_t{1} << 30};

// Indexing ends as inserting each value in turn would, whatever the
// layout, however the values came (appended, or partly gathered by
// appenders and adopted in order) and on however many threads: the last
// value of each key is found and walked once.
TEST(SeededIdMapTest, IndexHoldsTheLastValueOfEachKey) {
  for (const char* name : kSequences) {
    for (const std::size_t expected : kExpectedSizes) {
      for (const bool in_parts : {false, true}) {
        for (const unsigned threads : {1u, 3u}) {
          SCOPED_TRACE(std::string(name) + ", expected " + std::to_string(expected) +
                       (in_parts ? ", in three parts" : ", appended") + ", threads " + std::to_string(threads));
          const auto values = sequence(name);
          Map map(expected);
          if (in_parts) {
            // The first third appended, the second and the last gathered
            // apart (the last one first) and adopted in order.
            const std::size_t a = values.size() / 3;
            const std::size_t b = 2 * values.size() / 3;
            Map::Appender last = map.appender();
            for (std::size_t i = b; i < values.size(); ++i) last.append(values[i]);
            Map::Appender middle = map.appender();
            for (std::size_t i = a; i < b; ++i) middle.append(values[i]);
            for (std::size_t i = 0; i < a; ++i) map.append(values[i]);
            map.adopt(std::move(middle));
            map.adopt(std::move(last));
          } else {
            for (const Value& v : values) map.append(v);
          }
          // Not findable before they are indexed.
          EXPECT_EQ(map.size(), 0u);
          EXPECT_EQ(map.find(values.front().key), nullptr);
          EXPECT_EQ(map.begin(), map.end());
          map.index_appended(threads);
          expect_holds(map, expected_after(values));
          EXPECT_EQ(map.find(0x12345678), nullptr);
          EXPECT_FALSE(map.contains(0x12345678));
        }
      }
    }
  }
}

TEST(SeededIdMapTest, EmptyMap) {
  Map never_indexed;
  EXPECT_EQ(never_indexed.find(0), nullptr);
  EXPECT_EQ(never_indexed.begin(), never_indexed.end());
  Map indexed;
  indexed.index_appended();
  EXPECT_TRUE(indexed.empty());
  EXPECT_EQ(indexed.find(0), nullptr);
  EXPECT_EQ(indexed.begin(), indexed.end());
}

// A second round of appending: its values replace the first round's.
TEST(SeededIdMapTest, IndexingAgainTakesLaterValues) {
  for (const std::size_t expected : kExpectedSizes) {
    SCOPED_TRACE(expected);
    Map map(expected);
    map.append({1, 10});
    map.append({2, 20});
    map.index_appended();
    map.append({2, 21});
    Map::Appender more = map.appender();
    more.append({3, 30});
    more.append({1, 11});
    map.adopt(std::move(more));
    map.append({3, 31});
    // Until indexed again, the map answers as before.
    EXPECT_EQ(map.find(2)->tag, 20);
    EXPECT_EQ(map.find(3), nullptr);
    map.index_appended(2);
    expect_holds(map, {{1, 11}, {2, 21}, {3, 31}});
  }
}

// Each map draws its own hashing, so the same keys come out in a different
// order: what the determinism check relies on.
TEST(SeededIdMapTest, IterationOrderDiffersBetweenMaps) {
  auto order = [] {
    Map map;
    for (std::uint32_t i = 0; i < 1000; ++i) map.append(Value{0x01000000 + i, 0});
    map.index_appended();
    std::vector<std::uint32_t> keys;
    for (const auto& [key, v] : map) keys.push_back(key);
    return keys;
  };
  const auto first = order();
  const auto second = order();
  ASSERT_EQ(first.size(), 1000u);
  EXPECT_EQ(std::set<std::uint32_t>(first.begin(), first.end()), std::set<std::uint32_t>(second.begin(), second.end()));
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace quillmoor::common
