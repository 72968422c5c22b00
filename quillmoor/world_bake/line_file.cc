/*
 * Reads and writes one landblock's placement lines as a file named after the landblock.
 * write_lines joins the lines and writes them with open, write_all and close. read_lines reads the
 * whole file and splits it. read_line_directory walks a folder, keeps only names that parse as
 * line files and reads each into a map by landblock. Every error is wrapped with a "write <path>"
 * or "read <path>" context.
 */
#include "quillmoor/world_bake/line_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "quillmoor/common/file_io.h"
#include "quillmoor/common/io_error.h"
#include "quillmoor/common/text_encoding.h"
#include "quillmoor/common/text_lines.h"
#include "quillmoor/world_bake/landblock_list.h"

namespace quillmoor::world_bake {

std::string line_file_name(std::uint16_t landblock) {
  char name[32];
  // %04X gives four uppercase digits, e.g. 0x00AB.scenery.jsonl.
  std::snprintf(name, sizeof name, "0x%04X.scenery.jsonl", landblock);
  return name;
}

std::optional<std::uint16_t> parse_line_file_name(std::string_view name) {
  constexpr std::string_view kSuffix = ".scenery.jsonl";
  // Exactly six characters must come before the suffix, starting with lowercase "0x". Handing all
  // six to parse_landblock_id reuses its prefix stripping, and it takes hex digits in either case.
  if (name.size() != 6 + kSuffix.size() || name.substr(6) != kSuffix || name.substr(0, 2) != "0x") {
    return std::nullopt;
  }
  return parse_landblock_id(name.substr(0, 6));
}

common::Result<common::Ok, common::ErrorChain> write_lines(const std::filesystem::path& directory,
                                                           std::uint16_t landblock,
                                                           std::span<const std::string> lines) {
  const std::filesystem::path path = directory / line_file_name(landblock);
  const std::string content = common::join_lines(lines);
  const auto fail = [&](int error) {
    return common::Err{common::ErrorChain(common::IoError::from_errno(error).message())
                           .context("write " + common::lossy_utf8(path.native()))};
  };
  // O_TRUNC replaces any earlier content, so an empty list leaves an empty file. New files get
  // mode 0644 under the umask.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(errno);
  const auto written = common::write_all(fd, content);
  // close runs even after a failed write, so the descriptor is released either way. A close error
  // is reported only when the write succeeded; otherwise the write's own error wins.
  if (::close(fd) != 0 && written.ok()) return fail(errno);
  if (!written.ok()) return fail(written.error().os_error());
  return common::Ok{};
}

namespace {

common::Result<std::vector<std::string>, common::ErrorChain> read_line_file(const std::filesystem::path& path) {
  auto text = common::read_whole_file(path);
  if (!text.ok()) {
    return common::Err{common::ErrorChain(text.error().message()).context("read " + common::lossy_utf8(path.native()))};
  }
  return common::split_lines(*text);
}

}  // namespace

common::Result<std::vector<std::string>, common::ErrorChain> read_lines(const std::filesystem::path& directory,
                                                                        std::uint16_t landblock) {
  return read_line_file(directory / line_file_name(landblock));
}

common::Result<LinesByLandblock, common::ErrorChain> read_line_directory(const std::filesystem::path& directory) {
  const auto fail = [&](const std::error_code& ec) {
    return common::Err{common::ErrorChain(common::IoError::from_errno(ec.value()).message())
                           .context("read " + common::lossy_utf8(directory.native()))};
  };
  std::error_code ec;
  std::filesystem::directory_iterator it(directory, ec);
  if (ec) return fail(ec);
  LinesByLandblock out;
  // increment(ec) reports errors through ec instead of throwing, and ec is checked once the loop
  // is done.
  for (const auto end = std::filesystem::directory_iterator(); it != end; it.increment(ec)) {
    const auto landblock = parse_line_file_name(it->path().filename().native());
    if (!landblock) continue;
    // The first file that cannot be read ends the whole read. Two names for one landblock, such as
    // 0xA9B4 and 0xa9b4, fill the same entry, and the one met later in the directory wins.
    QM_ASSIGN_OR_RETURN(out[*landblock], read_line_file(it->path()));
  }
  if (ec) return fail(ec);
  return out;
}

}  // namespace quillmoor::world_bake
