#include "quillmoor/world_bake/line_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "quillmoor/common/file_io.h"
#include "quillmoor/common/io_error.h"
#include "quillmoor/common/text_encoding.h"

namespace quillmoor::world_bake {

std::string line_file_name(std::uint16_t landblock) {
  char name[32];
  std::snprintf(name, sizeof name, "0x%04X.scenery.jsonl", landblock);
  return name;
}

common::Result<common::Ok, common::ErrorChain> write_lines(const std::filesystem::path& directory,
                                                           std::uint16_t landblock,
                                                           std::span<const std::string> lines) {
  const std::filesystem::path path = directory / line_file_name(landblock);
  std::size_t length = 0;
  for (const auto& line : lines) length += line.size() + 1;
  std::string content;
  content.reserve(length);
  for (const auto& line : lines) {
    content += line;
    content += '\n';
  }
  const auto fail = [&](int error) {
    return common::Err{common::ErrorChain(common::IoError::from_errno(error).message())
                           .context("write " + common::lossy_utf8(path.native()))};
  };
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(errno);
  const auto written = common::write_all(fd, content);
  if (::close(fd) != 0 && written.ok()) return fail(errno);
  if (!written.ok()) return fail(written.error().os_error());
  return common::Ok{};
}

}  // namespace quillmoor::world_bake
