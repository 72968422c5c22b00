// Any record of an archive, chosen by its file id: the dispatch the
// inspector's `show` follows, for every tool and binding that reads a file
// without being told its kind.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "quillmoor/common/error_chain.h"
#include "quillmoor/common/json.h"
#include "quillmoor/common/result.h"
#include "quillmoor/dat/archive.h"
#include "quillmoor/dat/gfx_obj.h"
#include "quillmoor/dat/landblock.h"
#include "quillmoor/dat/region.h"
#include "quillmoor/dat/scene.h"
#include "quillmoor/dat/setup_model.h"

namespace quillmoor::dat {

// The readers a file can be read with.
enum class RecordKind { kRegion, kScene, kSetupModel, kGfxObj, kTerrain, kInfo };

// "region", "scene", "setup", "gfx", "terrain", "info": the names the
// inspector's --as takes.
std::optional<RecordKind> parse_record_kind(std::string_view name);
const char* record_kind_option(RecordKind kind);
// "Region", "Scene", "SetupModel", "GfxObj", "CellLandblock", "LandblockInfo".
const char* record_kind_name(RecordKind kind);

// The reader for `id`. In a portal archive (one that holds the region
// file) the kind byte decides: 0x01 graphics object, 0x02 setup model,
// 0x12 scene, and the region itself; in a cell archive the low 16 bits do:
// 0xFFFF terrain, 0xFFFE info.
std::optional<RecordKind> record_kind_for(std::uint32_t id, bool portal_archive);

// Whether `db` is a portal archive: it holds the region file.
bool is_portal_archive(const DatDatabase& db);

using AnyRecord = std::variant<Region, Scene, SetupModel, GfxObj, CellLandblock, LandblockInfo>;

// File `id` of `db` read with the reader its id calls for, or with
// `forced`. A forced reader must also find an id of its own kind in the
// record's first field: the readers accept trailing bytes, so without this
// any file long enough would read as a terrain. Errors: "fetch file
// 0x{:08X}" over the archive's error, "parse 0x{:08X} as {kind}" over the
// reader's, or "no reader for file 0x{:08X} (choose one with --as)".
common::Result<AnyRecord, common::ErrorChain> read_record(const DatDatabase& db, std::uint32_t id,
                                                          std::optional<RecordKind> forced = std::nullopt);

// The record as JSON (record_json.h).
common::Json to_json(const AnyRecord& record);

}  // namespace quillmoor::dat
