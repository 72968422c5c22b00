// The tool on crafted archives: entries that claim 4 GiB, block chains
// that loop, decompression bombs and files of 0xFF bytes (every count
// 0xFFFFFFFF). Each run ends with its documented result, an error report
// or a verdict, and the process's peak memory stays within a small
// multiple of the archive's size.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "apps/twinrun/twinrun.h"
#include "quillmoor/authoring/archive_writer.h"
#include "quillmoor/dat/landblock.h"
#include "quillmoor/test_support/fixture_world.h"
#include "quillmoor/test_support/raw_archive.h"
#include "quillmoor/test_support/temp_dir.h"
#include "quillmoor/world_bake/landblock_list.h"

#if defined(__SANITIZE_ADDRESS__)
#define QUILLMOOR_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLMOOR_ASAN 1
#endif
#endif

namespace quillmoor {
namespace {

using test_support::RawArchive;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kBlock = 2048;  // every directory node fits one block
constexpr std::uint32_t kNodesAt = 0x1000;
constexpr std::uint32_t kDataAt = kNodesAt + 64 * kBlock;  // room for 64 nodes
constexpr std::uint64_t kMiB = 1024 * 1024;

// An archive laid out by hand: a root node with up to 61 entries and up
// to 62 leaf children of 61 entries each, one block per node; file data
// after the nodes, each piece in one block (link 0, so the rest follows
// contiguously) unless crafted otherwise.
struct Crafted {
  RawArchive raw;
  std::vector<dat::DatFileEntry> entries;
  std::uint32_t next = kDataAt;

  // Stores `bytes` as one block; returns its offset.
  std::uint32_t data(const Bytes& bytes) {
    const std::uint32_t at = next;
    raw.block(at, 0, bytes);
    next = (at + 4 + static_cast<std::uint32_t>(bytes.size()) + kBlock - 1) / kBlock * kBlock;
    return at;
  }
  // A block whose link names itself: a chain that never ends.
  std::uint32_t loop(std::uint8_t fill) {
    const std::uint32_t at = next;
    raw.block(at, at, Bytes(kBlock - 4, fill));
    next = at + kBlock;
    return at;
  }
  void file(std::uint32_t id, std::uint32_t offset, std::uint32_t size, std::uint32_t flags = 0) {
    entries.push_back(dat::DatFileEntry{flags, id, offset, size, 0, 0});
  }
  void file(std::uint32_t id, const Bytes& bytes) { file(id, data(bytes), static_cast<std::uint32_t>(bytes.size())); }

  // The image, padded to `length` bytes.
  Bytes build(std::uint64_t length) {
    dat::DatHeader h;
    h.block_size = kBlock;
    h.root_offset = kNodesAt;
    raw.header(h);
    authoring::RawNode root;
    std::size_t k = 0;
    for (; k < entries.size() && k < 61; ++k) root.entries.push_back(entries[k]);
    root.entry_count = static_cast<std::uint32_t>(root.entries.size());
    for (std::uint32_t child = 1; k < entries.size(); ++child) {
      EXPECT_LE(child, 62u);
      authoring::RawNode leaf;
      for (; k < entries.size() && leaf.entries.size() < 61; ++k) leaf.entries.push_back(entries[k]);
      leaf.entry_count = static_cast<std::uint32_t>(leaf.entries.size());
      root.branches[child - 1] = kNodesAt + child * kBlock;
      raw.block(root.branches[child - 1], 0, authoring::node_bytes(leaf));
    }
    // Branches 0..entry_count are visited; a node with few entries and
    // many children would hide them, so the root is always full here.
    EXPECT_TRUE(entries.size() <= 61 || root.entry_count == 61);
    raw.block(kNodesAt, 0, authoring::node_bytes(root));
    raw.pad_to(length);
    return raw.bytes();
  }
};

// Stored bytes of a compressed file that declares 4 GiB and expands as far
// as `size` stream bytes can: one literal 0xFF, then back-references of
// distance 1 and count 17, eight per flag byte.
Bytes bomb(std::size_t size) {
  Bytes out = {0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF};  // declared size; flag: literal, then 7 references
  for (int k = 0; k < 7; ++k) out.insert(out.end(), {0x01, 0x0F});
  while (out.size() + 17 <= size) {
    out.push_back(0xFF);  // eight back-references
    for (int k = 0; k < 8; ++k) out.insert(out.end(), {0x01, 0x0F});
  }
  return out;
}

struct Outcome {
  int status = -1;
  std::string report;
  std::uint64_t peak_growth = 0;  // bytes of resident memory beyond the parent's
};

std::uint64_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Runs the tool in a child process on the two images and reports its exit
// status, its messages and how far its peak resident memory rose above
// what the test process held when it started it.
Outcome run_tool(const Bytes& portal, const Bytes& cell) {
  test_support::TempDir dir("crafted");
  EXPECT_TRUE(authoring::write_bytes(dir / "portal.dat", portal).ok());
  EXPECT_TRUE(authoring::write_bytes(dir / "cell.dat", cell).ok());
  const std::filesystem::path report_path = dir / "report.txt";
  const std::uint64_t before = resident_bytes();
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::FILE* err = std::fopen(report_path.c_str(), "w");
    const std::string portal_path = (dir / "portal.dat").string();
    const std::string cell_path = (dir / "cell.dat").string();
    const std::string out_path = (dir / "out").string();
    const twinrun::EnvLookup env = [&](const char* name) -> std::optional<std::string> {
      const std::string n = name;
      if (n == "QUILLMOOR_PORTAL_DAT") return portal_path;
      if (n == "QUILLMOOR_CELL_DAT") return cell_path;
      if (n == "QUILLMOOR_DETERMINISM_OUT") return out_path;
      return std::nullopt;
    };
    const twinrun::Settings settings{{}, {}, out_path};
    const int status = twinrun::run_twinrun(env, settings, err);
    std::fclose(err);
    ::_exit(status);
  }
  Outcome out;
  int wstatus = 0;
  rusage usage{};
  EXPECT_EQ(::wait4(pid, &wstatus, 0, &usage), pid);
  EXPECT_TRUE(WIFEXITED(wstatus)) << "the tool died: status " << wstatus;
  out.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  const std::uint64_t peak = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
  out.peak_growth = peak > before ? peak - before : 0;
  std::ifstream in(report_path);
  std::stringstream ss;
  ss << in.rdbuf();
  out.report = ss.str();
  return out;
}

// The good portal of the tool's fixtures, with the region replaced.
Crafted portal_without_region() {
  Crafted c;
  for (const auto& [id, bytes] : test_support::example_portal().files) {
    if (id != dat::kRegionFileId) c.file(id, bytes);
  }
  return c;
}

Bytes good_portal() {
  Crafted c;
  for (const auto& [id, bytes] : test_support::example_portal().files) c.file(id, bytes);
  return c.build(64 * 1024);
}

Bytes good_cell() {
  Crafted c;
  for (const auto& [id, bytes] : test_support::example_cell().files) c.file(id, bytes);
  return c.build(64 * 1024);
}

TEST(CraftedArchives, ToolEndsWithItsDocumentedResultInBoundedMemory) {
  constexpr std::uint64_t kSize = 8 * kMiB;
  struct Case {
    const char* name;
    Bytes portal, cell;
    int status;
    std::string in_report;
    std::uint64_t memory_factor;  // peak growth allowed, in archive sizes
  };
  std::vector<Case> cases;
  {
    Crafted p = portal_without_region();
    p.file(dat::kRegionFileId, kDataAt, 0xFFFFFFFF);  // claims 4 GiB
    cases.push_back({"region claims 4 GiB", p.build(kSize), good_cell(), 1, "Error: fetch Region 0x13000000\n", 1});
  }
  {
    Crafted p = portal_without_region();
    p.file(dat::kRegionFileId, p.loop(0xFF), static_cast<std::uint32_t>(kSize - kDataAt));
    cases.push_back({"region chain loops over 0xFF bytes", p.build(kSize), good_cell(), 1, "Error: parse Region\n", 3});
  }
  {
    Crafted p = portal_without_region();
    const Bytes stored = bomb(kSize - kDataAt - 2 * kBlock);
    p.file(dat::kRegionFileId, p.data(stored), static_cast<std::uint32_t>(stored.size()), dat::kEntryCompressed);
    // Decompression gives up to 8.5 bytes per stored byte, and the
    // reader's records may hold about as much again before the end of
    // data fails them (all-0xFF sky entries fill the whole rest): about
    // 1 + 8.5 + 8.5 archive sizes at the peak.
    cases.push_back({"region is a decompression bomb", p.build(kSize), good_cell(), 1, "Error: parse Region\n", 20});
  }
  {
    // Every landblock of the ring hostile in turn: terrain and info
    // claiming 4 GiB, looping, expanding; the runs absorb them all.
    Crafted c;
    const std::uint32_t looping = c.loop(0xFF);
    const Bytes stored = bomb(64 * 1024);
    const std::uint32_t bombed = c.data(stored);
    const auto ring = world_bake::ring_landblocks();
    constexpr std::uint32_t kCellSize = 4 * kMiB;
    for (std::size_t i = 0; i < ring.size(); ++i) {
      for (const std::uint32_t id : {dat::terrain_file_id(ring[i]), dat::info_file_id(ring[i])}) {
        switch (i % 3) {
          case 0: c.file(id, kDataAt, 0xFFFFFFFF); break;
          case 1: c.file(id, looping, kCellSize - looping); break;
          default: c.file(id, bombed, static_cast<std::uint32_t>(stored.size()), dat::kEntryCompressed); break;
        }
      }
    }
    cases.push_back({"every landblock hostile", good_portal(), c.build(kCellSize), 0,
                     "twinrun: PASS \xE2\x80\x94 all 169 LBs byte-identical across 2 runs\n", 3});
  }

  // QUILLMOOR_CRAFTED_OUT=DIR keeps the images (case number, then
  // -portal.dat and -cell.dat) for measuring the installed tool by hand.
  const char* keep = std::getenv("QUILLMOOR_CRAFTED_OUT");
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (keep != nullptr) {
      const std::filesystem::path dir(keep);
      const std::string stem = std::to_string(++number);
      EXPECT_TRUE(authoring::write_bytes(dir / (stem + "-portal.dat"), c.portal).ok());
      EXPECT_TRUE(authoring::write_bytes(dir / (stem + "-cell.dat"), c.cell).ok());
    }
    const Outcome out = run_tool(c.portal, c.cell);
    EXPECT_EQ(out.status, c.status) << out.report;
    EXPECT_NE(out.report.find(c.in_report), std::string::npos) << out.report;
#ifndef QUILLMOOR_ASAN
    // The allocator's quarantine under AddressSanitizer keeps freed memory
    // resident, so the bound is checked in plain builds only.
    const std::uint64_t archives = c.portal.size() + c.cell.size();
    EXPECT_LE(out.peak_growth, c.memory_factor * archives + 32 * kMiB)
        << "peak growth " << out.peak_growth / kMiB << " MiB for " << archives / kMiB << " MiB of archives";
#endif
    std::printf("[ crafted  ] %s: status %d, peak growth %llu KiB\n", c.name, out.status,
                static_cast<unsigned long long>(out.peak_growth / 1024));
  }
}

}  // namespace
}  // namespace quillmoor
