// A hash map from 32-bit ids to small values, seeded at random per
// instance, for maps filled in one go with a very large number of entries
// (the file index of a cell archive holds over a million).
//
// Values are stored once, in chunks that never move. The table is a row of
// slots probed eight at a time: a control byte per slot (empty, or seven
// bits of the key's hash) and a 32-bit number naming the value, so that a
// probe reads one word of control bytes and rarely needs a value itself.
//
// The top bits of the hash choose one of up to 32 partitions, and each
// partition owns an equal stretch of the table, sized for the largest, in
// which its keys are placed and probed (wrapping round within it).
// `append` stores each value with its partition; `index_appended` enters
// the partitions one after the other, so that the slots being written lie
// in one partition's stretch, small enough to stay in cache, while the
// values are read in the order they were stored. A million entries are indexed without a cache
// miss per entry, and partitions can be entered by several threads at once.
//
// Values may also be gathered apart, by an `Appender` (one per thread,
// say), and handed over with `adopt`: they then count as appended after
// everything the map held, without being copied.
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
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "quillmoor/common/run_in_parallel.h"
#include "quillmoor/common/seeded_hash_map.h"

namespace quillmoor::common {

// `KeyOf` is a stateless function object giving a value's key; values are
// copied bytewise and must be trivially copyable.
template <class V, class KeyOf>
class SeededIdMap {
  static_assert(std::is_trivially_copyable_v<V>, "values are stored bytewise");

  static constexpr unsigned kMaxPartitionBits = 5;
  static constexpr std::size_t kChunk = 1024;       // values per chunk
  static constexpr std::size_t kValuesAhead = 128;  // fetched ahead while indexing
  static constexpr std::size_t kGroupsAhead = 16;
  static constexpr std::size_t kGroup = 8;  // slots probed together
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

  // A partition's values: chunks of up to kChunk values, in the order they
  // were appended. A chunk may be left part-filled when an appender's chunks
  // follow it, so a value's number is its chunk's position times kChunk
  // plus its place in the chunk.
  struct Chunk {
    V* values;
    std::size_t count;  // of the last chunk: as of the last seal()
  };
  struct Values {
    std::vector<Chunk> chunks;
    V* next = nullptr;  // where the next value goes, in the last chunk
    V* end = nullptr;
    std::size_t stored = 0;

    void append(const V& value, Arena& arena) {
      if (next == end) {
        seal();
        next = arena.chunk();
        end = next + kChunk;
        chunks.push_back({next, 0});
      }
      std::memcpy(next++, &value, sizeof(V));
      ++stored;
    }
    // Brings the last chunk's count up to date.
    void seal() {
      if (!chunks.empty()) chunks.back().count = static_cast<std::size_t>(next - chunks.back().values);
    }
  };

 public:
  using key_type = std::uint32_t;
  using mapped_type = V;

  // Gathers values apart from the map, partitioned as the map does; see
  // adopt. Made by the map's appender() and adopted by the same map; used
  // by one thread at a time.
  class Appender {
   public:
    Appender(Appender&&) noexcept = default;
    Appender& operator=(Appender&&) noexcept = default;

    void append(const V& value) {
      partitions_[partition_of(mix(KeyOf{}(value), multiplier_, offset_), bits_)].append(value, arena_);
    }

   private:
    friend class SeededIdMap;
    Appender(std::uint64_t multiplier, std::uint64_t offset, unsigned bits)
        : multiplier_(multiplier), offset_(offset), bits_(bits), partitions_(std::size_t{1} << bits) {}

    std::uint64_t multiplier_;
    std::uint64_t offset_;
    unsigned bits_;
    std::vector<Values> partitions_;
    Arena arena_;
  };

  // `expected_values` only tunes the layout (partitions pay off for large
  // maps); an over-estimate is harmless, and any number of values may be
  // appended whatever it says.
  explicit SeededIdMap(std::size_t expected_values = 0) : multiplier_(next_hash_seed() | 1), offset_(next_hash_seed()) {
    partition_bits_ = std::min(kMaxPartitionBits, static_cast<unsigned>(std::bit_width(expected_values / 32768)));
    partitions_.resize(std::size_t{1} << partition_bits_);
    arenas_.resize(1);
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
    partitions_[partition_of(hash(KeyOf{}(value)), partition_bits_)].values.append(value, arenas_.front());
  }

  Appender appender() const { return Appender(multiplier_, offset_, partition_bits_); }

  // Takes over the values `other` gathered as if they were appended now,
  // after everything appended so far, without copying them.
  void adopt(Appender&& other) {
    for (std::size_t p = 0; p < partitions_.size(); ++p) {
      Values& mine = partitions_[p].values;
      Values& theirs = other.partitions_[p];
      if (theirs.chunks.empty()) continue;
      mine.seal();
      theirs.seal();
      mine.chunks.insert(mine.chunks.end(), theirs.chunks.begin(), theirs.chunks.end());
      mine.next = theirs.next;  // appending goes on in their last chunk
      mine.end = theirs.end;
      mine.stored += theirs.stored;
      theirs = Values{};
    }
    arenas_.push_back(std::move(other.arena_));
  }

  // Makes every appended value findable, as if each had been inserted in
  // the order they came: of the values with one key, the last appended is
  // the one the map holds. The table is sized once, for all of them. With
  // more than one thread the partitions are shared out among them (the
  // result is the same).
  void index_appended(unsigned threads = 1) {
    std::size_t largest = 0;
    for (Partition& p : partitions_) {
      p.values.seal();
      largest = std::max(largest, p.values.stored);
      if (p.values.chunks.size() > std::numeric_limits<std::uint32_t>::max() / kChunk) {
        throw std::length_error("SeededIdMap: too many values");
      }
    }
    stretch_ = largest / 7 + 2;  // at most seven slots in eight taken
    groups_ = stretch_ * partitions_.size();
    control_.assign(groups_ * kGroup, 0);
    slots_.reset(new std::uint32_t[groups_ * kGroup]);  // read only where a control byte is set
    const std::size_t n = partitions_.size();
    const std::size_t workers = std::max<std::size_t>(1, std::min<std::size_t>(threads, n));
    std::vector<std::size_t> found(workers, 0);
    run_in_parallel(workers, [&](std::size_t w) {
      for (std::size_t p = w; p < n; p += workers) found[w] += index_partition(p);
    });
    size_ = 0;
    for (const std::size_t f : found) size_ += f;
  }

  const V* find(key_type key) const {
    if (groups_ == 0) return nullptr;
    const std::uint64_t h = hash(key);
    const std::size_t p = partition_of(h, partition_bits_);
    const Partition& part = partitions_[p];
    const Place place = probe(control_.data(), slots_.get(), part, p * stretch_, stretch_, groups_, h, key);
    return place.found ? &part.values_at(slots_[place.slot]) : nullptr;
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
      const V& v = map_->value_in(slot_);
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
  struct Partition {
    Values values;

    const V& values_at(std::uint32_t number) const { return values.chunks[number / kChunk].values[number % kChunk]; }
  };

  static std::uint64_t mix(key_type key, std::uint64_t multiplier, std::uint64_t offset) {
    return (std::uint64_t{key} + offset) * multiplier;
  }
  std::uint64_t hash(key_type key) const { return mix(key, multiplier_, offset_); }
  static std::size_t partition_of(std::uint64_t h, unsigned bits) {
    return bits == 0 ? 0 : static_cast<std::size_t>(h >> (64 - bits));
  }
  // The group where a key's probe starts: the top 32 bits of the hash
  // scaled to the number of groups. The partition's bits lead them, so the
  // group lies in the partition's stretch (the stretches being equal).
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
  // the slot that holds it, else the first empty slot on its way. The
  // probe stays in the partition's stretch of `stretch` groups from
  // `first`, which always has an empty slot. (Static, with everything it
  // needs passed in: the stores to control bytes while indexing could
  // otherwise alias any member and force reloads.)
  struct Place {
    std::size_t slot;
    bool found;
  };
  static Place probe(const std::uint8_t* control, const std::uint32_t* slots, const Partition& part, std::size_t first,
                     std::size_t stretch, std::size_t groups, std::uint64_t h, key_type key) {
    const std::uint8_t byte = control_of(h);
    const std::size_t last = first + stretch - 1;
    for (std::size_t g = group_in(h, groups);; g = g == last ? first : g + 1) {
      const std::uint64_t bytes = load_group(control, g);
      for (std::uint64_t m = matching(bytes, byte); m != 0; m &= m - 1) {
        const std::size_t slot = g * kGroup + lowest(m);
        if (control[slot] == byte && KeyOf{}(part.values_at(slots[slot])) == key) return {slot, true};
      }
      if (const std::uint64_t e = empties(bytes); e != 0) return {g * kGroup + lowest(e), false};
    }
  }

  // Enters one partition's values into its stretch; returns how many keys
  // it holds.
  std::size_t index_partition(std::size_t p) {
    const Partition& part = partitions_[p];
    std::uint8_t* const control = control_.data();
    std::uint32_t* const slots = slots_.get();
    const std::uint64_t multiplier = multiplier_;
    const std::uint64_t offset = offset_;
    const std::size_t groups = groups_;
    const std::size_t stretch = stretch_;
    const std::size_t first = p * stretch;
    std::size_t keys = 0;
    for (std::size_t c = 0; c < part.values.chunks.size(); ++c) {
      const Chunk& chunk = part.values.chunks[c];
      const std::size_t n = chunk.count;
      for (std::size_t j = 0; j < n; ++j) {
        // The values far ahead, the control bytes of those near ahead.
        if (j + kValuesAhead < n) __builtin_prefetch(&chunk.values[j + kValuesAhead]);
        if (j + kGroupsAhead < n) {
          const key_type ahead = KeyOf{}(chunk.values[j + kGroupsAhead]);
          __builtin_prefetch(control + group_in(mix(ahead, multiplier, offset), groups) * kGroup);
        }
        const key_type key = KeyOf{}(chunk.values[j]);
        const std::uint64_t h = mix(key, multiplier, offset);
        const Place place = probe(control, slots, part, first, stretch, groups, h, key);
        if (!place.found) {
          control[place.slot] = control_of(h);
          ++keys;
        }
        // A value replaced stays stored but is no longer reachable.
        slots[place.slot] = static_cast<std::uint32_t>(c * kChunk + j);
      }
    }
    return keys;
  }

  // The value a taken slot names, of the partition whose stretch it lies in.
  const V& value_in(std::size_t slot) const { return partitions_[slot / kGroup / stretch_].values_at(slots_[slot]); }

  std::uint64_t multiplier_;
  std::uint64_t offset_;
  unsigned partition_bits_ = 0;
  std::size_t stretch_ = 0;  // groups per partition
  std::size_t groups_ = 0;
  std::size_t size_ = 0;
  std::vector<Partition> partitions_;
  std::vector<std::uint8_t> control_;       // a byte per slot, kGroup slots a group
  std::unique_ptr<std::uint32_t[]> slots_;  // a value's number per slot, read where the control byte is set
  std::vector<Arena> arenas_;               // the map's own first, then those adopted
};

}  // namespace quillmoor::common
