/*
 * Memo caches that read scenes and object meshes from the portal archive once per id and remember
 * failures as null. SceneCache owns each parsed scene behind a pointer and finds it through its
 * own linear-probing slot table. MeshCache picks a builder from the id's top byte, and a setup's
 * mesh joins its parts' meshes.
 */
#include "quillmoor/world_bake/model_caches.h"

#include <bit>

#include "quillmoor/dat/gfx_obj.h"
#include "quillmoor/dat/setup_model.h"

namespace quillmoor::world_bake {

std::optional<LocalMesh> gfx_local_mesh(const dat::DatDatabase& portal, std::uint32_t file_id) {
  auto bytes = portal.get_file(file_id);
  if (!bytes.ok()) return std::nullopt;
  dat::BinReader reader(*bytes);
  auto gfx = dat::GfxObj::unpack(reader);
  if (!gfx.ok() || gfx->vertex_array.vertices.empty()) return std::nullopt;
  LocalMesh points;
  points.reserve(gfx->vertex_array.vertices.size());
  // Only each vertex's origin is kept, in the container's iteration order.
  for (const auto& [vertex_id, vertex] : gfx->vertex_array.vertices) points.push_back(vertex.origin);
  return points;
}

SceneCache::SceneCache() : multiplier_(common::next_hash_seed() | 1), offset_(common::next_hash_seed()) {}

void SceneCache::grow() {
  const std::size_t capacity = slots_.empty() ? 64 : slots_.size() * 2;
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(capacity, Slot{});
  // Capacity 64 gives a shift of 58, so slot_of keeps the hash's top six bits, which pick one of
  // the 64 slots.
  shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
  const std::size_t mask = capacity - 1;
  for (const Slot& slot : old) {
    if (slot.scene == kEmpty) continue;
    // Each old slot is placed again under the new shift, since the shift changes each id's home
    // slot.
    std::size_t i = slot_of(slot.id);
    while (slots_[i].scene != kEmpty) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

const dat::Scene* SceneCache::lookup(const dat::DatDatabase& portal, std::uint32_t scene_id) {
  if (!slots_.empty()) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = slot_of(scene_id); slots_[i].scene != kEmpty; i = (i + 1) & mask) {
      if (slots_[i].id == scene_id) return scenes_[slots_[i].scene].get();
    }
  }
  // A missing or unparsable scene is still recorded, as a null pointer, so later lookups of it
  // return null without reading the archive.
  std::unique_ptr<const dat::Scene> scene;
  if (auto bytes = portal.get_file(scene_id); bytes.ok()) {
    dat::BinReader reader(*bytes);
    if (auto parsed = dat::Scene::unpack(reader); parsed.ok()) {
      scene = std::make_unique<const dat::Scene>(std::move(parsed).value());
    }
  }
  // The first lookup grows the empty table to 64 slots. With 32 entries stored, the 33rd doubles
  // it to 128, which keeps at least half the slots empty so that every probe loop reaches an empty
  // slot.
  if ((scenes_.size() + 1) * 2 > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = slot_of(scene_id);
  while (slots_[i].scene != kEmpty) i = (i + 1) & mask;
  slots_[i] = Slot{scene_id, static_cast<std::uint32_t>(scenes_.size())};
  scenes_.push_back(std::move(scene));
  return scenes_.back().get();
}

namespace {

std::optional<LocalMesh> setup_local_mesh(const dat::DatDatabase& portal, std::uint32_t setup_id) {
  auto bytes = portal.get_file(setup_id);
  if (!bytes.ok()) return std::nullopt;
  dat::BinReader reader(*bytes);
  auto setup = dat::SetupModel::unpack(reader);
  if (!setup.ok() || setup->parts.empty()) return std::nullopt;
  LocalMesh joined;
  // Each part is read as a graphics object whatever its kind byte, and a part without a mesh is
  // skipped.
  for (const std::uint32_t part : setup->parts) {
    if (auto mesh = gfx_local_mesh(portal, part)) joined.insert(joined.end(), mesh->begin(), mesh->end());
  }
  if (joined.empty()) return std::nullopt;
  return joined;
}

}  // namespace

const LocalMesh* MeshCache::lookup(const dat::DatDatabase& portal, std::uint32_t object_id) {
  auto it = meshes_.find(object_id);
  if (it == meshes_.end()) {
    std::optional<LocalMesh> mesh;
    switch (object_id >> 24) {
      case 0x01: mesh = gfx_local_mesh(portal, object_id); break;
      case 0x02: mesh = setup_local_mesh(portal, object_id); break;
      default: break;  // no other kind has a mesh
    }
    it = meshes_.emplace(object_id, std::move(mesh)).first;
  }
  return it->second ? &*it->second : nullptr;
}

}  // namespace quillmoor::world_bake
