// Round-trip fuzz target: a graphics object with its BSP trees, built from
// the fuzzer's bytes, is written by write_gfx_obj and read back by
// GfxObj::unpack; then one more tree of any kind (the cell tree and
// unknown kinds included) by write_bsp_node and BspNode::read. Each reader
// must take exactly the written bytes and give the same record (floats
// compared as bits).
#include <cstdint>
#include <memory>

#include "quillmoor/authoring/gfx_obj_writer.h"
#include "quillmoor/dat/gfx_obj.h"
#include "quillmoor/test_support/round_trip_fuzz.h"

namespace {

namespace rt = quillmoor::test_support::round_trip;
namespace dat = quillmoor::dat;

// The list length is drawn first, bounded by max, and then one u16 is drawn per entry.
std::vector<std::uint16_t> ids(rt::FuzzSource& in, std::size_t max) {
  std::vector<std::uint16_t> out(in.count(max));
  for (auto& v : out) v = in.u16();
  return out;
}

// Tags of internal nodes: every combination of children, and any other
// four bytes (not LEAF or PORT).
std::uint32_t internal_tag(rt::FuzzSource& in, bool children_allowed) {
  // Pick values below 224 choose one of these eight tags; since 224 is a multiple of 8, each tag
  // is equally likely. The remaining 32 pick values take four arbitrary bytes as the tag instead.
  static constexpr std::uint32_t kTags[] = {
      dat::bsp_tag("BpIn"), dat::bsp_tag("Bpnn"), dat::bsp_tag("BPIN"), dat::bsp_tag("BPIn"),
      dat::bsp_tag("BpIN"), dat::bsp_tag("BPnN"), dat::bsp_tag("BPnn"), dat::bsp_tag("BpnN"),
  };
  const std::uint8_t pick = in.u8();
  std::uint32_t tag = pick < 224 ? kTags[pick % 8] : in.u32();
  // An arbitrary tag that spells a leaf or portal tag would be refused by write_internal, so it is
  // replaced by a valid internal tag.
  if (tag == dat::kBspTagLeaf || tag == dat::kBspTagPortal) tag = dat::bsp_tag("BpIn");
  // When too little budget is left for children, any tag that would read a child is replaced by
  // BpIn.
  if (!children_allowed && (dat::InternalNode::tag_reads_pos(tag) || dat::InternalNode::tag_reads_neg(tag))) {
    tag = dat::bsp_tag("BpIn");
  }
  return tag;
}

// A tree of at most `budget` nodes holding exactly what a reader of `kind`
// fills.
dat::BspNode make_tree(rt::FuzzSource& in, std::uint8_t kind, int& budget) {
  // The budget is shared by reference across the whole recursion, so every node made lowers it for
  // its siblings and descendants too.
  --budget;
  const bool drawing = kind == dat::kBspDrawingTree;
  const bool physics = kind == dat::kBspPhysicsTree;
  const bool cell = kind == dat::kBspCellTree;
  // With more than one node of budget left, the form is 0 for a leaf, 1 for an internal node or 2
  // for a portal. Otherwise only a leaf or a childless internal node is possible, because a portal
  // always needs two children. This is what ends the recursion.
  const std::uint8_t form = budget > 1 ? in.u8() % 3 : in.u8() % 2 == 0 ? 0 : 1;
  if (form == 0) {
    dat::BspLeaf leaf;
    leaf.leaf_index = in.u32();
    if (physics) {
      leaf.solid = in.u32();
      leaf.sphere = in.sphere();
      leaf.poly_ids = ids(in, 5);
    }
    return dat::BspNode(std::move(leaf));
  }
  if (form == 1) {
    dat::InternalNode node;
    const std::uint32_t tag = internal_tag(in, budget > 1);
    // The tag's bytes go into node_type most significant first, so node_type[0] holds bits 24 to
    // 31.
    for (int i = 0; i < 4; ++i) node.node_type[i] = static_cast<char>((tag >> (24 - 8 * i)) & 0xFF);
    node.plane = in.plane();
    if (dat::InternalNode::tag_reads_pos(tag))
      node.pos_child = std::make_unique<dat::BspNode>(make_tree(in, kind, budget));
    if (dat::InternalNode::tag_reads_neg(tag))
      node.neg_child = std::make_unique<dat::BspNode>(make_tree(in, kind, budget));
    // These match write_internal's checks: a sphere in every kind but the cell tree, and polygon
    // ids only outside physics and cell trees.
    if (!cell) node.sphere = in.sphere();
    if (!physics && !cell) node.poly_ids = ids(in, 4);
    return dat::BspNode(std::move(node));
  }
  dat::BspPortal portal;
  portal.plane = in.plane();
  portal.pos_child = std::make_unique<dat::BspNode>(make_tree(in, kind, budget));
  portal.neg_child = std::make_unique<dat::BspNode>(make_tree(in, kind, budget));
  // Only drawing portals carry a sphere, polygon ids and portal entries; in any other kind
  // write_portal refuses them.
  if (drawing) {
    portal.sphere = in.sphere();
    portal.poly_ids = ids(in, 4);
    portal.portals.resize(in.count(3));
    for (auto& p : portal.portals) p = dat::PortalPoly{in.u16(), in.u16()};
  }
  return dat::BspNode(std::move(portal));
}

// Draws up to three polygons, each with a random id. The uv index lists are filled only where
// has_front_uvs or has_back_uvs says the layout stores them, which is the rule write_polygon
// checks.
void polygons(rt::FuzzSource& in, quillmoor::common::SeededHashMap<std::uint16_t, dat::Polygon>& out) {
  const std::size_t n = in.count(3);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint16_t id = in.u16();
    dat::Polygon p;
    p.point_count = static_cast<std::uint8_t>(in.count(6));
    p.uv_flags = in.u8();
    // 200 of the 256 byte values give a side_mode from 0 to 3; the rest give an arbitrary u32.
    p.side_mode = in.u8() < 200 ? in.u8() % 4 : in.u32();
    p.front_surface = in.u16();
    p.back_surface = in.u16();
    p.vertex_ids.resize(p.point_count);
    for (auto& v : p.vertex_ids) v = in.u16();
    if (p.has_front_uvs()) p.front_uv_indices = in.bytes(p.point_count);
    if (p.has_back_uvs()) p.back_uv_indices = in.bytes(p.point_count);
    out.put(id, std::move(p));
  }
}

// Builds a record whose sections agree with its flags, the same agreement write_gfx_obj checks
// before writing.
dat::GfxObj make_gfx_obj(rt::FuzzSource& in) {
  dat::GfxObj g;
  g.id = in.u32();
  g.flags = in.u32();
  g.surface_ids.resize(in.count(4));
  for (auto& s : g.surface_ids) s = in.u32();
  // 224 of the 256 byte values choose the SW vertex type; the rest draw an arbitrary u32. Vertices
  // are added only when the type ends up SW, because write_vertex_array refuses vertices for any
  // other type.
  g.vertex_array.vertex_type = in.u8() < 224 ? dat::CVertexArray::kVertexTypeSW : in.u32();
  if (g.vertex_array.vertex_type == dat::CVertexArray::kVertexTypeSW) {
    const std::size_t n = in.count(4);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint16_t id = in.u16();
      dat::SWVertex v;
      v.num_uvs = static_cast<std::uint16_t>(in.count(3));
      v.origin = in.vector3();
      v.normal = in.vector3();
      v.uvs.resize(v.num_uvs);
      for (auto& uv : v.uvs) uv = dat::Vec2Duv{in.f32(), in.f32()};
      g.vertex_array.vertices.put(id, std::move(v));
    }
  }
  // Each tree gets its own budget of 12, and the polygon maps are filled only when their flag is
  // set.
  if (g.flags & dat::GfxObj::kHasPhysics) {
    polygons(in, g.physics_polygons);
    int budget = 12;
    g.physics_bsp = make_tree(in, dat::kBspPhysicsTree, budget);
  }
  g.center = in.vector3();
  if (g.flags & dat::GfxObj::kHasDrawing) {
    polygons(in, g.drawing_polygons);
    int budget = 12;
    g.drawing_bsp = make_tree(in, dat::kBspDrawingTree, budget);
  }
  if (g.flags & dat::GfxObj::kHasExtraId) g.extra_id = in.u32();
  return g;
}

}  // namespace

// Builds a record, writes it, reads it back, and checks that the reader consumed every byte and
// returned an equal record. rt::fail is called for any refusal or mismatch.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rt::FuzzSource in(data, size);
  const dat::GfxObj gfx_obj = make_gfx_obj(in);
  quillmoor::authoring::GfxObjWriteOptions options;
  // This count reaches the output only when the vertex type is not SW.
  options.unused_vertex_count = in.u32();
  auto bytes = quillmoor::authoring::write_gfx_obj(gfx_obj, options);
  if (!bytes.ok()) rt::fail("graphics object", "a record the reader could give is refused: " + bytes.error());
  dat::BinReader reader(*bytes);
  auto read = dat::GfxObj::unpack(reader);
  if (!read.ok()) rt::fail("graphics object", "the written file does not read: " + read.error().message());
  if (reader.position() != bytes->size()) rt::fail("graphics object", "the reader left written bytes unread");
  rt::require_same("graphics object", gfx_obj, *read, *bytes);

  // Kind 5 matches none of the three named kinds. The writer therefore gives its internal nodes
  // both a sphere and polygon ids, and stores nothing extra in its leaves and portals.
  static constexpr std::uint8_t kKinds[] = {dat::kBspDrawingTree, dat::kBspPhysicsTree, dat::kBspCellTree, 5};
  const std::uint8_t kind = kKinds[in.u8() % 4];
  // The standalone tree gets a budget of 24, twice that of each tree inside the graphics object.
  int budget = 24;
  const dat::BspNode tree = make_tree(in, kind, budget);
  quillmoor::authoring::ByteWriter tree_bytes;
  auto written = quillmoor::authoring::write_bsp_node(tree_bytes, tree, kind);
  if (!written.ok()) rt::fail("BSP tree", "a tree the reader could give is refused: " + written.error());
  dat::BinReader tree_reader(tree_bytes.bytes());
  auto tree_read = dat::BspNode::read(tree_reader, kind);
  if (!tree_read.ok()) rt::fail("BSP tree", "the written tree does not read: " + tree_read.error().message());
  if (tree_reader.position() != tree_bytes.size()) rt::fail("BSP tree", "the reader left written bytes unread");
  rt::require_same("BSP tree", tree, *tree_read, tree_bytes.bytes());
  return 0;
}
