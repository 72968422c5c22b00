// A set of 32-bit ids in one flat table, probed linearly and seeded at
// random per instance like every map of the system: for sets that are only
// asked "seen before?" many times over, such as the directory nodes an
// archive walk has visited, where a node-based set would take an
// allocation and a cache miss per id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillmoor::common {

class SeededIdSet {
 public:
  SeededIdSet();

  // Adds `id`; false when it was already there.
  bool insert(std::uint32_t id);
  bool contains(std::uint32_t id) const;
  // Starts fetching the slot where `id` would go, for an insert soon after.
  void prefetch(std::uint32_t id) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[slot_of(id)]);
  }
  std::size_t size() const { return size_; }
  // Calls `f` with every id, in the set's own (seeded) order.
  template <class F>
  void for_each(F f) const {
    if (has_zero_) f(std::uint32_t{0});
    for (const std::uint32_t id : slots_) {
      if (id != 0) f(id);
    }
  }

 private:
  std::size_t slot_of(std::uint32_t id) const;
  void grow();

  std::uint64_t multiplier_;
  std::uint64_t offset_;
  unsigned shift_ = 64;  // 64 - log2 of the slot count
  std::size_t size_ = 0;
  bool has_zero_ = false;             // 0 marks an empty slot, so it is kept aside
  std::vector<std::uint32_t> slots_;  // a power of two, at most half taken
};

}  // namespace quillmoor::common
