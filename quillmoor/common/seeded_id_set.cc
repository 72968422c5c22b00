/*
 * Keeps nonzero ids in a linearly probed power-of-two table, with zero held by a flag because zero
 * marks an empty slot. slot_of hashes with this instance's own multiplier and offset and keeps the
 * top bits, insert doubles the table before it would pass half full, and grow rehashes every
 * stored id into the larger table.
 */
#include "quillmoor/common/seeded_id_set.h"

#include <bit>

#include "quillmoor/common/seeded_hash_map.h"

namespace quillmoor::common {

namespace {
constexpr std::size_t kFirstCapacity = 64;
}  // namespace

SeededIdSet::SeededIdSet() : multiplier_(next_hash_seed() | 1), offset_(next_hash_seed()) {}

std::size_t SeededIdSet::slot_of(std::uint32_t id) const {
  // Keeps the top log2(slot count) bits of the product, so with 64 slots shift_ is 58 and every
  // result lies in 0..63.
  return static_cast<std::size_t>(((std::uint64_t{id} + offset_) * multiplier_) >> shift_);
}

bool SeededIdSet::contains(std::uint32_t id) const {
  if (id == 0) return has_zero_;
  if (slots_.empty()) return false;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = slot_of(id);; i = (i + 1) & mask) {
    if (slots_[i] == id) return true;
    if (slots_[i] == 0) return false;
  }
}

bool SeededIdSet::insert(std::uint32_t id) {
  if (id == 0) {
    if (has_zero_) return false;
    has_zero_ = true;
    ++size_;
    return true;
  }
  // With 64 slots, once size_ reaches 32 the next insert doubles the table first, so an empty slot
  // always remains and each probe loop ends.
  if ((size_ + 1) * 2 > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = slot_of(id);; i = (i + 1) & mask) {
    if (slots_[i] == id) return false;
    if (slots_[i] == 0) {
      slots_[i] = id;
      ++size_;
      return true;
    }
  }
}

void SeededIdSet::grow() {
  std::vector<std::uint32_t> old(slots_.empty() ? kFirstCapacity : slots_.size() * 2, 0);
  old.swap(slots_);
  shift_ = 64 - static_cast<unsigned>(std::countr_zero(slots_.size()));
  const std::size_t mask = slots_.size() - 1;
  for (const std::uint32_t id : old) {
    if (id == 0) continue;
    std::size_t i = slot_of(id);
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = id;
  }
}

}  // namespace quillmoor::common
