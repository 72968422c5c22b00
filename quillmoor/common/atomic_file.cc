/*
 * Writes a file so the target ends up either complete or untouched. create either opens a device,
 * pipe or socket for direct writing, or makes an exclusive temporary beside the target. Callers
 * write through stream(), then commit flushes, closes and renames the temporary onto the target.
 * discard, called by the destructor and on every commit failure, closes the stream and removes the
 * temporary. `committed_` also means nothing is left to clean up: it is set after discard and on
 * moved-from objects, so commit after either returns an error.
 */
#include "quillmoor/common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <utility>

#include "quillmoor/common/io_error.h"
#include "quillmoor/common/text_encoding.h"

namespace quillmoor::common {

namespace {

// Turns an errno value into a message with "write <path>" as its context.
ErrorChain write_error(const std::filesystem::path& path, int error) {
  return ErrorChain(IoError::from_errno(error).message()).context("write " + lossy_utf8(path.native()));
}

// A name of our own beside `path`, created with O_EXCL so that two writers
// (threads or processes) never share one.
Result<int, int> create_temporary(const std::filesystem::path& path, std::filesystem::path& temporary) {
  // The counter is shared by all threads, and the pid keeps names apart between processes. If a
  // name still exists, EEXIST moves the loop on to the next number, and any other error is
  // returned.
  static std::atomic<unsigned> counter{0};
  const std::string stem = "." + path.filename().native() + ".tmp-" + std::to_string(::getpid()) + "-";
  for (;;) {
    temporary = path.parent_path() / (stem + std::to_string(counter.fetch_add(1)));
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return Err{errno};
  }
}

// Whether `path` names something that exists and is neither a regular
// file nor a folder (symbolic links followed): a device, a pipe, a socket.
bool written_in_place(const std::filesystem::path& path) {
  struct stat st {};
  // stat follows symbolic links. A missing path gives false, so a new file is created through a
  // temporary.
  return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

}  // namespace

Result<AtomicFile, ErrorChain> AtomicFile::create(const std::filesystem::path& path) {
  // A path ending in a separator has no file name and is refused as a folder.
  if (path.filename().empty()) return Err{write_error(path, EISDIR)};
  if (written_in_place(path)) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return Err{write_error(path, errno)};
    std::FILE* stream = ::fdopen(fd, "wb");
    if (stream == nullptr) {
      const int error = errno;
      ::close(fd);
      return Err{write_error(path, error)};
    }
    // The empty temporary marks this object as writing in place, and commit skips the rename.
    return AtomicFile(path, std::filesystem::path(), stream);
  }
  std::filesystem::path temporary;
  auto fd = create_temporary(path, temporary);
  if (!fd.ok()) return Err{write_error(path, fd.error())};
  std::FILE* stream = ::fdopen(*fd, "wb");
  if (stream == nullptr) {
    const int error = errno;
    ::close(*fd);
    ::unlink(temporary.c_str());
    return Err{write_error(path, error)};
  }
  return AtomicFile(path, std::move(temporary), stream);
}

// The moved-from object is marked committed with no stream, so its destructor neither closes the
// stream nor unlinks the temporary now owned by this one.
AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : path_(std::move(other.path_)),
      temporary_(std::move(other.temporary_)),
      stream_(std::exchange(other.stream_, nullptr)),
      committed_(std::exchange(other.committed_, true)) {}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
  // Repeated calls do nothing after the first.
  if (committed_) return;
  committed_ = true;
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

Result<Ok, ErrorChain> AtomicFile::commit() {
  if (committed_) return Err{ErrorChain("commit of a file already committed or abandoned")};
  if (stream_ != nullptr) {
    // errno is cleared so a flush failure that sets no errno is reported as EIO rather than a
    // stale value.
    errno = 0;
    const bool flushed = std::fflush(stream_) == 0 && !std::ferror(stream_);
    int error = errno;
    const bool closed = std::fclose(stream_) == 0;
    // The close error is reported only when the flush succeeded. Otherwise the flush's errno is
    // kept.
    if (flushed && !closed) error = errno;
    // Cleared before discard so the stream is not closed a second time.
    stream_ = nullptr;
    if (!flushed || !closed) {
      discard();
      return Err{write_error(path_, error == 0 ? EIO : error)};
    }
  }
  if (temporary_.empty()) {  // written in place
    committed_ = true;
    return Ok{};
  }
  // The temporary is in the target's folder, so rename replaces the target in one step.
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
    const int error = errno;
    discard();
    return Err{write_error(path_, error)};
  }
  committed_ = true;
  return Ok{};
}

Result<Ok, ErrorChain> write_file_atomically(const std::filesystem::path& path, std::string_view content) {
  QM_ASSIGN_OR_RETURN(AtomicFile file, AtomicFile::create(path));
  if (!content.empty() && std::fwrite(content.data(), 1, content.size(), file.stream()) != content.size()) {
    // Returning destroys `file`, whose destructor closes and removes the temporary.
    return Err{write_error(path, errno)};  // the temporary goes with `file`
  }
  return file.commit();
}

Result<Ok, ErrorChain> replace_file_atomically(
    const std::filesystem::path& path,
    const std::function<Result<Ok, ErrorChain>(const std::filesystem::path& temporary)>& write) {
  // A device or pipe is given to `write` directly, with no AtomicFile and no rename.
  if (written_in_place(path)) return write(path);
  QM_ASSIGN_OR_RETURN(AtomicFile file, AtomicFile::create(path));
  // The stream is closed so `write` can open the temporary itself. With `stream_` null, commit
  // only renames.
  std::fclose(std::exchange(file.stream_, nullptr));
  QM_TRY(write(file.temporary()));
  return file.commit();
}

}  // namespace quillmoor::common
