/*
 * Chooses the reader for an archive file from its id, runs it, and returns the result as one
 * variant. read_record fetches the bytes from the database, then picks a kind. A kind forced by
 * the caller wins; otherwise record_kind_for decides from the id, using the top byte in a portal
 * archive and the low 16 bits in a cell archive. parse_as then runs the reader for the matching
 * type. The kind table maps each kind to its option word and its display name, and to_json renders
 * whichever alternative the variant holds.
 */
#include "quillmoor/dat/record.h"

#include <array>
#include <type_traits>
#include <utility>

#include "quillmoor/common/hex.h"
#include "quillmoor/common/little_endian.h"
#include "quillmoor/dat/bin_reader.h"
#include "quillmoor/dat/record_json.h"

namespace quillmoor::dat {

namespace {

// One row per kind: the enumerator, the word the --as option takes, and the type name used in
// error text.
struct KindNames {
  RecordKind kind;
  const char* option;
  const char* name;
};
// The rows must stay in the same order as the RecordKind enumerators, because names_of indexes
// this array by the enum's value; a new kind needs its row at the matching position.
constexpr std::array<KindNames, 6> kKinds = {{
    {RecordKind::kRegion, "region", "Region"},
    {RecordKind::kScene, "scene", "Scene"},
    {RecordKind::kSetupModel, "setup", "SetupModel"},
    {RecordKind::kGfxObj, "gfx", "GfxObj"},
    {RecordKind::kTerrain, "terrain", "CellLandblock"},
    {RecordKind::kInfo, "info", "LandblockInfo"},
}};

// Indexes by the enumerator's integer value, so kScene (1) gets the second row, with option
// "scene" and name "Scene".
const KindNames& names_of(RecordKind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

// Whether `id` is an id of `kind`, in the archive that holds that kind.
bool id_of_kind(std::uint32_t id, RecordKind kind) {
  // The four portal kinds are tested as if in a portal archive and the two landblock kinds as if
  // in a cell archive. So 0x0100FFFF counts as a GfxObj id but not as a terrain id, even though
  // its low 16 bits are 0xFFFF.
  const bool portal_kind = kind == RecordKind::kRegion || kind == RecordKind::kScene ||
                           kind == RecordKind::kSetupModel || kind == RecordKind::kGfxObj;
  // An id that no rule matches gives nullopt, which never equals a kind, so it fails the check.
  return record_kind_for(id, portal_kind) == kind;
}

// Every failure, whether from the id check or from the reader, carries the same "parse <id> as
// <name>" context.
template <class T>
common::Result<AnyRecord, common::ErrorChain> parse_as(std::span<const std::uint8_t> bytes, std::uint32_t id,
                                                       RecordKind kind, bool forced) {
  const auto context = "parse " + common::hex_id(id) + " as " + record_kind_name(kind);
  // Every record starts with its id. A forced reader looks at it first, so
  // that a file of another kind is named so even when it is too short for
  // the reader; a file too short to hold an id gets the reader's error.
  if (forced && bytes.size() >= 4) {
    const std::uint32_t record_id = common::load_le<std::uint32_t>(bytes.data());
    // Example: forcing kTerrain on file 0x01000001 loads that id from the first four bytes. Its
    // low 16 bits are 0x0001, not 0xFFFF, so the call returns here without trying the terrain
    // reader.
    if (!id_of_kind(record_id, kind)) {
      return common::Err{common::ErrorChain("the record's id " + common::hex_id(record_id) + " is not an id of a " +
                                            record_kind_name(kind) + ": not a file of that kind")
                             .context(context)};
    }
  }
  // The two landblock types unpack from the whole byte span; the other types read through a
  // BinReader over the same bytes.
  if constexpr (std::is_same_v<T, CellLandblock> || std::is_same_v<T, LandblockInfo>) {
    auto record = T::unpack(bytes);
    if (!record.ok()) return common::Err{record.error().to_chain().context(context)};
    return AnyRecord(std::move(record).value());
  } else {
    BinReader reader(bytes);
    auto record = T::unpack(reader);
    if (!record.ok()) return common::Err{record.error().to_chain().context(context)};
    return AnyRecord(std::move(record).value());
  }
}

}  // namespace

std::optional<RecordKind> parse_record_kind(std::string_view name) {
  for (const KindNames& k : kKinds) {
    if (name == k.option) return k.kind;
  }
  return std::nullopt;
}

const char* record_kind_option(RecordKind kind) { return names_of(kind).option; }
const char* record_kind_name(RecordKind kind) { return names_of(kind).name; }

std::optional<RecordKind> record_kind_for(std::uint32_t id, bool portal_archive) {
  if (portal_archive) {
    if (id == kRegionFileId) return RecordKind::kRegion;
    switch (id >> 24) {
      case 0x01: return RecordKind::kGfxObj;
      case 0x02: return RecordKind::kSetupModel;
      case 0x12: return RecordKind::kScene;
      default: return std::nullopt;
    }
  }
  switch (id & 0xFFFF) {
    case 0xFFFF: return RecordKind::kTerrain;
    case 0xFFFE: return RecordKind::kInfo;
    default: return std::nullopt;
  }
}

bool is_portal_archive(const DatDatabase& db) { return db.find(kRegionFileId) != nullptr; }

common::Result<AnyRecord, common::ErrorChain> read_record(const DatDatabase& db, std::uint32_t id,
                                                          std::optional<RecordKind> forced) {
  // A missing file is "not found" whatever its id would call for.
  auto bytes = db.get_file(id);
  if (!bytes.ok()) return common::Err{bytes.error().to_chain().context("fetch file " + common::hex_id(id))};
  // A forced kind is used as it is. Only when none is given is the archive probed for the region
  // file, to tell portal ids from cell ids.
  const std::optional<RecordKind> kind = forced ? forced : record_kind_for(id, is_portal_archive(db));
  if (!kind) {
    return common::Err{common::ErrorChain("no reader for file " + common::hex_id(id) + " (choose one with --as)")};
  }
  // The id check in parse_as runs only for a forced reader, since a kind chosen from the id
  // already agrees with that id.
  const bool f = forced.has_value();
  switch (*kind) {
    case RecordKind::kRegion: return parse_as<Region>(*bytes, id, *kind, f);
    case RecordKind::kScene: return parse_as<Scene>(*bytes, id, *kind, f);
    case RecordKind::kSetupModel: return parse_as<SetupModel>(*bytes, id, *kind, f);
    case RecordKind::kGfxObj: return parse_as<GfxObj>(*bytes, id, *kind, f);
    case RecordKind::kTerrain: return parse_as<CellLandblock>(*bytes, id, *kind, f);
    case RecordKind::kInfo: return parse_as<LandblockInfo>(*bytes, id, *kind, f);
  }
  // Reached only when the kind holds a value outside the enumerators, because every enumerator
  // returns above.
  return common::Err{common::ErrorChain("no reader for file " + common::hex_id(id))};
}

common::Json to_json(const AnyRecord& record) {
  // Inside the lambda, the call resolves to the overload for the alternative's own type declared
  // in record_json.h.
  return std::visit([](const auto& r) { return to_json(r); }, record);
}

}  // namespace quillmoor::dat
