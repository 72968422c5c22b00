// A hash map from 32-bit ids to small values, seeded at random per
// instance, for maps filled in one go with a very large number of entries
// (the file index of a cell archive holds over a million).
//
// Values are stored once, in chunks that never move. The table is a row of
// slots probed eight at a time: a control byte per slot (empty, or seven
// bits of the key's hash) and a 32-bit number naming the value, so that a
// probe reads one word of control bytes and rarely needs a value itself.
//
// The top bits of the hash choose both the slot's place in the table and
// one of up to 32 partitions. `append` stores each value with its
// partition; `index_appended` enters the partitions one after the other,
// so that the slots being written lie in one partition's stretch of the
// table, small enough to stay in cache, while the values are read in the
// order they were stored. A million entries are indexed without a cache
// miss per entry.
//
// The hash is a multiply-shift with a random odd multiplier and a random
// offset, drawn per instance, so two maps holding the same keys iterate
// (table order) differently, as SeededHashMap does. Nothing may depend on
// that order.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "quillmoor/common/seeded_hash_map.h"

namespace quillmoor {

// `KeyOf` is a stateless function object giving a value's key; values are
// copied bytewise and must be trivially copyable.
template <class V, class KeyOf>
class SeededIdMap {
  static_assert(std::is_trivially_copyable_v<V>, "values are stored bytewise");

 public:
  using key_type = std::uint32_t;
  using mapped_type = V;

  // `expected_values` only tunes the layout (partitions pay off for large
  // maps); an over-estimate is harmless, and any number of values may be
  // appended whatever it says.
  explicit SeededIdMap(std::size_t expected_values = 0)
      : multiplier_(next_hash_seed() | 1), offset_(next_hash_seed()) {
    partition_bits_ = std::min(kMaxPartitionBits, static_cast<unsigned>(std::bit_width(expected_values / 32768)));
    partitions_.resize(std::size_t{1} << partition_bits_);
  }
  SeededIdMap(SeededIdMap&&) noexcept = default;
  SeededIdMap& operator=(SeededIdMap&&) noexcept = default;
  SeededIdMap(const SeededIdMap&) = delete;
  SeededIdMap& operator=(const SeededIdMap&) = delete;

  // Keys that can be found.
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Stores `value` under its key without making it findable yet.
  void append(const V& value) {
    Partition& p = partitions_[partition_of(hash(KeyOf{}(value)))];
    if (p.next == p.end) {
      p.next = arena_.chunk();
      p.end = p.next + kChunk;
      p.chunks.push_back(p.next);
    }
    std::memcpy(p.next++, &value, sizeof(V));
    ++p.stored;
  }

  // Makes every appended value findable, as if each had been inserted in
  // the order they came: of the values with one key, the last appended is
  // the one the map holds. The table is sized once, for all of them.
  void index_appended() {
    // Values are numbered from 1 across the partitions, in order.
    std::size_t stored = 0;
    for (Partition& p : partitions_) {
      p.first_number = static_cast<std::uint32_t>(stored + 1);
      p.numbered_count = p.stored;
      stored += p.stored;
    }
    if (stored >= std::numeric_limits<std::uint32_t>::max()) throw std::length_error("SeededIdMap: too many values");
    groups_ = stored / 7 + 2;  // at most seven slots in eight taken
    control_.assign(groups_ * kGroup, 0);
    slots_.reset(new std::uint32_t[groups_ * kGroup]);  // read only where a control byte is set
    // The loop works on copies of what it needs: the stores to control
    // bytes could otherwise alias any member and force reloads.
    const std::uint64_t multiplier = multiplier_;
    const std::uint64_t offset = offset_;
    const std::size_t groups = groups_;
    std::uint8_t* const control = control_.data();
    std::uint32_t* const slots = slots_.get();
    std::size_t size = 0;
    for (const Partition& part : partitions_) {
      for (std::size_t first = 0; first < part.stored; first += kChunk) {
        const V* chunk = part.chunks[first / kChunk];
        const std::size_t n = std::min(kChunk, part.stored - first);
        for (std::size_t j = 0; j < n; ++j) {
          // The values far ahead, the control bytes of those near ahead.
          if (j + kValuesAhead < n) __builtin_prefetch(&chunk[j + kValuesAhead]);
          if (j + kGroupsAhead < n) {
            __builtin_prefetch(control + group_in(mix(KeyOf{}(chunk[j + kGroupsAhead]), multiplier, offset), groups) * kGroup);
          }
          const key_type key = KeyOf{}(chunk[j]);
          const std::uint64_t h = mix(key, multiplier, offset);
          const auto number = static_cast<std::uint32_t>(part.first_number + first + j);
          const Place place = probe(control, slots, groups, h, part, key);
          if (!place.found) {
            control[place.slot] = control_of(h);
            ++size;
          }
          // A value replaced stays stored but is no longer reachable.
          slots[place.slot] = number;
        }
      }
    }
    size_ = size;
  }

  const V* find(key_type key) const {
    if (groups_ == 0) return nullptr;
    const std::uint64_t h = hash(key);
    // A key's values all lie in its own partition.
    const Partition& part = partitions_[partition_of(h)];
    const Place place = probe(control_.data(), slots_.get(), groups_, h, part, key);
    return place.found ? &part.numbered(slots_[place.slot]) : nullptr;
  }
  bool contains(key_type key) const { return find(key) != nullptr; }

  // Starts bringing the table's part for `key` into the cache (its control
  // bytes and slot numbers), so that a find for it shortly after waits for
  // less; only the value itself then remains to be fetched.
  void prefetch(key_type key) const {
    if (groups_ == 0) return;
    const std::size_t g = group_in(hash(key), groups_);
    __builtin_prefetch(control_.data() + g * kGroup);
    __builtin_prefetch(slots_.get() + g * kGroup);
  }

  // Walks the table: (key, value) pairs in the map's own, seeded order.
  class const_iterator {
   public:
    using value_type = std::pair<key_type, const V&>;
    const_iterator(const SeededIdMap* map, std::size_t slot) : map_(map), slot_(slot) { skip(); }
    value_type operator*() const {
      const V& v = map_->value_of(map_->slots_[slot_]);
      return {KeyOf{}(v), v};
    }
    const_iterator& operator++() {
      ++slot_;
      skip();
      return *this;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.slot_ == b.slot_; }
    friend bool operator!=(const const_iterator& a, const const_iterator& b) { return a.slot_ != b.slot_; }

   private:
    void skip() {
      while (slot_ < map_->control_.size() && map_->control_[slot_] == 0) ++slot_;
    }
    const SeededIdMap* map_;
    std::size_t slot_;
  };
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, control_.size()); }

 private:
  static constexpr unsigned kMaxPartitionBits = 5;
  static constexpr std::size_t kChunk = 1024;  // values per chunk
  static constexpr std::size_t kValuesAhead = 128;  // fetched ahead while indexing
  static constexpr std::size_t kGroupsAhead = 16;
  static constexpr std::size_t kGroup = 8;     // slots probed together
  static constexpr std::uint64_t kLowBits = 0x0101010101010101ull;
  static constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

  // Chunks are cut from slabs that double in size up to a limit: a small
  // map takes little, a large one few allocations.
  class Arena {
   public:
    V* chunk() {
      if (used_ == slab_chunks_) {
        slab_chunks_ = slabs_.empty() ? 1 : std::min<std::size_t>(slab_chunks_ * 2, 64);
        slabs_.emplace_back(new std::byte[slab_chunks_ * kChunk * sizeof(V)]);
        used_ = 0;
      }
      return std::launder(reinterpret_cast<V*>(slabs_.back().get())) + kChunk * used_++;
    }

   private:
    std::vector<std::unique_ptr<std::byte[]>> slabs_;
    std::size_t slab_chunks_ = 0;
    std::size_t used_ = 0;
  };

  struct Partition {
    std::vector<V*> chunks;  // kChunk values each
    std::size_t stored = 0;
    // As of the last indexing: the number of its first value in the
    // table's slots (numbers run on from partition to partition, from 1),
    // and how many it had.
    std::uint32_t first_number = 0;
    std::size_t numbered_count = 0;
    V* next = nullptr;  // where the next value goes, in the last chunk
    V* end = nullptr;

    const V& at(std::size_t i) const { return chunks[i / kChunk][i % kChunk]; }
    bool holds(std::uint32_t number) const { return number - first_number < numbered_count; }
    const V& numbered(std::uint32_t number) const { return at(number - first_number); }
  };

  static std::uint64_t mix(key_type key, std::uint64_t multiplier, std::uint64_t offset) {
    return (std::uint64_t{key} + offset) * multiplier;
  }
  std::uint64_t hash(key_type key) const { return mix(key, multiplier_, offset_); }
  std::size_t partition_of(std::uint64_t h) const {
    return partition_bits_ == 0 ? 0 : static_cast<std::size_t>(h >> (64 - partition_bits_));
  }
  // The top 32 bits scaled to the number of groups, so that each
  // partition's values fall in one stretch of the table.
  static std::size_t group_in(std::uint64_t h, std::size_t groups) {
    return static_cast<std::size_t>(((h >> 32) * groups) >> 32);
  }
  // A taken slot's control byte: the high bit and seven more bits of the
  // hash. 0 is an empty slot.
  static std::uint8_t control_of(std::uint64_t h) { return static_cast<std::uint8_t>(0x80 | ((h >> 25) & 0x7F)); }

  // The control bytes of group `g`, the first slot's in the lowest byte.
  static std::uint64_t load_group(const std::uint8_t* control, std::size_t g) {
    std::uint64_t bytes;
    std::memcpy(&bytes, control + g * kGroup, sizeof bytes);
    if constexpr (std::endian::native == std::endian::big) bytes = reverse_bytes(bytes);
    return bytes;
  }
  static constexpr std::uint64_t reverse_bytes(std::uint64_t x) {
    std::uint64_t r = 0;
    for (int k = 0; k < 8; ++k, x >>= 8) r = (r << 8) | (x & 0xFF);
    return r;
  }
  // The high bit of every byte of `bytes` that may equal `control`: every
  // equal byte, and now and then one above an equal byte, which the
  // caller checks.
  static std::uint64_t matching(std::uint64_t bytes, std::uint8_t control) {
    const std::uint64_t x = bytes ^ (kLowBits * control);
    return (x - kLowBits) & ~x & kHighBits;
  }
  static std::uint64_t empties(std::uint64_t bytes) { return ~bytes & kHighBits; }
  // The slot in a group of the lowest byte marked in `mask`.
  static std::size_t lowest(std::uint64_t mask) { return static_cast<std::size_t>(std::countr_zero(mask)) / 8; }

  // Where `key`, of hash `h` and partition `part`, stands in the table:
  // the slot that holds it, else the first empty slot on its way.
  struct Place {
    std::size_t slot;
    bool found;
  };
  static Place probe(const std::uint8_t* control, const std::uint32_t* slots, std::size_t groups, std::uint64_t h,
                     const Partition& part, key_type key) {
    const std::uint8_t byte = control_of(h);
    for (std::size_t g = group_in(h, groups);; g = g + 1 == groups ? 0 : g + 1) {
      const std::uint64_t bytes = load_group(control, g);
      for (std::uint64_t m = matching(bytes, byte); m != 0; m &= m - 1) {
        const std::size_t slot = g * kGroup + lowest(m);
        if (control[slot] == byte && part.holds(slots[slot]) && KeyOf{}(part.numbered(slots[slot])) == key) {
          return {slot, true};
        }
      }
      if (const std::uint64_t e = empties(bytes); e != 0) return {g * kGroup + lowest(e), false};
    }
  }

  // The value a slot's number names, in whichever partition holds it.
  const V& value_of(std::uint32_t number) const {
    const auto after = std::upper_bound(partitions_.begin(), partitions_.end(), number,
                                        [](std::uint32_t n, const Partition& p) { return n < p.first_number; });
    return std::prev(after)->numbered(number);
  }

  std::uint64_t multiplier_;
  std::uint64_t offset_;
  unsigned partition_bits_ = 0;
  std::size_t groups_ = 0;
  std::size_t size_ = 0;
  std::vector<Partition> partitions_;
  std::vector<std::uint8_t> control_;  // a byte per slot, kGroup slots a group
  std::unique_ptr<std::uint32_t[]> slots_;  // a value's number per slot, read where the control byte is set
  Arena arena_;
};

}  // namespace quillmoor
