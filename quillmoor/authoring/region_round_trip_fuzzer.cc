// Round-trip fuzz target: a region built from the fuzzer's bytes is written
// by write_region and read back by Region::unpack, which must take exactly
// the written bytes and give the same record (floats compared as bits).
#include <cstdint>

#include "quillmoor/authoring/region_writer.h"
#include "quillmoor/dat/region.h"
#include "quillmoor/test_support/round_trip_fuzz.h"

namespace {

using quillmoor::test_support::round_trip::FuzzSource;
namespace dat = quillmoor::dat;

// Fills every element of a fixed-size array, in index order, with one 32-bit value from the
// source.
template <std::size_t N>
void raw(FuzzSource& in, std::array<dat::Raw32, N>& out) {
  for (auto& v : out) v = in.u32();
}

// A list of 32-bit ids whose length comes from the source's count.
std::vector<std::uint32_t> ids(FuzzSource& in) {
  std::vector<std::uint32_t> out(in.count(4));
  for (auto& v : out) v = in.u32();
  return out;
}

dat::Region make_region(FuzzSource& in) {
  dat::Region r;
  r.id = in.u32();
  r.region_number = in.u32();
  r.version = in.u32();
  r.name = in.text();
  raw(in, r.land_parameters.params);
  // Exactly 256 entries, the count write_region always writes, so the table read back can equal
  // this one.
  r.land_parameters.land_height_table.resize(256);
  for (float& h : r.land_parameters.land_height_table) h = in.f32();

  dat::GameTime& g = r.game_time;
  g.base_value = in.f64();
  raw(in, g.params);
  g.label = in.text();
  g.times_of_day.resize(in.count(3));
  for (auto& t : g.times_of_day) {
    t.value = in.u32();
    t.flag = in.flag();
    t.name = in.text();
  }
  g.names.resize(in.count(3));
  for (auto& n : g.names) n = in.text();
  g.seasons.resize(in.count(3));
  for (auto& s : g.seasons) {
    s.value = in.u32();
    s.name = in.text();
  }

  // The optional sections are present exactly as the mask says.
  r.section_mask = in.u32();
  if (r.section_mask & dat::kRegionHasSky) {
    dat::SkyDesc sky;
    // The braced list evaluates left to right, so the first f64 taken from the source becomes
    // params[0].
    sky.params = {in.f64(), in.f64()};
    sky.day_groups.resize(in.count(2));
    for (auto& group : sky.day_groups) {
      group.value = in.u32();
      group.name = in.text();
      group.sky_entries.resize(in.count(2));
      for (auto& e : group.sky_entries) raw(in, e.params);
      group.times_of_day.resize(in.count(2));
      for (auto& t : group.times_of_day) {
        raw(in, t.params);
        t.time_entries.resize(in.count(2));
        for (auto& e : t.time_entries) raw(in, e.params);
      }
    }
    r.sky_desc = std::move(sky);
  }
  if (r.section_mask & dat::kRegionHasSound) {
    dat::SoundDesc sound;
    sound.ambient_descs.resize(in.count(3));
    for (auto& a : sound.ambient_descs) {
      a.value = in.u32();
      a.entries.resize(in.count(3));
      for (auto& e : a.entries) raw(in, e.params);
    }
    r.sound_desc = std::move(sound);
  }
  if (r.section_mask & dat::kRegionHasScene) {
    dat::SceneDesc scenes;
    scenes.scene_types.resize(in.count(4));
    for (auto& t : scenes.scene_types) {
      t.value = in.u32();
      t.scene_ids = ids(in);
    }
    r.scene_desc = std::move(scenes);
  }
  // The terrain section is built without any mask check, because write_region writes it in every
  // file.
  dat::TerrainDesc& t = r.terrain_desc;
  t.terrain_types.resize(in.count(4));
  for (auto& type : t.terrain_types) {
    type.name = in.text();
    type.value = in.u32();
    type.scene_type_indices = ids(in);
  }
  t.value = in.u32();
  t.terrain_tables.value = in.u32();
  // The three pair lists are filled in the same order in which write_terrain_desc writes them.
  for (auto* pairs : {&t.terrain_tables.pairs_1, &t.terrain_tables.pairs_2, &t.terrain_tables.pairs_3}) {
    pairs->resize(in.count(3));
    for (auto& p : *pairs) raw(in, p.values);
  }
  t.terrain_tables.entries.resize(in.count(3));
  for (auto& e : t.terrain_tables.entries) raw(in, e.values);
  if (r.section_mask & dat::kRegionHasMisc) {
    dat::RegionMisc misc;
    raw(in, misc.params);
    r.region_misc = misc;
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace rt = quillmoor::test_support::round_trip;
  FuzzSource in(data, size);
  const dat::Region region = make_region(in);
  const rt::Bytes bytes = quillmoor::authoring::write_region(region);
  // The reader is kept outside unpack so its position can be checked afterwards. A position short
  // of the byte count means unpack stopped before the end of what write_region wrote.
  dat::BinReader reader(bytes);
  auto read = dat::Region::unpack(reader);
  if (!read.ok()) rt::fail("region", "the written file does not read: " + read.error().message());
  if (reader.position() != bytes.size()) rt::fail("region", "the reader left written bytes unread");
  rt::require_same("region", region, *read, bytes);
  return 0;
}
