// Finding and opening a world's two archives: a path given on the command
// line, else the environment variable, else a list of fallback locations
// that each tool passes in (the library compiles none in), and the region
// file every bake starts from.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillmoor/common/error_chain.h"
#include "quillmoor/common/result.h"
#include "quillmoor/dat/archive.h"
#include "quillmoor/dat/region.h"

namespace quillmoor::world_bake {

// Reads an environment variable as a raw operating-system string.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// An EnvLookup over the process environment.
std::optional<std::string> process_env(const char* name);

inline constexpr const char* kPortalVariable = "QUILLMOOR_PORTAL_DAT";
inline constexpr const char* kCellVariable = "QUILLMOOR_CELL_DAT";

// Where a tool looks for each archive when neither a path nor the
// environment names one, in order.
struct ArchiveFallbacks {
  std::vector<std::string> portal;
  std::vector<std::string> cell;
};

// The environment variable first when set (an empty value included), then
// the fallbacks in order.
std::vector<std::string> candidate_paths(const std::optional<std::string>& variable,
                                         const std::vector<std::string>& fallbacks);

// The first candidate for which the file system returns metadata
// (following symbolic links); any kind of object passes.
std::optional<std::string> locate(const std::vector<std::string>& candidates);

// locate, or the error "`file_name` not found in any candidate location"
// (file_name: "client_portal.dat" or "client_cell_1.dat").
common::Result<std::string, common::ErrorChain> locate_archive(const std::vector<std::string>& candidates,
                                                               std::string_view file_name);

// `path` as it stands when absolute; otherwise taken relative to the
// installation prefix of the running program, the folder above the one
// that holds its executable (so an installed tool finds
// <prefix>/share/quillmoor wherever the tree was installed).
std::string from_install_prefix(std::string_view path);

// "client_portal.dat" and "client_cell_1.dat" in each folder in turn,
// each folder taken through from_install_prefix.
ArchiveFallbacks fallbacks_in(const std::vector<std::string>& folders);

// What a tool falls back to when nothing names the archives or twinrun's
// output folder. An installed tool finds the installed world relative to
// its installation prefix (from_install_prefix) and writes twinrun's runs
// into a folder relative to the current directory; neither names a path of
// the machine that built it. A tool run from its build tree finds, in the
// folder above its own, the file kBuildTreeLocations that the build writes
// there (it is never installed): "world=PATH" names the build's sample
// world, tried before the installed one, and "output=PATH" the output
// folder.
inline constexpr const char* kBuildTreeLocations = "build-tree-locations.txt";
struct ToolLocations {
  std::vector<std::string> world_folders;  // in the order they are tried
  std::string output_folder;
};
// `installed_world` and `installed_output` are the installed tree's
// locations, as the build configured them.
ToolLocations tool_locations(std::string_view installed_world, std::string_view installed_output);
// The same for an executable at `exe` (tool_locations uses the running one).
ToolLocations tool_locations_of(const std::filesystem::path& exe, std::string_view installed_world,
                                std::string_view installed_output);

// Opens the archive at `path` (on `threads` threads, as DatDatabase::open);
// an error gets `context` as its headline.
common::Result<dat::DatDatabase, common::ErrorChain> open_archive(const std::string& path, const std::string& context,
                                                                  unsigned threads = 1);

// Fetches and parses the region file 0x13000000 of the portal archive.
common::Result<dat::Region, common::ErrorChain> load_region(const dat::DatDatabase& portal);

}  // namespace quillmoor::world_bake
