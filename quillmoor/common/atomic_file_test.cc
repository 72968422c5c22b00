/*
 * Tests write_file_atomically, AtomicFile and replace_file_atomically in a fresh folder per test:
 * after every call the target holds either the old content or the whole new content. Results are
 * read back with read_file, and the folder is listed with file_names, so any stray temporary left
 * beside the target fails the test. The failure cases are a missing folder, an AtomicFile dropped
 * without commit, a writer callback that returns an error, and a write cut short by a file-size
 * limit. A named pipe checks that a non-regular target is written in place by all three ways of
 * writing.
 */
#include "quillmoor/common/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "quillmoor/test_support/temp_dir.h"
#include "quillmoor/test_support/test_support.h"
#include "quillmoor/test_support/write_failure.h"

namespace quillmoor::common {
namespace {

using test_support::file_names;
using test_support::read_file;

class AtomicFileTest : public ::testing::Test {
 protected:
  // Each test gets its own folder, so file_names lists only what that test created.
  test_support::TempDir dir_{"atomic-file"};
};

TEST_F(AtomicFileTest, WritesTheWholeContentAndLeavesNothingElse) {
  ASSERT_TRUE(write_file_atomically(dir_ / "a.txt", "old").ok());
  ASSERT_TRUE(write_file_atomically(dir_ / "a.txt", "new content").ok());
  EXPECT_EQ(read_file(dir_ / "a.txt"), "new content");
  ASSERT_TRUE(write_file_atomically(dir_ / "empty", "").ok());
  // Exactly these two names remain, so none of the three writes left a temporary behind, even the
  // one that wrote nothing.
  EXPECT_EQ(file_names(dir_.path()), (std::vector<std::string>{"a.txt", "empty"}));
}

TEST_F(AtomicFileTest, AMissingFolderIsNamed) {
  const auto path = dir_ / "no-such-folder" / "x";
  auto written = write_file_atomically(path, "x");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().headline(), "write " + path.string());
  EXPECT_EQ(written.error().causes(), (std::vector<std::string>{"No such file or directory (os error 2)"}));
  // The call fails rather than creating the missing parent folder on the way.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "no-such-folder"));
}

TEST_F(AtomicFileTest, AnAbandonedFileLeavesTheOldContent) {
  ASSERT_TRUE(write_file_atomically(dir_ / "a.txt", "old").ok());
  {
    // While the AtomicFile is alive, writes go to a temporary in the same folder; leaving this
    // scope without calling commit is what abandons it.
    auto file = AtomicFile::create(dir_ / "a.txt");
    ASSERT_TRUE(file.ok());
    std::fputs("half", file->stream());
    EXPECT_EQ(file_names(dir_.path()).size(), 2u);  // the temporary beside it
  }
  // Destroying the uncommitted file dropped the partial "half" and removed its temporary.
  EXPECT_EQ(read_file(dir_ / "a.txt"), "old");
  EXPECT_EQ(file_names(dir_.path()), (std::vector<std::string>{"a.txt"}));
}

TEST_F(AtomicFileTest, AFailingWriterLeavesNoTemporary) {
  std::filesystem::path seen;
  // The writer is given a temporary path that already exists in the target's folder, and its error
  // comes back unchanged as the result's headline.
  auto written = replace_file_atomically(dir_ / "b.dat", [&](const std::filesystem::path& temporary) {
    seen = temporary;
    EXPECT_EQ(temporary.parent_path(), dir_.path());
    EXPECT_TRUE(std::filesystem::exists(temporary));
    return Result<Ok, ErrorChain>(Err{ErrorChain("disk on fire")});
  });
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().headline(), "disk on fire");
  // On failure the temporary is removed and no target is created.
  EXPECT_FALSE(std::filesystem::exists(seen));
  EXPECT_TRUE(file_names(dir_.path()).empty());

  // The writer may itself replace the temporary atomically; the outer call then puts that content
  // at the target.
  ASSERT_TRUE(replace_file_atomically(dir_ / "b.dat", [](const std::filesystem::path& temporary) {
                return write_file_atomically(temporary, "made by another writer");
              }).ok());
  EXPECT_EQ(read_file(dir_ / "b.dat"), "made by another writer");
  EXPECT_EQ(file_names(dir_.path()), (std::vector<std::string>{"b.dat"}));
}

// A write that fails partway (the file-size limit is hit after 1000 bytes)
// fails the call and leaves the old content.
TEST_F(AtomicFileTest, AWriteFailingPartwayKeepsTheOldContent) {
  ASSERT_TRUE(write_file_atomically(dir_ / "a.txt", "old").ok());
  // The lambda runs under a 1000-byte file-size limit and its return comes back as the status: 1
  // for the expected "File too large" cause, 0 for an unexpected success, and 3 for any other
  // error.
  const int status = test_support::exit_status_with_file_size_limit(1000, [&] {
    auto written = write_file_atomically(dir_ / "a.txt", std::string(100000, 'x'));
    if (written.ok()) return 0;
    return written.error().causes() == std::vector<std::string>{"File too large (os error 27)"} ? 1 : 3;
  });
  EXPECT_EQ(status, 1);
  // The 100000 bytes overshoot the limit, yet the target still reads "old" and the failed
  // temporary is gone.
  EXPECT_EQ(read_file(dir_ / "a.txt"), "old");
  EXPECT_EQ(file_names(dir_.path()), (std::vector<std::string>{"a.txt"}));
}

// A named pipe (as a device like /dev/null) cannot be replaced: each way of
// writing sends the bytes straight into it and leaves it a pipe, with no
// temporary beside it.
TEST_F(AtomicFileTest, APipeIsWrittenInPlace) {
  const auto fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The three ways of writing are the one-shot write, an AtomicFile used directly, and
  // replace_file_atomically, whose callback must be handed the pipe's own path.
  const std::function<Result<Ok, ErrorChain>()> writers[] = {
      [&] { return write_file_atomically(fifo, "whole content"); },
      [&]() -> Result<Ok, ErrorChain> {
        QM_ASSIGN_OR_RETURN(AtomicFile file, AtomicFile::create(fifo));
        // For a pipe no temporary is made, so stream() writes straight into the pipe.
        EXPECT_TRUE(file.temporary().empty());
        std::fputs("whole content", file.stream());
        return file.commit();
      },
      [&] {
        return replace_file_atomically(fifo, [&](const std::filesystem::path& target) -> Result<Ok, ErrorChain> {
          EXPECT_EQ(target, fifo);
          std::FILE* f = std::fopen(target.c_str(), "wb");
          if (f == nullptr) return Err{ErrorChain("open")};
          std::fputs("whole content", f);
          return std::fclose(f) == 0 ? Result<Ok, ErrorChain>(Ok{}) : Err{ErrorChain("close")};
        });
      },
  };
  for (std::size_t i = 0; i < std::size(writers); ++i) {
    SCOPED_TRACE(i);
    // The pipe holds the few bytes until they are read after the writer is
    // done; a writer of our own keeps it open meanwhile, so that nothing
    // waits and a writer that never came shows as nothing received.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // Opening a FIFO for writing blocks until a reader exists, which is why the non-blocking
    // reader is opened first.
    const int keeper = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(keeper, 0);
    const auto written = writers[i]();
    EXPECT_TRUE(written.ok()) << written.error().headline();
    ::close(keeper);
    std::string received;
    char buf[64];
    // The loop ends on 0 once no writer holds the pipe open, or on -1 when the empty non-blocking
    // pipe would block.
    for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;) received.append(buf, static_cast<std::size_t>(n));
    ::close(reader);
    EXPECT_EQ(received, "whole content");
    struct stat st {};
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    // The node is still a FIFO, so it was never replaced by a regular file.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(file_names(dir_.path()), (std::vector<std::string>{"pipe"}));
  }
}

}  // namespace
}  // namespace quillmoor::common
