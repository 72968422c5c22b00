#include "quillmoor/common/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace quillmoor::common {
namespace {

// An anonymous in-memory file holding `bytes`, closed when released.
class MemFile {
 public:
  explicit MemFile(const std::vector<std::uint8_t>& bytes) : fd_(::memfd_create("file_io_test", MFD_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    EXPECT_TRUE(write_all(fd_, bytes).ok());
  }
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;
  ~MemFile() { ::close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

std::vector<std::uint8_t> counting(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return v;
}

TEST(FileIoTest, PositionedReadsOfASmallFile) {
  const std::vector<std::uint8_t> content = counting(10);
  const MemFile file(content);
  struct Case {
    const char* name;
    std::uint64_t offset;
    std::size_t size;
    std::size_t got;  // what pread_some gets; pread_exact succeeds only when got == size
  };
  const Case cases[] = {
      {"whole file", 0, 10, 10},
      {"middle", 3, 4, 4},
      {"nothing", 5, 0, 0},
      {"runs past the end", 6, 8, 4},
      {"starts at the end", 10, 3, 0},
      {"starts past the end", 1000, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> out(c.size, 0xEE);
    const ReadSome some = pread_some(file.fd(), out, c.offset);
    EXPECT_EQ(some.got, c.got);
    EXPECT_FALSE(some.failure.has_value());
    for (std::size_t i = 0; i < c.got; ++i) EXPECT_EQ(out[i], content[c.offset + i]) << i;
    for (std::size_t i = c.got; i < c.size; ++i) EXPECT_EQ(out[i], 0xEE) << i;  // untouched

    std::vector<std::uint8_t> exact(c.size);
    const auto r = pread_exact(file.fd(), exact, c.offset);
    if (c.got == c.size) {
      EXPECT_TRUE(r.ok());
      EXPECT_EQ(exact, std::vector<std::uint8_t>(content.begin() + static_cast<std::ptrdiff_t>(c.offset),
                                                 content.begin() + static_cast<std::ptrdiff_t>(c.offset + c.size)));
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), IoError::unexpected_eof());
      EXPECT_EQ(r.error().message(), "failed to fill whole buffer");
    }
  }
  // Positioned reads leave the cursor where writing the content put it.
  EXPECT_EQ(::lseek(file.fd(), 0, SEEK_CUR), 10);
}

TEST(FileIoTest, FailingReadsReportTheSystemError) {
  std::uint8_t buf[4];
  struct Case {
    const char* name;
    int fd;
    int err;
  };
  const int dir = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  const Case cases[] = {{"closed descriptor", -1, EBADF}, {"directory", dir, EISDIR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadSome some = pread_some(c.fd, buf, 0);
    EXPECT_EQ(some.got, 0u);
    ASSERT_TRUE(some.failure.has_value());
    EXPECT_EQ(*some.failure, IoError::from_errno(c.err));
    const auto exact = pread_exact(c.fd, buf, 0);
    ASSERT_FALSE(exact.ok());
    EXPECT_EQ(exact.error(), IoError::from_errno(c.err));
  }
  ::close(dir);
  EXPECT_EQ(pread_exact(-1, buf, 0).error().message(), "Bad file descriptor (os error 9)");
}

TEST(FileIoTest, WritesEverything) {
  const MemFile file({});
  // A megabyte in one call, then a patch in the middle of it and another
  // beyond its end (the gap reads back as zeros).
  const std::vector<std::uint8_t> big = counting(std::size_t{1} << 20);
  ASSERT_TRUE(pwrite_all(file.fd(), big, 0).ok());
  const std::vector<std::uint8_t> patch = {1, 2, 3};
  ASSERT_TRUE(pwrite_all(file.fd(), patch, 100).ok());
  ASSERT_TRUE(pwrite_all(file.fd(), patch, big.size() + 5).ok());
  ASSERT_TRUE(pwrite_all(file.fd(), std::span<const std::uint8_t>(), 1u << 30).ok());  // nothing: no growth

  std::vector<std::uint8_t> expected = big;
  std::copy(patch.begin(), patch.end(), expected.begin() + 100);
  expected.resize(big.size() + 5, 0);
  expected.insert(expected.end(), patch.begin(), patch.end());
  std::vector<std::uint8_t> back(expected.size() + 1);
  const ReadSome some = pread_some(file.fd(), back, 0);
  EXPECT_EQ(some.got, expected.size());
  back.resize(some.got);
  EXPECT_EQ(back, expected);
  EXPECT_EQ(::lseek(file.fd(), 0, SEEK_CUR), 0);  // pwrite_all moved no cursor

  // write_all appends at the cursor, bytes and text alike.
  ASSERT_TRUE(write_all(file.fd(), patch).ok());
  ASSERT_TRUE(write_all(file.fd(), std::string_view("ab")).ok());
  std::uint8_t head[5];
  ASSERT_TRUE(pread_exact(file.fd(), head, 0).ok());
  EXPECT_EQ(std::vector<std::uint8_t>(head, head + 5), (std::vector<std::uint8_t>{1, 2, 3, 'a', 'b'}));
}

TEST(FileIoTest, WriteAllThroughAPipeDeliversEverything) {
  // Far more than a pipe holds: the writer goes on as the reader drains it.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::vector<std::uint8_t> data = counting(std::size_t{1} << 20);
  std::vector<std::uint8_t> received;
  std::thread reader([&] {
    std::uint8_t buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) received.insert(received.end(), buf, buf + n);
  });
  const auto written = write_all(fds[1], data);
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  EXPECT_TRUE(written.ok());
  EXPECT_EQ(received, data);
}

TEST(FileIoTest, GatheringWriteDeliversEveryPieceInOrder) {
  // More pieces than one call takes, empty ones among them, and far more
  // bytes than a pipe holds, so that calls end inside a piece.
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < 3000; ++i) {
    texts.push_back(i % 7 == 0 ? std::string() : std::string(1 + (i * 131) % 1500, static_cast<char>('a' + i % 26)));
  }
  std::vector<std::string_view> pieces(texts.begin(), texts.end());
  std::string expected;
  for (const auto& t : texts) expected += t;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string received;
  std::thread reader([&] {
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) received.append(buf, static_cast<std::size_t>(n));
  });
  const auto written = write_all(fds[1], pieces);
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  EXPECT_TRUE(written.ok());
  EXPECT_TRUE(received == expected) << received.size() << " of " << expected.size() << " bytes";
  // Nothing, or only empty pieces: no call at all, so even a bad descriptor is fine.
  const std::string_view empties[] = {"", ""};
  EXPECT_TRUE(write_all(-1, std::span<const std::string_view>(empties)).ok());
}

TEST(FileIoTest, FailingWritesReportTheSystemError) {
  const std::uint8_t byte = 0;
  const int read_only = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(read_only, 0);
  for (const int fd : {-1, read_only}) {
    SCOPED_TRACE(fd);
    const auto at = pwrite_all(fd, std::span(&byte, 1), 0);
    ASSERT_FALSE(at.ok());
    EXPECT_EQ(at.error(), IoError::from_errno(EBADF));
    const auto appended = write_all(fd, std::span(&byte, 1));
    ASSERT_FALSE(appended.ok());
    EXPECT_EQ(appended.error(), IoError::from_errno(EBADF));
    const std::string_view pieces[] = {"a", "b"};
    const auto gathered = write_all(fd, std::span<const std::string_view>(pieces));
    ASSERT_FALSE(gathered.ok());
    EXPECT_EQ(gathered.error(), IoError::from_errno(EBADF));
  }
  ::close(read_only);
  // A pipe whose reader is gone: EPIPE (SIGPIPE is ignored for the test).
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  auto* const old = std::signal(SIGPIPE, SIG_IGN);
  const auto broken = write_all(fds[1], std::string_view("x"));
  std::signal(SIGPIPE, old);
  ::close(fds[1]);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error(), IoError::from_errno(EPIPE));
}

TEST(FileIoTest, ReadWholeFileReadsToTheEnd) {
  char name[] = "/tmp/file_io_test.XXXXXX";
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  const auto bytes = counting(200000);  // several reads' worth
  ASSERT_TRUE(write_all(fd, bytes).ok());
  ::close(fd);
  const auto text = read_whole_file(name);
  ::unlink(name);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text->size(), bytes.size());
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), reinterpret_cast<const std::uint8_t*>(text->data())));
  // Files that cannot be read give the system's error.
  const auto missing = read_whole_file(name);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), IoError::from_errno(ENOENT));
  const auto folder = read_whole_file("/tmp");
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), IoError::from_errno(EISDIR));
}

}  // namespace
}  // namespace quillmoor::common
