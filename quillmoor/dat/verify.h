// An integrity check of a whole archive, in the manner of a file-system
// check: the container first (header against the file, the directory tree,
// every entry's block chain and stored size, every compressed file's
// decoding), then the contents (every file of a known kind parses with its
// reader).
//
// The check reads the archive through its own walk rather than through
// DatDatabase::open, so that one damaged node or chain is reported and the
// rest still checked. The header's magic and version fields are never
// checked: only the block size, the file size and the root offset mean
// anything to the readers.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillmoor::dat {

// The kinds of file the check parses. In a portal archive (one holding the
// region file 0x13000000) the kind byte decides: 0x01 graphics object,
// 0x02 setup model, 0x12 scene, plus the region itself; in any other
// archive, a cell archive, the low 16 bits do: FFFF terrain, FFFE info.
enum class VerifyKind { kRegion, kScene, kSetupModel, kGfxObj, kTerrain, kInfo, kOther };
inline constexpr std::size_t kVerifyKinds = 7;
VerifyKind verify_kind(std::uint32_t id, bool portal_archive);
// "region", "scene", "setup", "gfx", "terrain", "info", "other".
const char* verify_kind_name(VerifyKind kind);

struct VerifyProblem {
  std::optional<std::uint32_t> file_id;  // none for the header or a directory node
  std::string what;    // "header", "directory node 0x…", "block chain", "decompression", a record name
  std::string detail;  // the error chain on one line, causes joined by ": "

  friend bool operator==(const VerifyProblem&, const VerifyProblem&) = default;
};

struct VerifyReport {
  // Set when the file is no archive at all (too short for a header, a
  // block size or root offset no archive has); nothing else is checked.
  std::optional<std::string> not_an_archive;
  bool portal = false;                              // holds the region file
  std::array<std::uint64_t, kVerifyKinds> files{};  // entries found, by kind
  std::vector<VerifyProblem> problems;              // in the order found: container, then files by id

  bool sound() const { return !not_an_archive && problems.empty(); }
  std::uint64_t file_count() const;
};

// Checks the archive at `path`. A file that cannot be opened or mapped is
// reported as not an archive, with the system's reason.
VerifyReport verify_archive(const std::filesystem::path& path);

// "0x01000009 GfxObj: <detail>", or "archive header: <detail>" for a
// problem of no file.
std::string problem_line(const VerifyProblem& problem);

}  // namespace quillmoor::dat
