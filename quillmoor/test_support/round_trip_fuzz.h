// Shared pieces of the round-trip fuzz targets (`*_round_trip_fuzzer.cc`):
// a source of field values drawn from the fuzzer's bytes, and the image of
// a record, every field in order as bytes (floats as their bits, so NaN
// payloads and the sign of zero count; keyed sections by increasing key;
// lists with their length; absent and present optionals told apart). Two
// records are the same exactly when their images are. The image has no
// tie to any file layout: a field the writer forgets or the reader
// misplaces shows up as a difference.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "quillmoor/authoring/byte_writer.h"
#include "quillmoor/authoring/math_records_writer.h"
#include "quillmoor/common/text_encoding.h"
#include "quillmoor/dat/gfx_obj.h"
#include "quillmoor/dat/landblock.h"
#include "quillmoor/dat/region.h"
#include "quillmoor/dat/scene.h"
#include "quillmoor/dat/setup_model.h"

namespace quillmoor::test_support::round_trip {

using Bytes = std::vector<std::uint8_t>;

// Field values from the fuzzer's bytes, little-endian; zeros once they run out.
class FuzzSource {
 public:
  // The source only keeps the pointer, so the fuzzer's buffer must outlive it.
  FuzzSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // Past the end every read yields 0, so a short input still builds a whole record with its
  // remaining fields zero.
  std::uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | (u8() << 8)); }
  std::uint32_t u32() { return std::uint32_t{u16()} | (std::uint32_t{u16()} << 16); }
  std::uint64_t u64() { return std::uint64_t{u32()} | (std::uint64_t{u32()} << 32); }
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  // The bits are reinterpreted, not converted, so NaNs with any payload, infinities, denormals and
  // negative zero all come out of fuzzer bytes.
  float f32() {
    const std::uint32_t bits = u32();
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
  }
  double f64() {
    const std::uint64_t bits = u64();
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
  }
  // Only the lowest bit counts: 0x02 gives false, 0x03 true.
  bool flag() { return (u8() & 1) != 0; }
  // 0 to max (max below 256).
  std::size_t count(std::size_t max) { return u8() % (max + 1); }
  // Each byte comes from u8, so bytes past the input's end are zero.
  Bytes bytes(std::size_t n) {
    Bytes out(n);
    for (auto& b : out) b = u8();
    return out;
  }
  // A text the region files can store: up to 40 characters of windows-1252,
  // as UTF-8.
  std::string text() { return common::decode_windows1252(bytes(count(40))); }

  // Braced initializers evaluate left to right, so the components take consecutive values from the
  // source in the order written.
  common::Vector3 vector3() { return common::Vector3{f32(), f32(), f32()}; }
  common::Quaternion quaternion() { return common::Quaternion{f32(), f32(), f32(), f32()}; }
  common::Sphere sphere() { return common::Sphere{vector3(), f32()}; }
  common::Plane plane() { return common::Plane{vector3(), f32()}; }
  dat::Frame frame() { return dat::Frame{vector3(), quaternion()}; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// --- Images ------------------------------------------------------------------

class Image {
 public:
  // Every integer field is widened to eight bytes, so its declared width does not change the image
  // of a value.
  Image& u(std::uint64_t v) {
    out_.u64(v);
    return *this;
  }
  // The argument's type picks the overload, so a float writes four bytes and a double eight.
  Image& f(float v) {
    out_.f32(v);  // the bits as they are
    return *this;
  }
  Image& f(double v) {
    out_.f64(v);
    return *this;
  }
  // The length comes first so strings laid end to end cannot run together: "ab" then "c" and "a"
  // then "bc" give different images.
  Image& s(const std::string& v) {
    out_.u64(v.size());
    out_.raw(v);
    return *this;
  }
  Image& bytes(const Bytes& v) {
    out_.u64(v.size());
    out_.bytes(v);
    return *this;
  }
  Image& present(bool v) { return u(v ? 1 : 0); }
  // Returns a reference into the writer, valid while this Image lives; image_of copies it out
  // before the Image is destroyed.
  const Bytes& take() const& { return out_.bytes(); }

  Image& operator()(const common::Vector3& v) { return f(v.x).f(v.y).f(v.z); }
  Image& operator()(const common::Quaternion& q) { return f(q.w).f(q.x).f(q.y).f(q.z); }
  Image& operator()(const common::Plane& p) { return (*this)(p.normal).f(p.d); }
  Image& operator()(const common::Sphere& s) { return (*this)(s.center).f(s.radius); }
  Image& operator()(const dat::Frame& fr) { return (*this)(fr.origin)(fr.orientation); }

  // A fixed-size array writes no length, its size being part of its type; the vector overload
  // below writes its length first.
  template <class T, std::size_t N>
  Image& values(const std::array<T, N>& a) {
    for (const T& v : a) u(v);
    return *this;
  }
  template <class T>
  Image& values(const std::vector<T>& a) {
    u(a.size());
    for (const T& v : a) u(v);
    return *this;
  }
  // Each element by `one`, after the length.
  template <class T, class F>
  Image& list(const std::vector<T>& a, F&& one) {
    u(a.size());
    for (const T& v : a) one(*this, v);
    return *this;
  }
  template <class T, class F>
  Image& optional(const std::optional<T>& v, F&& one) {
    present(v.has_value());
    if (v) one(*this, *v);
    return *this;
  }
  // Keys go in increasing order, so two maps with the same contents give the same image whatever
  // their hash order.
  template <class K, class V, class F>
  Image& keyed(const common::SeededHashMap<K, V>& map, F&& one) {
    u(map.size());
    for (const K key : authoring::sorted_keys(map)) {
      u(key);
      one(*this, map.at(key));
    }
    return *this;
  }

 private:
  authoring::ByteWriter out_;
};

// The image overloads below are chosen by record type, both by image_of and by the nested calls
// inside each other.
inline void image(Image& i, const dat::GameTime& g) {
  i.f(g.base_value).values(g.params).s(g.label);
  i.list(g.times_of_day, [](Image& j, const dat::TimeOfDay& t) { j.u(t.value).present(t.flag).s(t.name); });
  i.list(g.names, [](Image& j, const std::string& n) { j.s(n); });
  i.list(g.seasons, [](Image& j, const dat::Season& s) { j.u(s.value).s(s.name); });
}

inline void image(Image& i, const dat::Region& r) {
  i.u(r.id).u(r.region_number).u(r.version).s(r.name);
  i.values(r.land_parameters.params);
  i.list(r.land_parameters.land_height_table, [](Image& j, float h) { j.f(h); });
  image(i, r.game_time);
  // The section mask is imaged as well as each optional section's presence, so a reader that sets
  // one without the other gives a different image.
  i.u(r.section_mask);
  i.optional(r.sky_desc, [](Image& j, const dat::SkyDesc& sky) {
    j.f(sky.params[0]).f(sky.params[1]);
    j.list(sky.day_groups, [](Image& k, const dat::DayGroup& g) {
      k.u(g.value).s(g.name);
      k.list(g.sky_entries, [](Image& l, const dat::SkyEntry& e) { l.values(e.params); });
      k.list(g.times_of_day, [](Image& l, const dat::SkyTimeOfDay& t) {
        l.values(t.params);
        l.list(t.time_entries, [](Image& m, const dat::SkyTimeEntry& e) { m.values(e.params); });
      });
    });
  });
  i.optional(r.sound_desc, [](Image& j, const dat::SoundDesc& sound) {
    j.list(sound.ambient_descs, [](Image& k, const dat::AmbientSTBDesc& a) {
      k.u(a.value).list(a.entries, [](Image& l, const dat::AmbientEntry& e) { l.values(e.params); });
    });
  });
  i.optional(r.scene_desc, [](Image& j, const dat::SceneDesc& scenes) {
    j.list(scenes.scene_types, [](Image& k, const dat::SceneType& t) { k.u(t.value).values(t.scene_ids); });
  });
  const dat::TerrainDesc& t = r.terrain_desc;
  i.list(t.terrain_types,
         [](Image& j, const dat::TerrainType& type) { j.s(type.name).u(type.value).values(type.scene_type_indices); });
  i.u(t.value).u(t.terrain_tables.value);
  // Each of the three pair lists carries its own length, so an element moved from one list to the
  // next shows up.
  for (const auto* pairs : {&t.terrain_tables.pairs_1, &t.terrain_tables.pairs_2, &t.terrain_tables.pairs_3}) {
    i.list(*pairs, [](Image& j, const dat::TerrainPair& p) { j.values(p.values); });
  }
  i.list(t.terrain_tables.entries, [](Image& j, const dat::TerrainEntry& e) { j.values(e.values); });
  i.optional(r.region_misc, [](Image& j, const dat::RegionMisc& m) { j.values(m.params); });
}

inline void image(Image& i, const dat::ObjectDesc& o) {
  i.u(o.obj_id)(o.frame).f(o.frequency).f(o.displace_x).f(o.displace_y).f(o.min_scale).f(o.max_scale);
  i.f(o.max_rotation).f(o.min_slope).f(o.max_slope);
  // aux_a and aux_b go in as their 32-bit patterns, then widened like every other integer.
  i.u(static_cast<std::uint32_t>(o.aux_a)).u(static_cast<std::uint32_t>(o.aux_b)).u(o.skip_flag);
}

inline void image(Image& i, const dat::Scene& s) {
  i.u(s.id).list(s.objects, [](Image& j, const dat::ObjectDesc& o) { image(j, o); });
}

inline void image(Image& i, const dat::CellLandblock& c) {
  i.u(c.id).u(c.has_objects).values(c.terrain).values(c.height);
}

inline void image(Image& i, const dat::Stab& s) { i.u(s.id)(s.frame); }

inline void image(Image& i, const dat::LandblockInfo& info) {
  i.u(info.id).u(info.num_cells);
  i.list(info.objects, [](Image& j, const dat::Stab& s) { image(j, s); });
  i.u(info.pack_mask);
  i.list(info.buildings, [](Image& j, const dat::BuildInfo& b) {
    j.u(b.model_id)(b.frame).u(b.num_leaves);
    j.list(b.portals, [](Image& k, const dat::PortalInternal& p) {
      k.u(p.flags).u(p.other_cell_id).u(p.other_portal_id).values(p.stab_list);
    });
  });
  i.optional(info.restriction_tables, [](Image& j, const dat::RestrictionTable& t) {
    j.keyed(t.tables, [](Image& k, std::uint32_t v) { k.u(v); });
  });
}

inline void image(Image& i, const dat::LocationType& l) { i.u(l.part_id)(l.frame); }

inline void image(Image& i, const dat::SetupModel& s) {
  i.u(s.id).u(s.flags).values(s.parts).values(s.part_values);
  i.list(s.part_vectors, [](Image& j, const common::Vector3& v) { j(v); });
  i.keyed(s.locations_a, [](Image& j, const dat::LocationType& l) { image(j, l); });
  i.keyed(s.locations_b, [](Image& j, const dat::LocationType& l) { image(j, l); });
  i.keyed(s.placements, [](Image& j, const dat::PlacementType& p) {
    j.list(p.frames, [](Image& k, const dat::Frame& f) { k(f); });
    j.list(p.hooks, [](Image& k, const dat::AnimationHook& h) { k.u(h.hook_type).u(h.hook_param).bytes(h.payload); });
  });
  i.list(s.cyl_spheres, [](Image& j, const dat::CylSphere& c) { j(c.origin).f(c.radius).f(c.height); });
  i.list(s.spheres, [](Image& j, const common::Sphere& sp) { j(sp); });
  i.values(s.params);
  // extra_spheres are written with no length, unlike the lists around them.
  for (const common::Sphere& sp : s.extra_spheres) i(sp);
  i.keyed(s.lights, [](Image& j, const dat::LightInfo& l) {
    j(l.viewer_space_location).u(l.color).f(l.intensity).f(l.falloff).f(l.cone_angle);
  });
  // Each linked id writes its own presence flag, so which slots are empty counts, not only how
  // many values there are.
  for (const auto& linked : s.linked_ids) i.optional(linked, [](Image& j, std::uint32_t v) { j.u(v); });
}

inline void image(Image& i, const dat::Polygon& p) {
  i.u(p.point_count).u(p.uv_flags).u(p.side_mode).u(p.front_surface).u(p.back_surface);
  i.values(p.vertex_ids).values(p.front_uv_indices).values(p.back_uv_indices);
}

// A BSP tree, node by node in pre-order (iteratively: trees may be deep).
inline void image(Image& i, const dat::BspNode& root) {
  // An explicit stack stands in for recursion, so a tree many levels deep cannot overflow the call
  // stack.
  std::vector<const dat::BspNode*> pending = {&root};
  auto child = [&](const std::unique_ptr<dat::BspNode>& c) {
    i.present(c != nullptr);
    if (c) pending.push_back(c.get());
  };
  auto sphere = [](Image& j, const common::Sphere& s) { j(s); };
  while (!pending.empty()) {
    const dat::BspNode* node = pending.back();
    pending.pop_back();
    // The variant's index tells leaf, internal and portal nodes apart ahead of their fields, so a
    // node read back as the wrong kind differs at its first byte.
    i.u(node->value.index());
    if (const auto* leaf = node->leaf()) {
      i.u(leaf->leaf_index).u(leaf->solid).optional(leaf->sphere, sphere).values(leaf->poly_ids);
    } else if (const auto* in = node->internal()) {
      i.u(in->tag())(in->plane).optional(in->sphere, sphere).values(in->poly_ids);
      // Both children's presence flags are written with their parent, before either subtree, so
      // the image fixes the tree's shape as well as its contents.
      child(in->neg_child);  // popped after the positive child
      child(in->pos_child);
    } else if (const auto* portal = node->portal()) {
      i(portal->plane).optional(portal->sphere, sphere).values(portal->poly_ids);
      i.list(portal->portals, [](Image& j, const dat::PortalPoly& p) { j.u(p.portal_index).u(p.poly_id); });
      child(portal->neg_child);
      child(portal->pos_child);
    }
  }
}

inline void image(Image& i, const dat::GfxObj& g) {
  i.u(g.id).u(g.flags).values(g.surface_ids).u(g.vertex_array.vertex_type);
  i.keyed(g.vertex_array.vertices, [](Image& j, const dat::SWVertex& v) {
    j.u(v.num_uvs)(v.origin)(v.normal).list(v.uvs, [](Image& k, const dat::Vec2Duv& uv) { k.f(uv.u).f(uv.v); });
  });
  auto polygon = [](Image& j, const dat::Polygon& p) { image(j, p); };
  auto tree = [](Image& j, const dat::BspNode& n) { image(j, n); };
  // The physics polygons, physics tree and center come before the drawing polygons and tree, so
  // data swapped between the two sets shows up.
  i.keyed(g.physics_polygons, polygon).optional(g.physics_bsp, tree)(g.center);
  i.keyed(g.drawing_polygons, polygon).optional(g.drawing_bsp, tree);
  i.optional(g.extra_id, [](Image& j, std::uint32_t v) { j.u(v); });
}

// Picks the image overload for T by argument type; a record type without one does not compile.
template <class T>
Bytes image_of(const T& record) {
  Image i;
  image(i, record);
  return i.take();
}

// Stops the fuzzer with what was written, when the record read back is
// not the one written or the reader did not take exactly the written bytes.
template <class T>
void require_same(const char* format, const T& written, const T& read, const Bytes& bytes) {
  const Bytes a = image_of(written);
  const Bytes b = image_of(read);
  if (a == b) return;
  // `at` stops at the first differing byte, or at the shorter image's length when one is a prefix
  // of the other: images of 10 and 12 bytes agreeing on their first 10 give 10.
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  std::fprintf(stderr, "%s: the record read back differs from the one written, at byte %zu of its image\n", format, at);
  std::fprintf(stderr, "written file (%zu bytes):", bytes.size());
  // At most the first 256 bytes of the written file are dumped.
  for (std::size_t k = 0; k < bytes.size() && k < 256; ++k) std::fprintf(stderr, " %02X", bytes[k]);
  std::fprintf(stderr, "\n");
  // Aborting rather than returning makes the fuzzer stop and keep this input as a crashing one.
  std::abort();
}

// Reports "format: what" on standard error and aborts; it never returns.
[[noreturn]] inline void fail(const char* format, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", format, what.c_str());
  std::abort();
}

}  // namespace quillmoor::test_support::round_trip
