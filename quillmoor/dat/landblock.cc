/*
 * Decodes a landblock's two files from little-endian bytes. CellLandblock::unpack reads a fixed
 * 251-byte terrain layout, straight from the span when it is long enough and through a BinReader
 * otherwise. LandblockInfo::unpack walks one BinReader through the static objects, then the
 * buildings with their portals, then a restriction table when bit 0 of the pack mask is set. Each
 * reader opens a Record named after its type, so a failure carries one context line per enclosing
 * field, innermost first. Bytes after the last field are left unread.
 */
#include "quillmoor/dat/landblock.h"

#include <cstddef>

#include "quillmoor/common/little_endian.h"
#include "quillmoor/dat/primitives.h"

namespace quillmoor::dat {

DatResult<CellLandblock> CellLandblock::unpack(std::span<const std::uint8_t> bytes) {
  // With every field there (nearly always), straight from the bytes; the
  // reader below gives the same record, and names what is missing.
  constexpr std::size_t kVertices = kLandblockVertices;
  // Terrain words follow the 4-byte id and the 4-byte has_objects.
  constexpr std::size_t kTerrainAt = 8;
  // Heights start at 8 + 2 * 81 = 170.
  constexpr std::size_t kHeightAt = kTerrainAt + 2 * kVertices;
  // 170 + 81 = 251 bytes hold every field, so none of these loads can run past the end.
  if (bytes.size() >= kHeightAt + kVertices) {
    CellLandblock out;
    out.id = common::load_le<std::uint32_t>(bytes.data());
    out.has_objects = common::load_le<std::uint32_t>(bytes.data() + 4);
    out.terrain.resize(kVertices);
    for (std::size_t i = 0; i < kVertices; ++i) {
      out.terrain[i] = common::load_le<std::uint16_t>(bytes.data() + kTerrainAt + 2 * i);
    }
    // The 81 height bytes at offsets 170 to 250 are copied as they are.
    out.height.assign(bytes.data() + kHeightAt, bytes.data() + kHeightAt + kVertices);
    return out;
  }
  // Reached only with fewer than 251 bytes, so this path always ends in an end-of-data error; it
  // runs only to name the field where the data stops.
  BinReader reader(bytes);
  // Field failures under this Record read "While parsing field '...' in CellLandblock".
  Record rec(reader, "CellLandblock");
  CellLandblock out;
  QM_ASSIGN_OR_RETURN(out.id, rec.u32("id"));
  QM_ASSIGN_OR_RETURN(out.has_objects, rec.u32("has_objects"));
  QM_ASSIGN_OR_RETURN(out.terrain, rec.field("terrain", [&] {
    // The count of 81 goes in together with the 2-byte size of one word.
    return read_counted<std::uint16_t>(reader, kLandblockVertices, 2, [&] { return reader.read_u16(); });
  }));
  QM_ASSIGN_OR_RETURN(out.height, rec.field("height", [&]() -> BinResult<std::vector<std::uint8_t>> {
    QM_ASSIGN_OR_RETURN(auto codes, reader.read_bytes(kLandblockVertices));
    return std::vector<std::uint8_t>(codes.begin(), codes.end());
  }));
  return out;
}

BinResult<Stab> Stab::read(BinReader& reader) {
  Record rec(reader, "Stab");
  Stab out;
  QM_ASSIGN_OR_RETURN(out.id, rec.u32("id"));
  // read_frame adds its own nested lines (Frame, then Vector3 or Quaternion) under "frame".
  QM_ASSIGN_OR_RETURN(out.frame, rec.field("frame", [&] { return read_frame(reader); }));
  return out;
}

BinResult<PortalInternal> PortalInternal::read(BinReader& reader) {
  // Kept so that a failed pad skip leaves the reader at the record's first byte, as a failure
  // inside a named field does.
  const std::uint64_t start = reader.position();
  Record rec(reader, "PortalInternal");
  PortalInternal out;
  QM_ASSIGN_OR_RETURN(out.flags, rec.u16("flags"));
  QM_ASSIGN_OR_RETURN(out.other_cell_id, rec.u16("other_cell_id"));
  QM_ASSIGN_OR_RETURN(out.other_portal_id, rec.u16("other_portal_id"));
  QM_ASSIGN_OR_RETURN(const std::uint16_t num_stabs, rec.u16("num_stabs"));
  QM_ASSIGN_OR_RETURN(out.stab_list, rec.field("stab_list", [&] {
    return read_counted<std::uint16_t>(reader, num_stabs, 2, [&] { return reader.read_u16(); });
  }));
  // The record stays a multiple of 4 bytes long. The pad is not a field:
  // a failure here (only possible at the largest position) names none.
  if (num_stabs % 2 != 0) {
    // With 1 stab the record is 8 + 2 = 10 bytes, and the skip brings it to 12; 2 stabs already
    // make 12. The skip only moves the position, so data that ends before the pad still succeeds.
    auto skipped = reader.skip(2);
    if (!skipped.ok()) {
      reader.set_position(start);
      return common::Err{std::move(skipped).error()};
    }
  }
  return out;
}

BinResult<BuildInfo> BuildInfo::read(BinReader& reader) {
  Record rec(reader, "BuildInfo");
  BuildInfo out;
  QM_ASSIGN_OR_RETURN(out.model_id, rec.u32("model_id"));
  QM_ASSIGN_OR_RETURN(out.frame, rec.field("frame", [&] { return read_frame(reader); }));
  // Stored as read; nothing else in this reader depends on it.
  QM_ASSIGN_OR_RETURN(out.num_leaves, rec.u32("num_leaves"));
  QM_ASSIGN_OR_RETURN(const std::uint32_t num_portals, rec.u32("num_portals"));
  QM_ASSIGN_OR_RETURN(out.portals, rec.field("portals", [&] {
    // Each portal takes at least 8 bytes (three ids and the stab count), and that size goes in
    // with the count.
    return read_counted<PortalInternal>(reader, num_portals, PortalInternal::kMinSize,
                                        [&] { return PortalInternal::read(reader); });
  }));
  return out;
}

BinResult<RestrictionTable> RestrictionTable::read(BinReader& reader) {
  Record rec(reader, "RestrictionTable");
  RestrictionTable out;
  QM_ASSIGN_OR_RETURN(const std::uint16_t count, rec.u16("count"));
  // The bucket size is read only to step past it; its value is dropped.
  QM_TRY(rec.u16("_bucket_size"));
  QM_TRY(rec.field("tables", [&]() -> BinResult<common::Ok> {
    for (std::uint32_t i = 0; i < count; ++i) {
      QM_ASSIGN_OR_RETURN(const std::uint32_t key, reader.read_u32());
      QM_ASSIGN_OR_RETURN(const std::uint32_t value, reader.read_u32());
      // Pairs are stored in file order, so a repeated key keeps the value from its last pair.
      out.tables.put(key, value);
    }
    return common::Ok{};
  }));
  return out;
}

DatResult<LandblockInfo> LandblockInfo::unpack(std::span<const std::uint8_t> bytes) {
  BinReader reader(bytes);
  Record rec(reader, "LandblockInfo");
  LandblockInfo out;
  QM_ASSIGN_OR_RETURN(out.id, rec.u32("id"));
  QM_ASSIGN_OR_RETURN(out.num_cells, rec.u32("num_cells"));
  QM_ASSIGN_OR_RETURN(const std::uint32_t num_objects, rec.u32("num_objects"));
  QM_ASSIGN_OR_RETURN(out.objects, rec.field("objects", [&] {
    // A Stab is always 32 bytes: a 4-byte id and a 28-byte frame.
    return read_counted<Stab>(reader, num_objects, Stab::kSize, [&] { return Stab::read(reader); });
  }));
  QM_ASSIGN_OR_RETURN(const std::uint16_t num_buildings, rec.u16("num_buildings"));
  QM_ASSIGN_OR_RETURN(out.pack_mask, rec.u16("pack_mask"));
  QM_ASSIGN_OR_RETURN(out.buildings, rec.field("buildings", [&] {
    return read_counted<BuildInfo>(reader, num_buildings, BuildInfo::kMinSize, [&] { return BuildInfo::read(reader); });
  }));
  // Only bit 0 changes what is read; the other bits are kept in pack_mask and nothing more.
  if (out.pack_mask & 1) {
    QM_ASSIGN_OR_RETURN(out.restriction_tables,
                        rec.field("restriction_tables", [&] { return RestrictionTable::read(reader); }));
  }
  return out;
}

}  // namespace quillmoor::dat
