#include "quillmoor/world_bake/archive_location.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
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
  if (variable) out.push_back(*variable);
  out.insert(out.end(), fallbacks.begin(), fallbacks.end());
  return out;
}

std::optional<std::string> locate(const std::vector<std::string>& candidates) {
  for (const auto& candidate : candidates) {
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0) return candidate;
  }
  return std::nullopt;
}

std::string from_install_prefix(std::string_view path) {
  const std::filesystem::path given(path);
  if (given.is_absolute()) return given.string();
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return given.string();
  return (exe.parent_path().parent_path() / given).lexically_normal().string();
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
