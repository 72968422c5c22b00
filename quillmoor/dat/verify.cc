#include "quillmoor/dat/verify.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "quillmoor/common/io_error.h"
#include "quillmoor/common/seeded_id_set.h"
#include "quillmoor/dat/archive.h"
#include "quillmoor/dat/decompress.h"
#include "quillmoor/dat/gfx_obj.h"
#include "quillmoor/dat/landblock.h"
#include "quillmoor/dat/region.h"
#include "quillmoor/dat/scene.h"
#include "quillmoor/dat/setup_model.h"

namespace quillmoor::dat {

namespace {

// The largest block size taken for an archive's; real ones use 256 and 1024.
constexpr std::uint32_t kMaxBlockSize = 1u << 20;

std::string hex(std::uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
  return buf;
}

std::uint32_t load_u32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

// The chain on one line: every line of the headline and the causes in
// order, each once, joined by ": " (a reader's message repeats its base
// message in its causes).
std::string one_line(const common::ErrorChain& chain) {
  std::vector<std::string> parts;
  const auto add = [&](const std::string& text) {
    std::size_t start = 0;
    while (start <= text.size()) {
      const std::size_t end = std::min(text.find('\n', start), text.size());
      std::string part = text.substr(start, end - start);
      if (!part.empty() && std::find(parts.begin(), parts.end(), part) == parts.end()) parts.push_back(std::move(part));
      start = end + 1;
    }
  };
  add(chain.headline());
  for (const auto& cause : chain.causes()) add(cause);
  std::string line;
  for (const auto& part : parts) line += (line.empty() ? "" : ": ") + part;
  return line;
}

// The archive's bytes, mapped read-only.
class Mapping {
 public:
  Mapping() = default;
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping() {
    if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
  }
  // Empty files are not mapped; errno on failure.
  bool map(int fd, std::uint64_t size) {
    size_ = size;
    if (size == 0) return true;
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) return false;
    ::madvise(p, size, MADV_WILLNEED);
    data_ = static_cast<const std::uint8_t*>(p);
    return true;
  }
  const std::uint8_t* data() const { return data_; }
  std::uint64_t size() const { return size_; }

 private:
  const std::uint8_t* data_ = nullptr;
  std::uint64_t size_ = 0;
};

class Checker {
 public:
  Checker(const Mapping& m, const DatHeader& header, VerifyReport& report) : m_(m), header_(header), report_(report) {}

  // Exactly `size` bytes of the chain at `offset`, followed as the reader
  // follows it (a link of 0 ends the chain and the rest is read on from
  // that block); the error says where the chain leaves the file.
  std::optional<std::string> read_chain(std::uint32_t offset, std::uint32_t size, std::vector<std::uint8_t>& out) {
    out.resize(size);
    if (size == 0) return std::nullopt;
    if (size > m_.size()) {
      return "stored size " + std::to_string(size) + " is larger than the archive (" + std::to_string(m_.size()) +
             " bytes)";
    }
    const std::uint32_t payload = header_.block_size - 4;
    std::uint32_t position = 0;
    std::uint32_t remaining = size;
    std::uint32_t block = offset;
    for (;;) {
      if (std::uint64_t{block} + 4 > m_.size()) {
        return "block " + hex(block) + " of the chain from " + hex(offset) + " lies beyond the end of the file";
      }
      const std::uint32_t link = load_u32(m_.data() + block);
      const std::uint32_t data_at = block + 4;  // 32-bit, as every offset
      const std::uint32_t chunk = link == 0 ? remaining : std::min(payload, remaining);
      if (std::uint64_t{data_at} + chunk > m_.size()) {
        return "block " + hex(block) + " of the chain from " + hex(offset) + " runs past the end of the file";
      }
      std::memcpy(out.data() + position, m_.data() + data_at, chunk);
      if (link == 0) return std::nullopt;
      position += chunk;
      remaining -= chunk;
      if (remaining == 0) return std::nullopt;
      block = link;
    }
  }

  // Walks the tree from the root, as the reader indexes it, and checks
  // what the reader takes on trust: ids in increasing order within each
  // node and between a node and its branches, internal nodes with every
  // branch, no node reached twice, the depth and the node count.
  void walk_directory() {
    if (header_.root_offset != 0) walk(header_.root_offset, 1, -1, std::int64_t{1} << 32);
  }

  std::vector<DatFileEntry>& entries() { return entries_; }

 private:
  void problem(std::uint32_t node, std::string detail) {
    report_.problems.push_back(VerifyProblem{std::nullopt, "directory node " + hex(node), std::move(detail)});
  }

  // Ids in the subtree lie strictly between `low` and `high`.
  void walk(std::uint32_t offset, int depth, std::int64_t low, std::int64_t high) {
    if (!seen_.insert(offset)) return problem(offset, "reached twice");
    if (depth > kMaxDirectoryDepth) {
      return problem(offset, "deeper than " + std::to_string(kMaxDirectoryDepth) + " levels");
    }
    if (seen_.size() > m_.size() / kNodeSize) {
      return problem(offset, "more nodes than the archive can hold");
    }
    std::vector<std::uint8_t> node;
    if (auto error = read_chain(offset, static_cast<std::uint32_t>(kNodeSize), node)) return problem(offset, *error);
    const std::uint32_t count = load_u32(node.data() + 4 * kNodeBranches);
    if (count > kNodeMaxEntries) {
      problem(offset,
              "holds " + std::to_string(count) + " entries, at most " + std::to_string(kNodeMaxEntries) + " fit");
    }
    const std::size_t fitting = std::min<std::size_t>(count, kNodeMaxEntries);
    std::vector<std::int64_t> ids;
    ids.reserve(fitting);
    for (std::size_t i = 0; i < fitting; ++i) {
      const std::uint8_t* e = node.data() + kNodeEntriesOffset + kEntrySize * i;
      const DatFileEntry entry{load_u32(e),      load_u32(e + 4),  load_u32(e + 8),
                               load_u32(e + 12), load_u32(e + 16), load_u32(e + 20)};
      const std::int64_t id = entry.id;
      if (i > 0 && id <= ids.back()) {
        problem(offset, "entry " + std::to_string(i) + " (id " + hex(entry.id) + ") does not follow entry " +
                            std::to_string(i - 1) + " (id " + hex(static_cast<std::uint64_t>(ids.back())) +
                            ") in increasing order");
      } else if (id <= low || id >= high) {
        problem(offset, "entry " + std::to_string(i) + " (id " + hex(entry.id) +
                            ") lies outside the range of ids its parent's branch gives it");
      }
      ids.push_back(id);
      entries_.push_back(entry);
    }
    const auto branch = [&](std::size_t b) { return load_u32(node.data() + 4 * b); };
    if (branch(0) == 0) return;  // a leaf
    const std::size_t last = std::min<std::size_t>(fitting, kNodeBranches - 1);
    for (std::size_t b = 0; b <= last; ++b) {
      if (branch(b) == 0) {
        problem(offset, "internal node without branch " + std::to_string(b));
        continue;
      }
      const std::int64_t below = b == 0 ? low : ids[b - 1];
      const std::int64_t above = b < ids.size() ? ids[b] : high;
      walk(branch(b), depth + 1, below, above);
    }
  }

  const Mapping& m_;
  const DatHeader& header_;
  VerifyReport& report_;
  common::SeededIdSet seen_;
  std::vector<DatFileEntry> entries_;
};

template <class T>
std::optional<common::ErrorChain> parse_error(std::span<const std::uint8_t> bytes) {
  if constexpr (std::is_same_v<T, CellLandblock> || std::is_same_v<T, LandblockInfo>) {
    auto record = T::unpack(bytes);
    if (!record.ok()) return record.error().to_chain();
  } else {
    BinReader reader(bytes);
    auto record = T::unpack(reader);
    if (!record.ok()) return record.error().to_chain();
  }
  return std::nullopt;
}

// The reader's name and error for a file of a known kind.
std::optional<std::pair<const char*, common::ErrorChain>> check_contents(VerifyKind kind,
                                                                         std::span<const std::uint8_t> bytes) {
  std::optional<common::ErrorChain> error;
  const char* name = "";
  switch (kind) {
    case VerifyKind::kRegion:
      name = "Region";
      error = parse_error<Region>(bytes);
      break;
    case VerifyKind::kScene:
      name = "Scene";
      error = parse_error<Scene>(bytes);
      break;
    case VerifyKind::kSetupModel:
      name = "SetupModel";
      error = parse_error<SetupModel>(bytes);
      break;
    case VerifyKind::kGfxObj:
      name = "GfxObj";
      error = parse_error<GfxObj>(bytes);
      break;
    case VerifyKind::kTerrain:
      name = "CellLandblock";
      error = parse_error<CellLandblock>(bytes);
      break;
    case VerifyKind::kInfo:
      name = "LandblockInfo";
      error = parse_error<LandblockInfo>(bytes);
      break;
    case VerifyKind::kOther: break;
  }
  if (!error) return std::nullopt;
  return std::make_pair(name, std::move(*error));
}

}  // namespace

VerifyKind verify_kind(std::uint32_t id, bool portal_archive) {
  if (portal_archive) {
    if (id == kRegionFileId) return VerifyKind::kRegion;
    switch (id >> 24) {
      case 0x01: return VerifyKind::kGfxObj;
      case 0x02: return VerifyKind::kSetupModel;
      case 0x12: return VerifyKind::kScene;
      default: return VerifyKind::kOther;
    }
  }
  switch (id & 0xFFFF) {
    case 0xFFFF: return VerifyKind::kTerrain;
    case 0xFFFE: return VerifyKind::kInfo;
    default: return VerifyKind::kOther;
  }
}

const char* verify_kind_name(VerifyKind kind) {
  switch (kind) {
    case VerifyKind::kRegion: return "region";
    case VerifyKind::kScene: return "scene";
    case VerifyKind::kSetupModel: return "setup";
    case VerifyKind::kGfxObj: return "gfx";
    case VerifyKind::kTerrain: return "terrain";
    case VerifyKind::kInfo: return "info";
    case VerifyKind::kOther: return "other";
  }
  return "?";
}

std::uint64_t VerifyReport::file_count() const {
  std::uint64_t n = 0;
  for (const std::uint64_t k : files) n += k;
  return n;
}

std::string problem_line(const VerifyProblem& problem) {
  std::string line;
  if (problem.file_id) {
    char id[16];
    std::snprintf(id, sizeof id, "0x%08X ", *problem.file_id);
    line = id;
  } else {
    line = "archive ";
  }
  return line + problem.what + ": " + problem.detail;
}

VerifyReport verify_archive(const std::filesystem::path& path) {
  VerifyReport report;
  const auto refuse = [&](std::string why) {
    report.not_an_archive = std::move(why);
    return report;
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return refuse("cannot open it: " + common::IoError::from_errno(errno).message());
  struct stat st {};
  const bool stat_ok = ::fstat(fd, &st) == 0;
  const int stat_error = errno;
  Mapping m;
  const bool mapped = stat_ok && S_ISREG(st.st_mode) && m.map(fd, static_cast<std::uint64_t>(st.st_size));
  const int map_error = errno;
  ::close(fd);
  if (!stat_ok) return refuse("cannot read it: " + common::IoError::from_errno(stat_error).message());
  if (!S_ISREG(st.st_mode)) return refuse("not a regular file");
  if (!mapped) return refuse("cannot read it: " + common::IoError::from_errno(map_error).message());

  if (m.size() < kHeaderOffset + kHeaderSize) {
    return refuse("the file has " + std::to_string(m.size()) + " bytes, too few for the header at " +
                  hex(kHeaderOffset));
  }
  BinReader reader(std::span<const std::uint8_t>(m.data() + kHeaderOffset, kHeaderSize));
  const DatHeader header = DatHeader::read(reader).value();  // 80 bytes are there
  if (header.block_size <= 4 || header.block_size > kMaxBlockSize) {
    return refuse("block size " + std::to_string(header.block_size) + " is outside 5.." +
                  std::to_string(kMaxBlockSize));
  }
  if (header.root_offset != 0 && std::uint64_t{header.root_offset} + kNodeSize > m.size()) {
    return refuse("the directory's root " + hex(header.root_offset) + " lies beyond the file's " +
                  std::to_string(m.size()) + " bytes");
  }

  // The container.
  if (header.file_size != m.size()) {
    report.problems.push_back(VerifyProblem{
        std::nullopt, "header",
        "file_size says " + std::to_string(header.file_size) + " bytes, the file has " + std::to_string(m.size())});
  }
  Checker checker(m, header, report);
  checker.walk_directory();
  std::vector<DatFileEntry>& entries = checker.entries();
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  report.portal = std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.id == kRegionFileId; });

  // Every file: its chain, its decoding, its contents.
  std::vector<std::uint8_t> stored;
  for (const DatFileEntry& entry : entries) {
    const VerifyKind kind = verify_kind(entry.id, report.portal);
    ++report.files[static_cast<std::size_t>(kind)];
    const auto add = [&](std::string what, std::string detail) {
      report.problems.push_back(VerifyProblem{entry.id, std::move(what), std::move(detail)});
    };
    if (auto error = checker.read_chain(entry.offset, entry.size, stored)) {
      add("block chain", std::move(*error));
      continue;
    }
    std::span<const std::uint8_t> bytes = stored;
    std::vector<std::uint8_t> decoded;
    if ((entry.bit_flags & kEntryCompressed) != 0) {
      if (stored.size() < 4) {
        add("decompression", std::to_string(stored.size()) + " stored bytes hold no decompressed size");
        continue;
      }
      const std::uint32_t declared = load_u32(stored.data());
      decoded = decompress_lrs(stored);
      if (decoded.size() != declared) {
        add("decompression",
            "decodes to " + std::to_string(decoded.size()) + " bytes, " + std::to_string(declared) + " declared");
        continue;
      }
      bytes = decoded;
    }
    if (auto failure = check_contents(kind, bytes)) add(failure->first, one_line(failure->second));
  }
  return report;
}

}  // namespace quillmoor::dat
