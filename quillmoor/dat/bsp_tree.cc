/*
 * Reads binary space partitioning trees from a BinReader. read_node first checks the depth bound
 * and reads a 32-bit tag. It then hands off to the leaf, portal or internal body reader, which
 * read their children through read_node one level deeper. The tree kind passed down unchanged
 * decides which optional parts each body reads after the children. BspNode::read and
 * BspPortal::read both start at depth 1, and BspNode's destructor takes whole subtrees apart
 * without recursion.
 */
#include "quillmoor/dat/bsp_tree.h"

#include <cstdio>
#include <string>

#include "quillmoor/dat/math_records.h"
#include "quillmoor/dat/primitives.h"

namespace quillmoor::dat {

// Both fields go through Record, so a short read fails with context such as "While parsing field
// 'poly_id' in PortalPoly".
BinResult<PortalPoly> PortalPoly::read(BinReader& reader) {
  Record rec(reader, "PortalPoly");
  PortalPoly out;
  QM_ASSIGN_OR_RETURN(out.portal_index, rec.u16("portal_index"));
  QM_ASSIGN_OR_RETURN(out.poly_id, rec.u16("poly_id"));
  return out;
}

// Packs node_type back into the tag value with the first character in the top byte. It is the
// inverse of how read_internal_body fills node_type through tag_char.
std::uint32_t InternalNode::tag() const {
  return (std::uint32_t{static_cast<std::uint8_t>(node_type[0])} << 24) |
         (std::uint32_t{static_cast<std::uint8_t>(node_type[1])} << 16) |
         (std::uint32_t{static_cast<std::uint8_t>(node_type[2])} << 8) |
         std::uint32_t{static_cast<std::uint8_t>(node_type[3])};
}

namespace {

// Characters of a tag in reading order.
char tag_char(std::uint32_t tag, int index) { return static_cast<char>((tag >> (24 - 8 * index)) & 0xFF); }

// The shared test for both children: the first character is 'B' and the third 'I' or 'n'; e.g.
// "BPxN" fails here and reads no child.
bool tag_splits(std::uint32_t tag) {
  const char c2 = tag_char(tag, 2);
  return tag_char(tag, 0) == 'B' && (c2 == 'I' || c2 == 'n');
}

}  // namespace

// Second character 'P' and fourth 'N' or 'n': "BPIn" reads a positive child, "BpIN" does not.
bool InternalNode::tag_reads_pos(std::uint32_t tag) {
  return tag_splits(tag) && tag_char(tag, 1) == 'P' && (tag_char(tag, 3) == 'N' || tag_char(tag, 3) == 'n');
}

// Fourth character 'N' and second 'P' or 'p': "BpIN" reads a negative child, "BPIn" does not.
bool InternalNode::tag_reads_neg(std::uint32_t tag) {
  if (!tag_splits(tag) || tag_char(tag, 3) != 'N') return false;
  return tag_char(tag, 1) == 'P' || tag_char(tag, 1) == 'p';
}

BspNode::~BspNode() {
  // Children are unlinked onto a list and released one by one, each after
  // its own children were unlinked: the release works in constant stack
  // depth whatever the shape of the tree.
  std::vector<std::unique_ptr<BspNode>> pending;
  auto unlink = [&pending](BspNode& node) {
    auto take = [&pending](std::unique_ptr<BspNode>& child) {
      if (child) pending.push_back(std::move(child));
    };
    // Only internal and portal nodes own children; unlinking a leaf adds nothing.
    if (auto* internal = std::get_if<InternalNode>(&node.value)) {
      take(internal->pos_child);
      take(internal->neg_child);
    } else if (auto* portal = std::get_if<BspPortal>(&node.value)) {
      take(portal->pos_child);
      take(portal->neg_child);
    }
  };
  unlink(*this);
  // Each popped node has its children moved onto the list before it goes out of scope, so its own
  // destructor finds no children and returns at once.
  while (!pending.empty()) {
    std::unique_ptr<BspNode> node = std::move(pending.back());
    pending.pop_back();
    unlink(*node);
  }
}

namespace {

// Declared ahead because the body readers reach it again through read_child.
BinResult<BspNode> read_node(BinReader& reader, std::uint8_t kind, std::uint32_t depth);

BinResult<std::vector<std::uint16_t>> read_ids(BinReader& reader, std::uint32_t count) {
  return read_counted<std::uint16_t>(reader, count, 2, [&] { return reader.read_u16(); });
}

// Boxes a child so a parent can own it by unique_ptr; a failure anywhere in the child's subtree is
// returned as it is.
BinResult<std::unique_ptr<BspNode>> read_child(BinReader& reader, std::uint8_t kind, std::uint32_t depth) {
  QM_ASSIGN_OR_RETURN(BspNode child, read_node(reader, kind, depth));
  return std::make_unique<BspNode>(std::move(child));
}

// The body of a portal node at `depth`; its children are one level deeper.
BinResult<BspPortal> read_portal_body(BinReader& reader, std::uint8_t kind, std::uint32_t depth) {
  // Plane and both children are always read, whatever the kind; the rest follows only in a drawing
  // tree.
  BspPortal out;
  QM_ASSIGN_OR_RETURN(out.plane, read_plane(reader));
  QM_ASSIGN_OR_RETURN(out.pos_child, read_child(reader, kind, depth + 1));
  QM_ASSIGN_OR_RETURN(out.neg_child, read_child(reader, kind, depth + 1));
  // Physics, cell and unknown kinds stop after the children. A drawing portal adds 16 + 4 + 4 + 2
  // per id + 4 per PortalPoly bytes.
  if (kind == kBspDrawingTree) {
    QM_ASSIGN_OR_RETURN(out.sphere, read_sphere(reader));
    // Both counts come before both lists: polygon count, portal count, then the ids, then the
    // PortalPoly entries.
    QM_ASSIGN_OR_RETURN(const std::uint32_t poly_count, reader.read_u32());
    QM_ASSIGN_OR_RETURN(const std::uint32_t portal_count, reader.read_u32());
    QM_ASSIGN_OR_RETURN(out.poly_ids, read_ids(reader, poly_count));
    QM_ASSIGN_OR_RETURN(out.portals, read_counted<PortalPoly>(reader, portal_count, PortalPoly::kSize,
                                                              [&] { return PortalPoly::read(reader); }));
  }
  return out;
}

BinResult<BspLeaf> read_leaf_body(BinReader& reader, std::uint8_t kind) {
  // With the 4-byte tag, a leaf is 8 bytes outside the physics tree; a physics leaf is 4+4+4+16+4
  // = 32 bytes plus 2 per polygon id.
  BspLeaf out;
  QM_ASSIGN_OR_RETURN(out.leaf_index, reader.read_u32());
  if (kind == kBspPhysicsTree) {
    QM_ASSIGN_OR_RETURN(out.solid, reader.read_u32());
    QM_ASSIGN_OR_RETURN(out.sphere, read_sphere(reader));
    QM_ASSIGN_OR_RETURN(const std::uint32_t poly_count, reader.read_u32());
    QM_ASSIGN_OR_RETURN(out.poly_ids, read_ids(reader, poly_count));
  }
  return out;
}

BinResult<InternalNode> read_internal_body(BinReader& reader, std::uint8_t kind, std::uint32_t tag,
                                           std::uint32_t depth) {
  InternalNode out;
  // Stores the tag's characters in reading order, first from the top byte, so "BPIN" gives B, P,
  // I, N.
  for (std::size_t i = 0; i < 4; ++i) out.node_type[i] = tag_char(tag, static_cast<int>(i));
  QM_ASSIGN_OR_RETURN(out.plane, read_plane(reader));
  // Children come right after the plane and before the sphere, so each child's whole subtree lies
  // between them in the stream.
  if (InternalNode::tag_reads_pos(tag)) {
    QM_ASSIGN_OR_RETURN(out.pos_child, read_child(reader, kind, depth + 1));
  }
  if (InternalNode::tag_reads_neg(tag)) {
    QM_ASSIGN_OR_RETURN(out.neg_child, read_child(reader, kind, depth + 1));
  }
  if (kind != kBspCellTree) {
    QM_ASSIGN_OR_RETURN(out.sphere, read_sphere(reader));
  }
  // Only the drawing tree and unknown kinds store a polygon list for internal nodes; physics trees
  // have the sphere alone.
  if (kind != kBspPhysicsTree && kind != kBspCellTree) {
    QM_ASSIGN_OR_RETURN(const std::uint32_t poly_count, reader.read_u32());
    QM_ASSIGN_OR_RETURN(out.poly_ids, read_ids(reader, poly_count));
  }
  return out;
}

BinResult<BspNode> read_node(BinReader& reader, std::uint8_t kind, std::uint32_t depth) {
  // Checked before the tag is read, so the error position is where the refused node begins. In a
  // chain of 20-byte cell-tree nodes, level 1001 starts at 1000 * 20 = 0x4e20.
  if (depth > kMaxBspDepth) {
    char message[64];
    std::snprintf(message, sizeof message, "BSP tree deeper than %u levels", static_cast<unsigned>(kMaxBspDepth));
    return common::Err{BinError::custom(message, reader.position())};
  }
  QM_ASSIGN_OR_RETURN(const std::uint32_t tag, reader.read_u32());
  // Every tag but these two reads as an internal node, including ones that call for no children.
  if (tag == kBspTagLeaf) {
    QM_ASSIGN_OR_RETURN(BspLeaf leaf, read_leaf_body(reader, kind));
    return BspNode(std::move(leaf));
  }
  if (tag == kBspTagPortal) {
    QM_ASSIGN_OR_RETURN(BspPortal portal, read_portal_body(reader, kind, depth));
    return BspNode(std::move(portal));
  }
  QM_ASSIGN_OR_RETURN(InternalNode internal, read_internal_body(reader, kind, tag, depth));
  return BspNode(std::move(internal));
}

}  // namespace

// The body starts behind the tag; the portal is level 1 and its children level 2.
BinResult<BspPortal> BspPortal::read(BinReader& reader, std::uint8_t tree_kind) {
  return read_portal_body(reader, tree_kind, 1);
}

BinResult<BspNode> BspNode::read(BinReader& reader, std::uint8_t tree_kind) { return read_node(reader, tree_kind, 1); }

}  // namespace quillmoor::dat
