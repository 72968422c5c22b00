/*
 * Implements the descriptor loops declared in file_io.h on raw POSIX calls. Each loop retries a
 * call that a signal interrupted (EINTR) and carries on after a partial transfer until the span is
 * done, a call fails, or a read reaches end of file. The positioned versions add the bytes done so
 * far to the offset on every call, so they never use the descriptor's cursor. errno is turned into
 * an IoError as soon as a call fails.
 */
#include "quillmoor/common/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace quillmoor::common {

ReadSome pread_some(int fd, std::span<std::uint8_t> out, std::uint64_t offset) {
  ReadSome r;
  // pread may return fewer bytes than asked even mid-file, so got both counts progress and places
  // the next read: for a 10-byte span, a first call returning 6 is followed by a read of 4 at
  // offset+6.
  while (r.got < out.size()) {
    const ssize_t n = ::pread(fd, out.data() + r.got, out.size() - r.got, static_cast<off_t>(offset + r.got));
    if (n < 0) {
      // The interrupted call moved no bytes, so retrying at the same position loses nothing.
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
  // A short count with no failure can only mean that end of file came first.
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

Result<Ok, IoError> write_all(int fd, std::span<const std::string_view> pieces) {
  constexpr std::size_t kMostPerCall = 1024;  // IOV_MAX on Linux, and POSIX's least is 16
  std::vector<iovec> vectors;
  vectors.reserve(std::min(pieces.size(), kMostPerCall));
  std::size_t next = 0;   // the first piece not yet in `vectors`
  std::size_t first = 0;  // the first entry of `vectors` not yet written
  for (;;) {
    // A new batch is built only once every entry of the current one is written; it takes up to
    // 1024 pieces and skips empty ones, which add no bytes.
    if (first == vectors.size()) {
      vectors.clear();
      first = 0;
      for (; next < pieces.size() && vectors.size() < kMostPerCall; ++next) {
        if (pieces[next].empty()) continue;
        vectors.push_back(iovec{const_cast<char*>(pieces[next].data()), pieces[next].size()});
      }
      // No non-empty pieces remain, so everything is written; an empty or all-empty span makes no
      // writev call at all.
      if (vectors.empty()) return Ok{};
    }
    const ssize_t n = ::writev(fd, vectors.data() + first, static_cast<int>(vectors.size() - first));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{IoError::from_errno(errno)};
    }
    // Past the pieces written whole, into the one written in part.
    auto left = static_cast<std::size_t>(n);
    while (first < vectors.size() && left >= vectors[first].iov_len) left -= vectors[first++].iov_len;
    // After skipping whole entries, left is the count written into vectors[first]; moving its base
    // and shrinking its length makes the next writev resume mid-piece, e.g. lengths 5,3,4 with n=9
    // skip two entries and leave left=1 in the third.
    if (left > 0) {
      vectors[first].iov_base = static_cast<char*>(vectors[first].iov_base) + left;
      vectors[first].iov_len -= left;
    }
  }
}

Result<std::string, IoError> read_whole_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Err{IoError::from_errno(errno)};
  struct stat st {};
  std::string text;
  // Space is reserved only for regular files, because only their st_size is the real length; pipes
  // and devices simply grow the string.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) text.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved first because close may overwrite it.
      const int error = errno;
      ::close(fd);
      return Err{IoError::from_errno(error)};
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace quillmoor::common
