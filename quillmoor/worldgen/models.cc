/*
 * Produces the portal archive's model files: graphics objects for scenery and building parts, one
 * truncated graphics object, and setup models that assemble parts. box and ring_solid give point
 * lists. gfx_bytes turns a point list and GfxFeatures into a GfxObj whose polygons, uv layouts,
 * BSP trees and count widths change with a running variant number, so the set covers many encoding
 * forms. setup_bytes does the same for setup models, driven by SetupFeatures. model_files
 * serialises everything with the authoring writers. It returns the files in the order added or, if
 * any writer failed, the first error message only.
 */
#include "quillmoor/worldgen/models.h"

#include <cmath>

#include "quillmoor/authoring/gfx_obj_writer.h"
#include "quillmoor/authoring/setup_model_writer.h"
#include "quillmoor/dat/gfx_obj.h"
#include "quillmoor/dat/setup_model.h"
#include "quillmoor/worldgen/catalogue.h"

namespace quillmoor::worldgen {

namespace {

using dat::BspNode;

// Eight corners: bit 0 of k picks -hx or +hx, bit 1 picks -hy or +hy, and bit 2 picks the bottom
// z0 or the top z0 + h. For example, k = 5 gives (cx+hx, cy-hy, z0+h).
std::vector<common::Vector3> box(float hx, float hy, float h, float cx = 0, float cy = 0, float z0 = 0) {
  std::vector<common::Vector3> v;
  for (int k = 0; k < 8; ++k) {
    v.push_back({cx + ((k & 1) ? hx : -hx), cy + ((k & 2) ? hy : -hy), z0 + ((k & 4) ? h : 0.0f)});
  }
  return v;
}

// A ring of `sides` points at z0 and, when `apex` > z0, one point above its
// centre (a cone); otherwise a second ring at `top` (a prism).
std::vector<common::Vector3> ring_solid(float radius, int sides, float z0, float top, bool cone) {
  std::vector<common::Vector3> v;
  for (int k = 0; k < sides; ++k) {
    // Point k sits at the angle k * 2π / sides, so point 0 lies on the +x axis.
    const float a = static_cast<float>(k) * (6.2831855f / static_cast<float>(sides));
    v.push_back({radius * std::cos(a), radius * std::sin(a), z0});
  }
  if (cone) {
    v.push_back({0.0f, 0.0f, top});
  } else {
    // Each base point is copied to z = top, so top point sides + k lies above base point k.
    for (std::size_t k = 0; k < static_cast<std::size_t>(sides); ++k) v.push_back({v[k].x, v[k].y, top});
  }
  return v;
}

// The sphere is centred on the origin, not on the points. Its radius is the farthest point's
// distance from the origin, so offset boxes still fit inside.
common::Sphere bounding_sphere(const std::vector<common::Vector3>& points) {
  float r = 0;
  for (const auto& p : points) r = std::max(r, std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z));
  return common::Sphere{{0, 0, 0}, r};
}

common::Plane plane(float nx, float ny, float nz, float d) { return common::Plane{{nx, ny, nz}, d}; }

// Only physics-tree leaves carry solidity (odd indices are solid), a sphere and polygon ids.
// Leaves of other trees keep just their index.
BspNode leaf(std::uint32_t index, std::uint8_t kind, const common::Sphere& s, std::vector<std::uint16_t> polys) {
  dat::BspLeaf l;
  l.leaf_index = index;
  if (kind == dat::kBspPhysicsTree) {
    l.solid = index % 2;
    l.sphere = s;
    l.poly_ids = std::move(polys);
  }
  return BspNode(std::move(l));
}

// The tag's first four characters become the node type. Children are moved out of *pos and *neg,
// leaving those nodes moved-from. Cell trees get no sphere, and only trees that are neither
// physics nor cell trees get polygon ids.
BspNode internal(const char (&tag)[5], const common::Plane& p, std::uint8_t kind, const common::Sphere& s,
                 std::vector<std::uint16_t> polys, BspNode* pos, BspNode* neg) {
  dat::InternalNode n;
  for (std::size_t k = 0; k < 4; ++k) n.node_type[k] = tag[k];
  n.plane = p;
  if (pos) n.pos_child = std::make_unique<BspNode>(std::move(*pos));
  if (neg) n.neg_child = std::make_unique<BspNode>(std::move(*neg));
  if (kind != dat::kBspCellTree) n.sphere = s;
  if (kind != dat::kBspPhysicsTree && kind != dat::kBspCellTree) n.poly_ids = std::move(polys);
  return BspNode(std::move(n));
}

// A tree that, across the variants, uses every node form: leaves, portals
// (drawing trees) and the internal tags with both, one or no children,
// including one the format does not know.
BspNode feature_tree(std::uint8_t kind, int variant, const common::Sphere& s) {
  BspNode a = leaf(0, kind, s, {0, 1});
  BspNode b = leaf(1, kind, s, {2});
  BspNode c = leaf(2, kind, s, {});
  // The variant modulo 4 picks one of four tree shapes.
  switch (variant % 4) {
    case 0: {
      BspNode right = internal("BPnn", plane(0, 1, 0, 0), kind, s, {1}, &b, nullptr);
      return internal("BPIN", plane(1, 0, 0, 0), kind, s, {0, 1, 2}, &a, &right);
    }
    case 1: {
      BspNode left = internal("BpIN", plane(0, 0, 1, -1), kind, s, {2}, nullptr, &c);
      BspNode odd = internal("QMXX", plane(0, 1, 0, 2), kind, s, {3}, nullptr, nullptr);  // unknown tag: no children
      BspNode right = internal("BPnN", plane(0, 1, 0, 0), kind, s, {}, &b, &odd);
      return internal("BPIN", plane(1, 0, 0, 0), kind, s, {0}, &left, &right);
    }
    case 2: {
      BspNode inner = internal("BPIn", plane(0, 1, 0, 0), kind, s, {0}, &a, nullptr);
      BspNode empty = internal("BpIn", plane(0, 0, 1, 0), kind, s, {1}, nullptr, nullptr);  // c1 p needs c3 N
      BspNode neg = internal("BpnN", plane(1, 1, 0, 0), kind, s, {2}, nullptr, &empty);
      return internal("BPIN", plane(1, 0, 0, 0), kind, s, {}, &inner, &neg);
    }
    default: {
      // Trees other than drawing trees get a plain two-child node instead of a portal node in this
      // shape.
      if (kind != dat::kBspDrawingTree) return internal("BPIN", plane(1, 0, 0, 0), kind, s, {0}, &a, &b);
      dat::BspPortal portal;
      portal.plane = plane(0, 0, 1, 0);
      portal.pos_child = std::make_unique<BspNode>(std::move(a));
      portal.neg_child = std::make_unique<BspNode>(std::move(b));
      portal.sphere = s;
      portal.poly_ids = {0, 1, 2};
      portal.portals = {{3, 9}, {4, 1}};
      BspNode port(std::move(portal));
      return internal("BPIn", plane(1, 0, 0, 0), kind, s, {0}, &port, nullptr);
    }
  }
}

// Polygons over the point list; the uv-index layouts differ from polygon to
// polygon so that every one appears.
dat::Polygon polygon(std::vector<std::uint16_t> ids, int variant) {
  dat::Polygon p;
  // The count is narrowed to 8 bits.
  p.point_count = static_cast<std::uint8_t>(ids.size());
  p.vertex_ids = std::move(ids);
  static constexpr std::uint8_t kUvFlags[] = {0x00, 0x00, 0x04, 0x0C, 0x08, 0x10};
  static constexpr std::uint32_t kSides[] = {2, 1, 2, 2, 2, 0};
  // The variant modulo 6 picks the uv flags and side mode together. For example, variant 3 gives
  // flags 0x0C and side mode 2.
  p.uv_flags = kUvFlags[variant % 6];
  p.side_mode = kSides[variant % 6];
  p.front_surface = static_cast<std::uint16_t>(variant % 3);
  p.back_surface = static_cast<std::uint16_t>(variant % 2);
  // Front uv indices alternate 0, 1 and back ones alternate 1, 0. Each list is filled only when
  // the polygon's flags say it has those uvs.
  for (std::uint8_t k = 0; k < p.point_count; ++k) {
    if (p.has_front_uvs()) p.front_uv_indices.push_back(static_cast<std::uint8_t>(k % 2));
    if (p.has_back_uvs()) p.back_uv_indices.push_back(static_cast<std::uint8_t>((k + 1) % 2));
  }
  return p;
}

struct GfxFeatures {
  bool physics = false;
  bool drawing = true;
  bool extra_id = false;
  bool unused_flag = false;       // bit 0x4 reads nothing
  std::uint32_t vertex_type = 1;  // anything else stores no vertices
  int count_width = 0;            // compact count width, 0 = shortest
};

common::Result<std::vector<std::uint8_t>, std::string> gfx_bytes(std::uint32_t id,
                                                                 const std::vector<common::Vector3>& points,
                                                                 int variant, const GfxFeatures& f) {
  dat::GfxObj g;
  g.id = id;
  g.flags = (f.physics ? dat::GfxObj::kHasPhysics : 0) | (f.drawing ? dat::GfxObj::kHasDrawing : 0) |
            (f.extra_id ? dat::GfxObj::kHasExtraId : 0) | (f.unused_flag ? 0x4u : 0u);
  g.surface_ids = {0x08000000u + static_cast<std::uint32_t>(variant), 0x08000100u};
  g.vertex_array.vertex_type = f.vertex_type;
  // Vertices are stored only for that vertex type. The normal points from the origin to the point,
  // or is (0,0,1) at the origin. The uv count cycles through 0, 1 and 2 with k + variant.
  if (f.vertex_type == dat::CVertexArray::kVertexTypeSW) {
    for (std::size_t k = 0; k < points.size(); ++k) {
      dat::SWVertex v;
      v.origin = points[k];
      const float len = std::sqrt(points[k].x * points[k].x + points[k].y * points[k].y + points[k].z * points[k].z);
      v.normal =
          len > 0 ? common::Vector3{points[k].x / len, points[k].y / len, points[k].z / len} : common::Vector3{0, 0, 1};
      v.num_uvs = static_cast<std::uint16_t>((k + static_cast<std::size_t>(variant)) % 3);
      for (int u = 0; u < v.num_uvs; ++u) v.uvs.push_back({static_cast<float>(u), static_cast<float>(k % 2)});
      g.vertex_array.vertices.put(static_cast<std::uint16_t>(k), std::move(v));
    }
  }
  const auto n = static_cast<std::uint16_t>(points.size());
  const common::Sphere sphere = bounding_sphere(points);
  if (f.physics) {
    // Triangles start at every even k and are keyed by k. For example, 8 points give triangles 0,
    // 2 and 4.
    for (std::uint16_t k = 0; k + 2 < n; k += 2) {
      g.physics_polygons.put(
          k, polygon({k, static_cast<std::uint16_t>(k + 1), static_cast<std::uint16_t>(k + 2)}, variant + k));
    }
    g.physics_bsp = feature_tree(dat::kBspPhysicsTree, variant, sphere);
  }
  g.center = {0.0f, 0.0f, sphere.radius * 0.5f};
  if (f.drawing) {
    // A quad covers each run of four consecutive points, keyed from 100 up. For example, 8 points
    // give keys 100 to 104.
    for (std::uint16_t k = 0; k + 3 < n; ++k) {
      g.drawing_polygons.put(static_cast<std::uint16_t>(100 + k),
                             polygon({k, static_cast<std::uint16_t>(k + 1), static_cast<std::uint16_t>(k + 2),
                                      static_cast<std::uint16_t>(k + 3)},
                                     variant + k));
    }
    g.drawing_polygons.put(99, polygon({}, variant));  // a polygon without points
    // variant + 1 gives the drawing tree a different shape from the same object's physics tree.
    g.drawing_bsp = feature_tree(dat::kBspDrawingTree, variant + 1, sphere);
  }
  if (f.extra_id) g.extra_id = variant % 2 == 0 ? 0u : 0x0A0000FFu;  // 0 is a present id too
  authoring::GfxObjWriteOptions options;
  options.surface_count_width = f.count_width;
  options.physics_polygon_count_width = f.count_width;
  // Width 0 stays 0 for all three counts. Otherwise the drawing width is 6 - w, with 5 and 3
  // folded to 4 and 2. So w = 1 pairs with 4, w = 2 with 4, and w = 4 with 2.
  options.drawing_polygon_count_width = f.count_width == 0 ? 0 : 6 - f.count_width;  // 1/2/4 mixed
  if (options.drawing_polygon_count_width == 5) options.drawing_polygon_count_width = 4;
  if (options.drawing_polygon_count_width == 3) options.drawing_polygon_count_width = 2;
  options.unused_vertex_count = static_cast<std::uint32_t>(points.size());
  return authoring::write_gfx_obj(g, options);
}

std::vector<std::uint8_t> hook_body(std::uint32_t type, std::uint32_t seed) {
  if (type == 5) {
    // Both forms: a 16-bit value with the top bit set adds a second one.
    if (seed % 2 == 0) return {0x01, 0x02, 0x00};
    return {0x01, 0x00, 0x80, 0x03, 0x00};
  }
  // Other types get a body of their expected payload size, filled with seed + k and wrapping at
  // 256. A type with no known size gets an empty body.
  const auto size = authoring::expected_hook_payload_size(type, {});
  std::vector<std::uint8_t> body(size.value_or(0));
  for (std::size_t k = 0; k < body.size(); ++k) body[k] = static_cast<std::uint8_t>(seed + k);
  return body;
}

// Only w and z of the quaternion are set, so rotations are about z. The defaults give the
// identity.
dat::Frame frame(float x, float y, float z, float w = 1.0f, float qz = 0.0f) {
  return dat::Frame{{x, y, z}, {w, 0.0f, 0.0f, qz}};
}

struct SetupFeatures {
  bool part_values = false;
  bool part_vectors = false;
  bool all_hooks = false;  // every hook type, both type-5 forms
  int lights = 0;
};

common::Result<std::vector<std::uint8_t>, std::string> setup_bytes(std::uint32_t id, std::vector<std::uint32_t> parts,
                                                                   const SetupFeatures& f) {
  dat::SetupModel s;
  s.id = id;
  s.flags =
      (f.part_values ? dat::SetupModel::kHasPartValues : 0) | (f.part_vectors ? dat::SetupModel::kHasPartVectors : 0);
  const auto n = static_cast<std::uint32_t>(parts.size());
  s.parts = std::move(parts);
  for (std::uint32_t k = 0; k < n; ++k) {
    if (f.part_values) s.part_values.push_back(0x100 + k);
    if (f.part_vectors) s.part_vectors.push_back({1.0f, 1.0f, 1.0f + static_cast<float>(k)});
  }
  // Each part gets a location at height k. locations_b has a single entry, under key 7.
  for (std::uint32_t k = 0; k < n; ++k) s.locations_a.put(k, dat::LocationType{k, frame(0, 0, static_cast<float>(k))});
  s.locations_b.put(7, dat::LocationType{0, frame(0.5f, 0, 2.0f)});
  // Two placements, keyed 0x65 and 0x66. With all_hooks, the first holds one hook for each type
  // from 0 to kMaxAnimationHookType. Type 5 is seeded with 5, so it takes the long form, and the
  // extra type-5 hook, seeded with 2, adds the short one.
  for (std::uint32_t key = 0; key < 2; ++key) {
    dat::PlacementType placement;
    for (std::uint32_t k = 0; k < n; ++k) placement.frames.push_back(frame(0, 0, static_cast<float>(k) * 1.5f));
    if (f.all_hooks && key == 0) {
      for (std::uint32_t type = 0; type <= dat::kMaxAnimationHookType; ++type) {
        placement.hooks.push_back(authoring::make_animation_hook(type, 0x40000000u + type, hook_body(type, type)));
      }
      placement.hooks.push_back(authoring::make_animation_hook(5, 1, hook_body(5, 2)));  // the short form
    } else {
      placement.hooks.push_back(authoring::make_animation_hook(1, 2, hook_body(1, key)));
    }
    s.placements.put(0x65 + key, std::move(placement));
  }
  s.cyl_spheres = {dat::CylSphere{{0, 0, 0}, 1.5f, 4.0f}};
  s.spheres = {common::Sphere{{0, 0, 2}, 3.0f}};
  s.params = {0x3F800000u, 0, 1, 2};
  s.extra_spheres = {common::Sphere{{0, 0, 1}, 2.0f}, common::Sphere{{0, 0, 3}, 1.0f}};
  for (int k = 0; k < f.lights; ++k) {
    s.lights.put(static_cast<std::uint32_t>(k), dat::LightInfo{frame(0, 0, 2.5f), 0xFFFFCC88u, 1.5f, 6.0f, 0.5f});
  }
  // Empty slots are mixed in with present ids.
  s.linked_ids = {std::nullopt, 0x03000010u, std::nullopt, std::nullopt, 0x05000007u};
  return authoring::write_setup_model(s);
}

}  // namespace

common::Result<std::vector<authoring::ArchiveFile>, std::string> model_files() {
  std::vector<authoring::ArchiveFile> out;
  std::string failure;
  // A failed build is skipped, and only the first error is kept. Later files are still added, but
  // model_files discards them once an error was kept.
  const auto add = [&](std::uint32_t id, common::Result<std::vector<std::uint8_t>, std::string> bytes,
                       std::uint32_t flags = 0, bool compress = false) {
    if (!bytes.ok()) {
      if (failure.empty()) failure = "model " + std::to_string(id) + ": " + bytes.error();
      return;
    }
    out.push_back(authoring::ArchiveFile{id, std::move(bytes).value(), flags, compress});
  };
  int variant = 0;
  const auto gfx = [&](std::uint32_t id, const std::vector<common::Vector3>& points, GfxFeatures f) {
    // variant goes up once for each graphics object. variant % 5 == 1 adds flag 0x4, and variant %
    // 3 == 2 stores the object compressed. For example, kTrunk (0) is plain, kCrown (1) is
    // flagged, kPine (2) is compressed, and kReeds (6) is flagged but not compressed.
    add(id, gfx_bytes(id, points, variant, f), variant % 5 == 1 ? 0x4 : 0, variant % 3 == 2);
    ++variant;
  };

  gfx(kTrunk, box(0.3f, 0.3f, 2.5f), {.physics = true, .count_width = 1});
  gfx(kCrown, ring_solid(2.2f, 6, 2.0f, 6.5f, true), {.drawing = true, .extra_id = true});
  gfx(kPine, ring_solid(1.8f, 7, 0.0f, 7.5f, true), {.physics = true, .count_width = 2});
  gfx(kBush, box(1.1f, 0.9f, 1.2f), {.unused_flag = true, .count_width = 4});
  gfx(kBoulder, box(2.0f, 1.4f, 1.5f, 0.2f, -0.1f), {.physics = true, .extra_id = true});
  // The pebble has neither physics nor drawing data.
  gfx(kPebble, box(0.4f, 0.3f, 0.3f), {.physics = false, .drawing = false});
  gfx(kReeds, ring_solid(0.35f, 5, 0.0f, 1.8f, true), {.physics = true, .count_width = 4});
  // Vertex type 2 stores no vertices.
  gfx(kBillboard, box(1.0f, 1.0f, 1.0f), {.vertex_type = 2});
  gfx(kCottageWalls, box(5.0f, 3.5f, 4.0f), {.physics = true, .drawing = true});
  gfx(kCottageRoof, ring_solid(4.5f, 4, 4.0f, 7.0f, true), {.drawing = true, .count_width = 2});
  gfx(kTower, ring_solid(3.5f, 8, 0.0f, 12.0f, false), {.physics = true, .extra_id = true, .count_width = 1});
  gfx(kBarnHall, box(7.0f, 4.5f, 5.0f), {.physics = true});
  gfx(kBarnRoof, box(7.2f, 4.7f, 1.5f, 0, 0, 5.0f), {.drawing = true});
  gfx(kBarnSilo, ring_solid(1.8f, 6, 0.0f, 9.0f, false), {.physics = true, .drawing = true, .count_width = 4});

  // Cut off inside its vertices: the mesh cache must treat it as absent.
  auto broken = gfx_bytes(kBrokenGfx, box(1, 1, 1), 0, {});
  // It is cut to 40 bytes only when writing succeeded. A writer error goes on to add, which
  // reports it.
  if (broken.ok()) broken->resize(40);
  add(kBrokenGfx, std::move(broken));

  add(kOak, setup_bytes(kOak, {kTrunk, kCrown}, {.part_values = true, .part_vectors = true, .lights = 1}));
  // Two parts are the same pine, and the third is a part with no stored object. The file is stored
  // compressed.
  add(kBirches, setup_bytes(kBirches, {kPine, kPine, kMissingPart}, {.part_vectors = true}), 0, true);
  add(kCottage, setup_bytes(kCottage, {kCottageWalls, kCottageRoof}, {.all_hooks = true, .lights = 2}));
  // The barn is stored compressed, with flag 0x10.
  add(kBarn, setup_bytes(kBarn, {kBarnHall, kBarnRoof, kBarnSilo}, {.part_values = true}), 0x10, true);
  if (!failure.empty()) return common::Err{std::move(failure)};
  return out;
}

}  // namespace quillmoor::worldgen
