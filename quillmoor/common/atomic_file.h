// A file written whole or not at all.
//
// The content goes to a temporary file beside the target (same folder, so
// the same file system) and is renamed over the target only once it is
// complete; a run that fails or stops before that removes its temporary,
// so the target never holds half an output: it keeps its old content or
// does not appear.
//
// A target that exists and is neither a regular file nor a folder (a
// device such as /dev/null, a named pipe, a socket) cannot be replaced,
// only written to: the bytes then go straight to it, with no temporary and
// no rename (renaming a file over /dev/null would put a plain file in its
// place).
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string_view>

#include "quillmoor/common/error_chain.h"
#include "quillmoor/common/result.h"

namespace quillmoor::common {

class AtomicFile;
Result<Ok, ErrorChain> replace_file_atomically(
    const std::filesystem::path& path,
    const std::function<Result<Ok, ErrorChain>(const std::filesystem::path& temporary)>& write);

class AtomicFile {
 public:
  // Creates a fresh temporary ".<name>.tmp-<pid>-<n>" in the target's
  // folder (mode 0666 less the umask, as a plain create). The error,
  // "write <path>", says why (for example a folder that does not exist).
  static Result<AtomicFile, ErrorChain> create(const std::filesystem::path& path);

  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&&) = delete;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  // Removes the temporary unless commit() succeeded.
  ~AtomicFile();

  // The temporary (or the device or pipe itself), open for writing.
  std::FILE* stream() const { return stream_; }
  const std::filesystem::path& path() const { return path_; }
  // Empty when the target is written straight to.
  const std::filesystem::path& temporary() const { return temporary_; }

  // Flushes and closes the temporary and renames it onto the target. On
  // any failure the temporary is removed and the target left as it was.
  // No fsync: this guards against a run that fails or is stopped, not
  // against the machine losing power.
  Result<Ok, ErrorChain> commit();

 private:
  friend Result<Ok, ErrorChain> replace_file_atomically(
      const std::filesystem::path& path,
      const std::function<Result<Ok, ErrorChain>(const std::filesystem::path& temporary)>& write);

  AtomicFile(std::filesystem::path path, std::filesystem::path temporary, std::FILE* stream)
      : path_(std::move(path)), temporary_(std::move(temporary)), stream_(stream) {}
  void discard();

  std::filesystem::path path_;
  std::filesystem::path temporary_;
  std::FILE* stream_ = nullptr;
  bool committed_ = false;
};

// `content` as the whole of `path`, through an AtomicFile.
Result<Ok, ErrorChain> write_file_atomically(const std::filesystem::path& path, std::string_view content);

// For writers that open the file themselves: `write` fills the temporary
// it is given (a fresh empty file it may truncate and reopen); on success
// the temporary is renamed onto `path`, on failure it is removed and the
// writer's error returned as it is. A device or pipe is given to `write`
// as it is.
Result<Ok, ErrorChain> replace_file_atomically(
    const std::filesystem::path& path,
    const std::function<Result<Ok, ErrorChain>(const std::filesystem::path& temporary)>& write);

}  // namespace quillmoor::common
