#include "quillmoor/common/file_io.h"

#include <unistd.h>

#include <cerrno>

namespace quillmoor {

ReadSome pread_some(int fd, std::span<std::uint8_t> out, std::uint64_t offset) {
  ReadSome r;
  while (r.got < out.size()) {
    const ssize_t n = ::pread(fd, out.data() + r.got, out.size() - r.got, static_cast<off_t>(offset + r.got));
    if (n < 0) {
      if (errno == EINTR) continue;
      r.failure = IoError::from_errno(errno);
      break;
    }
    if (n == 0) break;  // end of file
    r.got += static_cast<std::size_t>(n);
  }
  return r;
}

Result<Ok, IoError> pread_exact(int fd, std::span<std::uint8_t> out, std::uint64_t offset) {
  const ReadSome r = pread_some(fd, out, offset);
  if (r.failure) return Err{*r.failure};
  if (r.got < out.size()) return Err{IoError::unexpected_eof()};
  return Ok{};
}

Result<Ok, IoError> pwrite_all(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{IoError::from_errno(errno)};
    }
    done += static_cast<std::size_t>(n);
  }
  return Ok{};
}

Result<Ok, IoError> write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{IoError::from_errno(errno)};
    }
    done += static_cast<std::size_t>(n);
  }
  return Ok{};
}

Result<Ok, IoError> write_all(int fd, std::string_view text) {
  return write_all(fd, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace quillmoor
