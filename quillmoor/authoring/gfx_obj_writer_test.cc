/*
 * Tests the graphics object and BSP writers by round trip: each record is written, read back with
 * the reader, and written again, and the two byte outputs must match. Table-driven cases build one
 * malformed node or record per row and expect the writer to refuse it. The count-width test also
 * predicts how much larger each forced width makes the file.
 */
#include "quillmoor/authoring/gfx_obj_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace quillmoor::authoring {
namespace {

using dat::BspLeaf;
using dat::BspNode;
using dat::BspPortal;
using dat::InternalNode;

// Physics leaves get solid, a sphere and three ids; leaves of every other kind carry only their
// index.
std::unique_ptr<BspNode> leaf(std::uint8_t kind, std::uint32_t index) {
  BspLeaf l;
  l.leaf_index = index;
  if (kind == dat::kBspPhysicsTree) {
    l.solid = 1;
    l.sphere = common::Sphere{{1, 2, 3}, 4};
    l.poly_ids = {1, 2, 3};  // an odd count leaves the next node unaligned
  }
  return std::make_unique<BspNode>(std::move(l));
}

// Fills the sphere and ids exactly where write_internal expects them for the kind. The plane is
// the same for every node.
InternalNode internal(std::uint8_t kind, const char (&tag)[5]) {
  InternalNode n;
  for (int i = 0; i < 4; ++i) n.node_type[i] = tag[i];
  n.plane = common::Plane{{0, 0, 1}, -2};
  if (kind != dat::kBspCellTree) n.sphere = common::Sphere{{0, 0, 0}, 9};
  if (kind != dat::kBspPhysicsTree && kind != dat::kBspCellTree) n.poly_ids = {7};
  return n;
}

// A tree with every node form: BPIN over (BPnn over a leaf) and (BpIN
// over PORT over two leaves), plus a BpIn and an unknown tag as
// childless internal nodes below the portal.
BspNode every_form(std::uint8_t kind) {
  InternalNode bpnn = internal(kind, "BPnn");
  // Only a positive child is attached here.
  bpnn.pos_child = leaf(kind, 1);

  BspPortal portal;
  portal.plane = common::Plane{{1, 0, 0}, 5};
  portal.pos_child = std::make_unique<BspNode>(internal(kind, "BpIn"));
  // ZZZZ is not one of the known tags and gets no children.
  portal.neg_child = std::make_unique<BspNode>(internal(kind, "ZZZZ"));
  if (kind == dat::kBspDrawingTree) {
    portal.sphere = common::Sphere{{0, 1, 0}, 2};
    portal.poly_ids = {4};
    portal.portals = {{3, 9}, {4, 10}};
  }
  InternalNode bpin_neg = internal(kind, "BpIN");
  bpin_neg.neg_child = std::make_unique<BspNode>(std::move(portal));

  InternalNode root = internal(kind, "BPIN");
  root.pos_child = std::make_unique<BspNode>(std::move(bpnn));
  root.neg_child = std::make_unique<BspNode>(std::move(bpin_neg));
  return BspNode(std::move(root));
}

// Covers the three named kinds and kind 5, which the writer treats as none of them.
TEST(BspWriterTest, EveryFormRoundTripsInEveryKind) {
  for (const std::uint8_t kind : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{5}}) {
    SCOPED_TRACE(int{kind});
    const BspNode tree = every_form(kind);
    ByteWriter w;
    auto written = write_bsp_node(w, tree, kind);
    ASSERT_TRUE(written.ok()) << written.error();
    dat::BinReader r(w.bytes());
    auto read = BspNode::read(r, kind);
    ASSERT_TRUE(read.ok()) << read.error().message();
    // The reader must stop exactly at the end of the written bytes.
    EXPECT_EQ(r.position(), w.size());
    // Rewriting what was read must give identical bytes, so the read tree lost nothing the writer
    // stores.
    ByteWriter again;
    ASSERT_TRUE(write_bsp_node(again, *read, kind).ok());
    EXPECT_EQ(again.bytes(), w.bytes());
    // Root, then its negative child, then that child's negative child reaches the portal. Its
    // portal entries survive only in the drawing kind.
    const auto* portal = read->internal()->neg_child->internal()->neg_child->portal();
    ASSERT_NE(portal, nullptr);
    EXPECT_EQ(portal->portals.size(), kind == dat::kBspDrawingTree ? 2u : 0u);
  }
}

TEST(BspWriterTest, RefusesNodesNoReaderProduces) {
  struct Case {
    const char* name;
    std::uint8_t kind;
    BspNode (*make)();
  };
  // Each row is one node the writer must refuse. Capture-free lambdas convert to the plain
  // function pointer in Case.
  const Case cases[] = {
      {"drawing leaf with a sphere", 0, [] { return std::move(*leaf(1, 0)); }},
      {"physics leaf without a sphere", 1, [] { return std::move(*leaf(0, 0)); }},
      {"child the tag does not read", 0,
       [] {
         InternalNode n = internal(0, "BpIn");
         n.pos_child = leaf(0, 1);
         return BspNode(std::move(n));
       }},
      {"child the tag reads is missing", 0, [] { return BspNode(internal(0, "BPIN")); }},
      {"internal node tagged LEAF", 0, [] { return BspNode(internal(0, "LEAF")); }},
      {"portal with one child", 2,
       [] {
         BspPortal p;
         p.pos_child = leaf(2, 1);
         return BspNode(std::move(p));
       }},
      {"cell internal node with a sphere", 2, [] { return BspNode(internal(0, "Bpnn")); }},
      {"physics portal with portals", 1,
       [] {
         BspPortal p;
         p.pos_child = leaf(1, 1);
         p.neg_child = leaf(1, 2);
         p.portals = {{1, 1}};
         return BspNode(std::move(p));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ByteWriter w;
    EXPECT_FALSE(write_bsp_node(w, c.make(), c.kind).ok());
  }
}

// Uv index lists are filled only where has_front_uvs and has_back_uvs call for them, so every flag
// combination stays writable.
dat::Polygon polygon(std::uint8_t uv_flags, std::uint32_t side_mode) {
  dat::Polygon p;
  p.point_count = 3;
  p.uv_flags = uv_flags;
  p.side_mode = side_mode;
  p.front_surface = 1;
  p.back_surface = 2;
  p.vertex_ids = {0, 1, 2};
  if (p.has_front_uvs()) p.front_uv_indices = {0, 1, 2};
  if (p.has_back_uvs()) p.back_uv_indices = {2, 1, 0};
  return p;
}

dat::GfxObj sample_gfx_obj(std::size_t polygons) {
  dat::GfxObj g;
  g.id = 0x01000099;
  // 0xB is 0x1 | 0x2 | 0x8. The refusal cases below clear 0x2 and 0x8 to break the drawing and
  // extra-id agreement.
  g.flags = 0xB;
  g.surface_ids = {0x08000001};
  g.vertex_array.vertex_type = 1;
  // The ids are inserted out of order, so identical rewrites depend on the writer sorting them.
  for (std::uint16_t id : {4, 1, 3}) {
    dat::SWVertex v;
    v.num_uvs = 1;
    v.origin = {static_cast<float>(id), 0, 1};
    v.normal = {0, 0, 1};
    v.uvs = {{0.5f, 0.25f}};
    g.vertex_array.vertices.put(id, v);
  }
  for (std::size_t i = 0; i < polygons; ++i) {
    g.physics_polygons.put(static_cast<std::uint16_t>(i), polygon(0x00, 2));
    // uv_flags cycle through 0 to 15 and side_mode through 0 to 2, varying which uv lists are
    // present.
    g.drawing_polygons.put(static_cast<std::uint16_t>(i), polygon(static_cast<std::uint8_t>(i % 16), i % 3));
  }
  g.physics_bsp = every_form(dat::kBspPhysicsTree);
  g.center = {1, 2, 3};
  g.drawing_bsp = every_form(dat::kBspDrawingTree);
  g.extra_id = 0;
  return g;
}

TEST(GfxObjWriterTest, RoundTripsWithEveryCountWidth) {
  struct Case {
    int width;
    std::size_t polygons;
  };
  // 1-byte counts up to 0x7F, 2-byte up to 0x3FFF, 4-byte for any; 200
  // polygons need at least two bytes.
  const Case cases[] = {{0, 3}, {1, 3}, {2, 3}, {4, 3}, {0, 200}, {2, 200}, {4, 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " " << c.polygons);
    const dat::GfxObj original = sample_gfx_obj(c.polygons);
    GfxObjWriteOptions options;
    options.surface_count_width = c.width;
    options.physics_polygon_count_width = c.width;
    options.drawing_polygon_count_width = c.width;
    auto bytes = write_gfx_obj(original, options);
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    auto shortest = write_gfx_obj(original);
    ASSERT_TRUE(shortest.ok());
    // Worked sizes: at width 4 with 200 polygons, the surface count grows by 3 bytes over its
    // shortest form of 1 byte. Each polygon count grows by 2 over its shortest form of 2 bytes, so
    // the total is 3 + 4 = 7 extra bytes. At width 0 nothing changes.
    const std::size_t polygon_width = c.polygons < 0x80 ? 1 : 2;
    const std::size_t surface_extra = c.width == 0 ? 0 : c.width - 1;
    const std::size_t polygon_extra = c.width == 0 ? 0 : c.width - polygon_width;
    EXPECT_EQ(bytes->size(), shortest->size() + surface_extra + 2 * polygon_extra);

    dat::BinReader r(*bytes);
    auto read = dat::GfxObj::unpack(r);
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_EQ(r.position(), bytes->size());
    EXPECT_EQ(read->physics_polygons.size(), c.polygons);
    EXPECT_EQ(read->vertex_array.vertices.size(), 3u);
    EXPECT_EQ(read->extra_id, std::optional<std::uint32_t>(0));
    // Rewriting the read record with the same options must give identical bytes.
    auto again = write_gfx_obj(*read, options);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(*again, *bytes);
  }
}

TEST(GfxObjWriterTest, UnusedVertexCount) {
  dat::GfxObj g;
  g.vertex_array.vertex_type = 0;
  GfxObjWriteOptions options;
  options.unused_vertex_count = 5;
  auto bytes = write_gfx_obj(g, options);
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  // id, flags, surface count, vertex_type 0, count 5, centre.
  ASSERT_EQ(bytes->size(), 4u + 4 + 1 + 8 + 12);
  EXPECT_EQ((*bytes)[13], 5);
  dat::BinReader r(*bytes);
  ASSERT_TRUE(dat::GfxObj::unpack(r).ok());
}

TEST(GfxObjWriterTest, RefusesRecordsNoReaderProduces) {
  struct Case {
    const char* name;
    void (*spoil)(dat::GfxObj&, GfxObjWriteOptions&);
  };
  const Case cases[] = {
      {"count too wide for one byte",
       [](dat::GfxObj& g, GfxObjWriteOptions& o) {
         // 128 surface ids reach the one-byte limit of 0x80 exactly, so width 1 is refused.
         for (std::uint32_t i = 0; i < 0x80; ++i) g.surface_ids.push_back(i);
         o.surface_count_width = 1;
       }},
      {"width 3", [](dat::GfxObj&, GfxObjWriteOptions& o) { o.drawing_polygon_count_width = 3; }},
      {"physics flag without tree", [](dat::GfxObj& g, GfxObjWriteOptions&) { g.physics_bsp.reset(); }},
      {"tree without drawing flag", [](dat::GfxObj& g, GfxObjWriteOptions&) { g.flags &= ~0x2u; }},
      {"extra id without flag", [](dat::GfxObj& g, GfxObjWriteOptions&) { g.flags &= ~0x8u; }},
      {"uvs not num_uvs long", [](dat::GfxObj& g, GfxObjWriteOptions&) { g.vertex_array.vertices.at(1).num_uvs = 2; }},
      {"vertices of another type", [](dat::GfxObj& g, GfxObjWriteOptions&) { g.vertex_array.vertex_type = 2; }},
      {"vertex ids not point_count long",
       [](dat::GfxObj& g, GfxObjWriteOptions&) { g.physics_polygons.at(0).point_count = 2; }},
      {"back uv list on one side", [](dat::GfxObj& g, GfxObjWriteOptions&) { g.physics_polygons.at(0).side_mode = 1; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh, valid sample, so only its own change can cause the refusal.
    dat::GfxObj g = sample_gfx_obj(2);
    GfxObjWriteOptions options;
    c.spoil(g, options);
    EXPECT_FALSE(write_gfx_obj(g, options).ok());
  }
}

}  // namespace
}  // namespace quillmoor::authoring
