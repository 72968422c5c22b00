// Round-trip fuzz target: a landblock's terrain and info built from the
// fuzzer's bytes are written by write_cell_landblock and
// write_landblock_info and read back by CellLandblock::unpack and
// LandblockInfo::unpack, which must give the same records (floats compared
// as bits).
#include <cstdint>

#include "quillmoor/authoring/landblock_writer.h"
#include "quillmoor/dat/landblock.h"
#include "quillmoor/test_support/round_trip_fuzz.h"

namespace {

namespace rt = quillmoor::test_support::round_trip;
namespace dat = quillmoor::dat;

// Sizes the terrain list to kLandblockVertices, so write_cell_landblock neither pads nor cuts it,
// and the list read back can equal the one built.
dat::CellLandblock make_terrain(rt::FuzzSource& in) {
  dat::CellLandblock c;
  c.id = in.u32();
  c.has_objects = in.u32();
  c.terrain.resize(dat::kLandblockVertices);
  for (auto& w : c.terrain) w = in.u16();
  c.height = in.bytes(dat::kLandblockVertices);
  return c;
}

dat::LandblockInfo make_info(rt::FuzzSource& in) {
  dat::LandblockInfo info;
  info.id = in.u32();
  info.num_cells = in.u32();
  info.objects.resize(in.count(4));
  // A braced initializer evaluates left to right, so the id's bytes are taken from the source
  // before the frame's.
  for (auto& s : info.objects) s = dat::Stab{in.u32(), in.frame()};
  // Bit 0 of the mask says whether the restriction table follows.
  info.pack_mask = in.u16();
  info.buildings.resize(in.count(3));
  for (auto& b : info.buildings) {
    b.model_id = in.u32();
    b.frame = in.frame();
    b.num_leaves = in.u32();
    b.portals.resize(in.count(3));
    for (auto& p : b.portals) {
      p.flags = in.u16();
      p.other_cell_id = in.u16();
      p.other_portal_id = in.u16();
      p.stab_list.resize(in.count(5));
      for (auto& s : p.stab_list) s = in.u16();
    }
  }
  // The table is built only when bit 0 of the fuzzed mask is set. The writer sets bit 0 exactly
  // when a table is present, so the mask read back equals the one built.
  if (info.pack_mask & 1) {
    dat::RestrictionTable table;
    const std::size_t n = in.count(6);
    for (std::size_t i = 0; i < n; ++i) {
      // The key is read into its own variable first because function arguments have no fixed
      // evaluation order. This pins which source bytes become the key and which become the value.
      const std::uint32_t key = in.u32();
      table.tables.put(key, in.u32());
    }
    info.restriction_tables = std::move(table);
  }
  return info;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rt::FuzzSource in(data, size);
  // The terrain record takes its bytes from the source first and the info record takes what
  // follows, so a given input always yields the same pair of records.
  const dat::CellLandblock terrain = make_terrain(in);
  const rt::Bytes terrain_bytes = quillmoor::authoring::write_cell_landblock(terrain);
  auto terrain_read = dat::CellLandblock::unpack(terrain_bytes);
  if (!terrain_read.ok()) rt::fail("terrain", "the written file does not read: " + terrain_read.error().message());
  rt::require_same("terrain", terrain, *terrain_read, terrain_bytes);

  const dat::LandblockInfo info = make_info(in);
  const rt::Bytes info_bytes = quillmoor::authoring::write_landblock_info(info);
  auto info_read = dat::LandblockInfo::unpack(info_bytes);
  if (!info_read.ok()) rt::fail("info", "the written file does not read: " + info_read.error().message());
  rt::require_same("info", info, *info_read, info_bytes);
  return 0;
}
