/*
 * Decodes a region record from a BinReader in strict stream order. It reads the header fields, the
 * land parameters, the game time and a section mask. Then come the sky, sound and scene sections
 * if their bits are set, the terrain description always, and a final misc table if its bit is set.
 * Most nested sections are a 32-bit count followed by that many elements; read_list and
 * read_u32_list hand these to read_counted together with the least byte size an element can take.
 * Fixed tables of raw words go through read_table_record, some followed by a step to a 4-byte
 * boundary.
 */
#include "quillmoor/dat/region.h"

#include "quillmoor/dat/primitives.h"

namespace quillmoor::dat {

namespace {

// The land height table has no count in the data: exactly 256 floats, 1024 bytes, follow the
// parameters.
constexpr std::size_t kLandHeightEntries = 256;

// The fewest bytes an element can take in the data, for bounding what a
// list may reserve. A trailing alignment step reads nothing, so it does
// not count.
constexpr std::size_t kMinDayGroup = 4 + 2 + 4 + 4;
// Each minimum sums what its reader takes. A day group's 4 + 2 + 4 + 4 is its value, the two-byte
// shortest name and the counts of its two lists, 14 bytes; a sky entry is nine words.
constexpr std::size_t kMinSkyEntry = 9 * 4;
// Eleven words of params plus the four-byte count of time entries, 48 bytes in all. The alignment
// step between them comes after whole words.
constexpr std::size_t kMinSkyTimeOfDay = 11 * 4 + 4;
constexpr std::size_t kMinSkyTimeEntry = 6 * 4;
constexpr std::size_t kMinAmbientDesc = 4 + 4;
constexpr std::size_t kMinAmbientEntry = 5 * 4;
constexpr std::size_t kMinSceneType = 4 + 4;
// The shortest name (2 bytes), the value and the count of scene type indices: 10 bytes.
constexpr std::size_t kMinTerrainType = 2 + 4 + 4;
constexpr std::size_t kMinTerrainPair = 2 * 4;
constexpr std::size_t kMinTerrainEntry = 11 * 4;

// Whether a fixed table is followed by a step to the next multiple of 4.
enum class Align { kNo, kTo4 };

// A record that is one fixed table of raw 32-bit words, `table`.
template <class R, std::size_t N>
BinResult<R> read_table_record(BinReader& reader, std::array<Raw32, N> R::*table, Align align) {
  // Reads the N words into whichever array member the pointer names, so one template serves every
  // fixed table. With kTo4, the reader then steps to the next multiple of 4.
  R out;
  QM_TRY(read_array(out.*table, [&] { return reader.read_u32(); }));
  if (align == Align::kTo4) QM_TRY(align_to_4(reader));
  return out;
}

// A count, then that many unsigned 32-bit values.
BinResult<std::vector<std::uint32_t>> read_u32_list(BinReader& reader) {
  // The count read here tells read_counted how many 4-byte values follow.
  QM_ASSIGN_OR_RETURN(const std::uint32_t count, reader.read_u32());
  return read_counted<std::uint32_t>(reader, count, 4, [&] { return reader.read_u32(); });
}

// A count, then that many records read by `read_one`.
template <class T, class F>
BinResult<std::vector<T>> read_list(BinReader& reader, std::size_t min_size, F&& read_one) {
  // min_size travels with the count so that the list's reservation can be bounded, which is what
  // the minimums above are for.
  QM_ASSIGN_OR_RETURN(const std::uint32_t count, reader.read_u32());
  return read_counted<T>(reader, count, min_size, read_one);
}

BinResult<SkyTimeOfDay> read_sky_time_of_day(BinReader& reader) {
  SkyTimeOfDay out;
  // The params are read, the reader is aligned, and only then comes the count of time entries.
  QM_TRY(read_array(out.params, [&] { return reader.read_u32(); }));
  QM_TRY(align_to_4(reader));
  QM_ASSIGN_OR_RETURN(out.time_entries, read_list<SkyTimeEntry>(reader, kMinSkyTimeEntry, [&] {
                        return read_table_record(reader, &SkyTimeEntry::params, Align::kTo4);
                      }));
  return out;
}

BinResult<DayGroup> read_day_group(BinReader& reader) {
  DayGroup out;
  // Fields are read in stream order because each read moves the shared reader forward. Reordering
  // these lines would misread every later field.
  QM_ASSIGN_OR_RETURN(out.value, reader.read_u32());
  QM_ASSIGN_OR_RETURN(out.name, read_region_text(reader));
  QM_ASSIGN_OR_RETURN(out.sky_entries, read_list<SkyEntry>(reader, kMinSkyEntry, [&] {
                        return read_table_record(reader, &SkyEntry::params, Align::kTo4);
                      }));
  QM_ASSIGN_OR_RETURN(out.times_of_day,
                      read_list<SkyTimeOfDay>(reader, kMinSkyTimeOfDay, [&] { return read_sky_time_of_day(reader); }));
  return out;
}

BinResult<AmbientSTBDesc> read_ambient_desc(BinReader& reader) {
  AmbientSTBDesc out;
  QM_ASSIGN_OR_RETURN(out.value, reader.read_u32());
  QM_ASSIGN_OR_RETURN(out.entries, read_list<AmbientEntry>(reader, kMinAmbientEntry, [&] {
                        return read_table_record(reader, &AmbientEntry::params, Align::kNo);
                      }));
  return out;
}

BinResult<SceneType> read_scene_type(BinReader& reader) {
  SceneType out;
  QM_ASSIGN_OR_RETURN(out.value, reader.read_u32());
  QM_ASSIGN_OR_RETURN(out.scene_ids, read_u32_list(reader));
  return out;
}

BinResult<TerrainType> read_terrain_type(BinReader& reader) {
  TerrainType out;
  QM_ASSIGN_OR_RETURN(out.name, read_region_text(reader));
  QM_ASSIGN_OR_RETURN(out.value, reader.read_u32());
  QM_ASSIGN_OR_RETURN(out.scene_type_indices, read_u32_list(reader));
  return out;
}

BinResult<TerrainTables> read_terrain_tables(BinReader& reader) {
  TerrainTables out;
  QM_ASSIGN_OR_RETURN(out.value, reader.read_u32());
  // One lambda serves all three pair lists, which sit back to back, each with its own count.
  const auto pair = [&] { return read_table_record(reader, &TerrainPair::values, Align::kNo); };
  QM_ASSIGN_OR_RETURN(out.pairs_1, read_list<TerrainPair>(reader, kMinTerrainPair, pair));
  QM_ASSIGN_OR_RETURN(out.pairs_2, read_list<TerrainPair>(reader, kMinTerrainPair, pair));
  QM_ASSIGN_OR_RETURN(out.pairs_3, read_list<TerrainPair>(reader, kMinTerrainPair, pair));
  QM_ASSIGN_OR_RETURN(out.entries, read_list<TerrainEntry>(reader, kMinTerrainEntry, [&] {
                        return read_table_record(reader, &TerrainEntry::values, Align::kNo);
                      }));
  return out;
}

BinResult<LandParameters> read_land_parameters(BinReader& reader) {
  LandParameters out;
  // The fixed params table comes before the height table.
  QM_TRY(read_array(out.params, [&] { return reader.read_u32(); }));
  // A fixed-size table with no count of its own.
  QM_ASSIGN_OR_RETURN(out.land_height_table,
                      read_counted<float>(reader, kLandHeightEntries, 4, [&] { return reader.read_f32(); }));
  return out;
}

}  // namespace

BinResult<SkyDesc> SkyDesc::unpack(BinReader& reader) {
  SkyDesc out;
  // These params are 64-bit floats, unlike the 32-bit words of the other tables. An alignment step
  // follows before the count of day groups.
  QM_TRY(read_array(out.params, [&] { return reader.read_f64(); }));
  QM_TRY(align_to_4(reader));
  QM_ASSIGN_OR_RETURN(out.day_groups,
                      read_list<DayGroup>(reader, kMinDayGroup, [&] { return read_day_group(reader); }));
  return out;
}

BinResult<SoundDesc> SoundDesc::unpack(BinReader& reader) {
  SoundDesc out;
  QM_ASSIGN_OR_RETURN(out.ambient_descs,
                      read_list<AmbientSTBDesc>(reader, kMinAmbientDesc, [&] { return read_ambient_desc(reader); }));
  return out;
}

BinResult<SceneDesc> SceneDesc::unpack(BinReader& reader) {
  SceneDesc out;
  QM_ASSIGN_OR_RETURN(out.scene_types,
                      read_list<SceneType>(reader, kMinSceneType, [&] { return read_scene_type(reader); }));
  return out;
}

BinResult<TerrainDesc> TerrainDesc::unpack(BinReader& reader) {
  TerrainDesc out;
  QM_ASSIGN_OR_RETURN(out.terrain_types,
                      read_list<TerrainType>(reader, kMinTerrainType, [&] { return read_terrain_type(reader); }));
  // A bare value sits between the terrain types list and the tables.
  QM_ASSIGN_OR_RETURN(out.value, reader.read_u32());
  QM_ASSIGN_OR_RETURN(out.terrain_tables, read_terrain_tables(reader));
  return out;
}

BinResult<RegionMisc> RegionMisc::unpack(BinReader& reader) {
  // The misc section is one fixed table with no alignment step.
  return read_table_record(reader, &RegionMisc::params, Align::kNo);
}

BinResult<Region> Region::unpack(BinReader& reader) {
  Region out;
  // The header comes first and is unconditional: id, region number, version, name, then the land
  // parameters and the game time.
  QM_ASSIGN_OR_RETURN(out.id, reader.read_u32());
  QM_ASSIGN_OR_RETURN(out.region_number, reader.read_u32());
  QM_ASSIGN_OR_RETURN(out.version, reader.read_u32());
  QM_ASSIGN_OR_RETURN(out.name, read_region_text(reader));
  QM_ASSIGN_OR_RETURN(out.land_parameters, read_land_parameters(reader));
  QM_ASSIGN_OR_RETURN(out.game_time, GameTime::unpack(reader));
  // The mask read here decides which optional sections follow. An unset bit leaves that optional
  // empty and nothing is read for it.
  QM_ASSIGN_OR_RETURN(out.section_mask, reader.read_u32());
  // The sections follow in this order, which is not the order of their bits.
  if (out.section_mask & kRegionHasSky) {
    QM_ASSIGN_OR_RETURN(out.sky_desc, SkyDesc::unpack(reader));
  }
  if (out.section_mask & kRegionHasSound) {
    QM_ASSIGN_OR_RETURN(out.sound_desc, SoundDesc::unpack(reader));
  }
  if (out.section_mask & kRegionHasScene) {
    QM_ASSIGN_OR_RETURN(out.scene_desc, SceneDesc::unpack(reader));
  }
  // The terrain description is read whatever the mask says.
  QM_ASSIGN_OR_RETURN(out.terrain_desc, TerrainDesc::unpack(reader));
  if (out.section_mask & kRegionHasMisc) {
    QM_ASSIGN_OR_RETURN(out.region_misc, RegionMisc::unpack(reader));
  }
  return out;
}

}  // namespace quillmoor::dat
