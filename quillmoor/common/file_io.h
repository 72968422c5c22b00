// Whole transfers on a file descriptor: the read and write loops that retry
// interrupted calls and carry on after partial transfers, written once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quillmoor/common/io_error.h"
#include "quillmoor/common/result.h"

namespace quillmoor::common {

// Reads exactly `out.size()` bytes at absolute `offset` without moving the
// file's cursor. End of file before then is the end-of-data error ("failed
// to fill whole buffer"); a failing call is its operating-system error.
Result<Ok, IoError> pread_exact(int fd, std::span<std::uint8_t> out, std::uint64_t offset);

// What pread_some got: the bytes read, and the operating-system error that
// stopped it early, if one did.
struct ReadSome {
  std::size_t got = 0;
  std::optional<IoError> failure;
};

// Reads up to `out.size()` bytes at absolute `offset` into the front of
// `out`; fewer only at end of file or when a call fails.
ReadSome pread_some(int fd, std::span<std::uint8_t> out, std::uint64_t offset);

// Writes all of `bytes` at absolute `offset` without moving the cursor.
Result<Ok, IoError> pwrite_all(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset);

// Writes all of `bytes` at the file's cursor (a pipe, a fresh file).
Result<Ok, IoError> write_all(int fd, std::span<const std::uint8_t> bytes);
Result<Ok, IoError> write_all(int fd, std::string_view text);

// Writes all of `pieces`, one after the other, at the file's cursor with as
// few calls as the system allows (gathering writes), copying none of them.
Result<Ok, IoError> write_all(int fd, std::span<const std::string_view> pieces);

// The whole content of the file at `path`, read to its end (a pipe or a
// device too): the error is the operating system's, of the open or a read.
Result<std::string, IoError> read_whole_file(const std::filesystem::path& path);

}  // namespace quillmoor::common
