// The per-run memo caches in front of the portal archive: scenes by id and
// object meshes by id. Both remember failures as absent values and never
// report an error; each map has its own random hash seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "quillmoor/common/math.h"
#include "quillmoor/common/seeded_hash_map.h"
#include "quillmoor/dat/archive.h"
#include "quillmoor/dat/scene.h"

namespace quillmoor::world_bake {

// An object's points in its own space, in no significant order.
using LocalMesh = std::vector<common::Vector3>;

// The vertex positions of graphics object `file_id`, newly built; absent
// when the file is missing, does not parse or has no vertices.
std::optional<LocalMesh> gfx_local_mesh(const dat::DatDatabase& portal, std::uint32_t file_id);

// Asked once per terrain vertex, so its index is one flat table of
// (id, scene number) slots, probed linearly from a seeded multiplicative
// hash (as SeededIdSet), instead of a node per scene.
class SceneCache {
 public:
  SceneCache();

  // The scene, or null when it cannot be fetched or parsed. The scene is
  // the cache's own and stays valid as long as the cache.
  const dat::Scene* lookup(const dat::DatDatabase& portal, std::uint32_t scene_id);

 private:
  struct Slot {
    std::uint32_t id = 0;
    std::uint32_t scene = kEmpty;  // index into scenes_
  };
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;

  std::size_t slot_of(std::uint32_t id) const {
    return static_cast<std::size_t>(((std::uint64_t{id} + offset_) * multiplier_) >> shift_);
  }
  void grow();

  std::uint64_t multiplier_;
  std::uint64_t offset_;
  unsigned shift_ = 64;                                    // 64 - log2 of the slot count
  std::vector<Slot> slots_;                                // a power of two, at most half taken
  std::vector<std::unique_ptr<const dat::Scene>> scenes_;  // null: absent; each at a fixed address
};

class MeshCache {
 public:
  // The mesh of a graphics object (kind byte 0x01) or of a setup model
  // (0x02, its parts' points joined in order); absent for any other kind,
  // without reading the archive. The pointer stays valid until the next
  // lookup.
  const LocalMesh* lookup(const dat::DatDatabase& portal, std::uint32_t object_id);

 private:
  common::SeededHashMap<std::uint32_t, std::optional<LocalMesh>> meshes_;
};

}  // namespace quillmoor::world_bake
