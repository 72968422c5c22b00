/*
 * Resolves where a tool's archives live and opens them. Candidate lists put an environment value
 * before fallback paths, and locate returns the first path that stat accepts. Relative folders are
 * resolved against the installation prefix, which is the folder two levels above the executable
 * named by /proc/self/exe. tool_locations_of also reads a key=value file in that prefix left by a
 * build tree. open_archive and load_region wrap the archive library's errors with a context
 * headline.
 */
#include "quillmoor/world_bake/archive_location.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace quillmoor::world_bake {

std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::vector<std::string> candidate_paths(const std::optional<std::string>& variable,
                                         const std::vector<std::string>& fallbacks) {
  std::vector<std::string> out;
  // A set but empty variable still becomes the first candidate. stat on an empty path fails, so
  // locate moves on to the fallbacks.
  if (variable) out.push_back(*variable);
  out.insert(out.end(), fallbacks.begin(), fallbacks.end());
  return out;
}

std::optional<std::string> locate(const std::vector<std::string>& candidates) {
  for (const auto& candidate : candidates) {
    struct stat st;
    // Any object stat can describe wins, a directory included, and earlier candidates shadow later
    // ones.
    if (::stat(candidate.c_str(), &st) == 0) return candidate;
  }
  return std::nullopt;
}

namespace {

std::optional<std::filesystem::path> running_executable() {
  std::error_code ec;
  // When /proc/self/exe cannot be read, the error code is set and callers fall back to the paths
  // exactly as given.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe;
}

std::string from_prefix_of(const std::filesystem::path& exe, std::string_view path) {
  const std::filesystem::path given(path);
  if (given.is_absolute()) return given.string();
  // For /opt/q/bin/tool and share/quillmoor this yields /opt/q/share/quillmoor. lexically_normal
  // folds dot segments without consulting the file system.
  return (exe.parent_path().parent_path() / given).lexically_normal().string();
}

}  // namespace

common::Result<std::string, common::ErrorChain> locate_archive(const std::vector<std::string>& candidates,
                                                               std::string_view file_name) {
  auto found = locate(candidates);
  if (!found) return common::Err{common::ErrorChain(std::string(file_name) + " not found in any candidate location")};
  return std::move(*found);
}

std::string from_install_prefix(std::string_view path) {
  const auto exe = running_executable();
  // Without an executable path, a relative path is returned unchanged and so resolves against the
  // current directory.
  return exe ? from_prefix_of(*exe, path) : std::string(path);
}

ToolLocations tool_locations_of(const std::filesystem::path& exe, std::string_view installed_world,
                                std::string_view installed_output) {
  ToolLocations out;
  out.output_folder = std::string(installed_output);
  // A missing file opens as a failed stream and yields no lines, so the configured output folder
  // and the installed world alone remain.
  std::ifstream build_tree(exe.parent_path().parent_path() / kBuildTreeLocations);
  for (std::string line; std::getline(build_tree, line);) {
    const auto eq = line.find('=');
    // Lines without '=' are skipped. Keys are compared exactly, without trimming. Repeated world
    // keys append in file order, and for output the last one wins.
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "world") out.world_folders.push_back(value);
    if (key == "output") out.output_folder = value;
  }
  // The installed world is always tried last, after any build-tree folders.
  out.world_folders.push_back(from_prefix_of(exe, installed_world));
  return out;
}

ToolLocations tool_locations(std::string_view installed_world, std::string_view installed_output) {
  const auto exe = running_executable();
  // Here the installed world is left unresolved, unlike in tool_locations_of, which passes it
  // through from_prefix_of.
  if (!exe) return ToolLocations{{std::string(installed_world)}, std::string(installed_output)};
  return tool_locations_of(*exe, installed_world, installed_output);
}

ArchiveFallbacks fallbacks_in(const std::vector<std::string>& folders) {
  ArchiveFallbacks out;
  for (const std::string& folder : folders) {
    const std::string base = from_install_prefix(folder);
    out.portal.push_back(base + "/client_portal.dat");
    out.cell.push_back(base + "/client_cell_1.dat");
  }
  return out;
}

common::Result<dat::DatDatabase, common::ErrorChain> open_archive(const std::string& path, const std::string& context,
                                                                  unsigned threads) {
  auto db = dat::DatDatabase::open(path, threads);
  // The caller's context becomes the outermost headline over the library's own error chain.
  if (!db.ok()) return common::Err{db.error().to_chain().context(context)};
  return std::move(db).value();
}

common::Result<dat::Region, common::ErrorChain> load_region(const dat::DatDatabase& portal) {
  auto bytes = portal.get_file(dat::kRegionFileId);
  if (!bytes.ok()) return common::Err{bytes.error().to_chain().context("fetch Region 0x13000000")};
  dat::BinReader reader(*bytes);
  auto region = dat::Region::unpack(reader);
  if (!region.ok()) return common::Err{region.error().to_chain().context("parse Region")};
  return std::move(region).value();
}

}  // namespace quillmoor::world_bake
