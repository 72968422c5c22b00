/*
 * Reads the game-time section in a fixed order: a double base value, the raw params words, a
 * label, then three counted lists of times of day, names and seasons. Every text goes through
 * read_region_text, which reads a 16-bit-length string and then pads to a multiple of four, so the
 * field after each text starts aligned.
 */
#include "quillmoor/dat/game_time.h"

#include "quillmoor/dat/primitives.h"

namespace quillmoor::dat {

namespace {

// The fewest bytes an element can take in the data. Only bytes that must
// exist count: a trailing alignment step reads nothing.
constexpr std::size_t kMinText = 2;  // the length prefix
// These are the floors handed to read_counted with each count: a time of day needs at least 4 + 4
// + 2 = 10 bytes, and a season needs 4 + 2 = 6.
constexpr std::size_t kMinTimeOfDay = 4 + 4 + kMinText;
constexpr std::size_t kMinSeason = 4 + kMinText;

BinResult<TimeOfDay> read_time_of_day(BinReader& reader) {
  TimeOfDay out;
  QM_ASSIGN_OR_RETURN(out.value, reader.read_u32());
  QM_ASSIGN_OR_RETURN(const std::uint32_t flag, reader.read_u32());
  // Any nonzero word is true, so 2 and 0xFFFFFFFF both read as true.
  out.flag = flag != 0;
  QM_ASSIGN_OR_RETURN(out.name, read_region_text(reader));
  return out;
}

}  // namespace

BinResult<std::string> read_region_text(BinReader& reader) {
  QM_ASSIGN_OR_RETURN(std::string text, read_pstring(reader, 2));
  // Alignment counts from the reader's position in the file, not from the text's start.
  QM_TRY(align_to_4(reader));
  return text;
}

BinResult<Season> Season::unpack(BinReader& reader) {
  Season out;
  QM_ASSIGN_OR_RETURN(out.value, reader.read_u32());
  QM_ASSIGN_OR_RETURN(out.name, read_region_text(reader));
  return out;
}

BinResult<GameTime> GameTime::unpack(BinReader& reader) {
  GameTime out;
  QM_ASSIGN_OR_RETURN(out.base_value, reader.read_f64());
  QM_TRY(read_array(out.params, [&] { return reader.read_u32(); }));
  QM_ASSIGN_OR_RETURN(out.label, read_region_text(reader));

  QM_ASSIGN_OR_RETURN(const std::uint32_t time_count, reader.read_u32());
  QM_ASSIGN_OR_RETURN(out.times_of_day, read_counted<TimeOfDay>(reader, time_count, kMinTimeOfDay,
                                                                [&] { return read_time_of_day(reader); }));

  QM_ASSIGN_OR_RETURN(const std::uint32_t name_count, reader.read_u32());
  QM_ASSIGN_OR_RETURN(
      out.names, read_counted<std::string>(reader, name_count, kMinText, [&] { return read_region_text(reader); }));

  QM_ASSIGN_OR_RETURN(const std::uint32_t season_count, reader.read_u32());
  QM_ASSIGN_OR_RETURN(out.seasons,
                      read_counted<Season>(reader, season_count, kMinSeason, [&] { return Season::unpack(reader); }));
  return out;
}

}  // namespace quillmoor::dat
