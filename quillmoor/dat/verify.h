// An integrity check of a whole archive, in the manner of a file-system
// check: the container first (header against the file, the directory tree,
// every entry's block chain and stored size, every compressed file's
// decoding), then the contents (every file of a known kind parses with its
// reader).
//
// The check reads the archive through its own walk rather than through
// DatDatabase::open, so that one damaged node or chain is reported and the
// rest still checked. It reads what the readers read, the way they read it
// (positioned reads, chains followed link by link, a link of 0 ending the
// chain with the rest read on from that block), and judges the archive by
// what they can fetch and parse.
//
// Three outcomes, from the worst:
//
//  * Not an archive: nothing in it can be read at all. The file cannot be
//    opened or is no regular file, or it is too short for the header at
//    0x140. Nothing else is checked.
//
//  * A problem: something a reader cannot fetch or parse, or damage to the
//    container. Each names its file (or "archive" for the container):
//      - header: the header's file_size differs from the file's length; a
//        block size of 4 or less in an archive with a directory (no reader
//        opens it: no node or file can be read through such blocks);
//      - directory node 0x…: a node that cannot be read (its chain leaves
//        the file or a read fails), that holds more than 61 entries, whose
//        ids do not increase within the node or leave the range its
//        parent's branch gives them, an internal node without one of its
//        branches, a node reached twice, deeper than 64 levels, or more
//        nodes than the archive can hold side by side;
//      - block chain: a file's stored size larger than the archive, a
//        block that lies beyond or runs past the end of the file, or a
//        block that could not be read (the archive shrank or a read
//        failed while it was checked);
//      - decompression: a compressed file too short for its declared size,
//        or that decodes to another size than it declares;
//      - a record name (GfxObj, CellLandblock, ...): a file of a known kind
//        that its reader does not parse.
//    Problems come in a fixed order whatever the number of threads: the
//    container's first (the header, then the directory in the order it is
//    walked), then the files' by id (files of one id in the order walked).
//
//  * A warning: the archive is unusual but the readers read it, and every
//    file was still checked:
//      - "block size N is outside the usual 5..1048576" (a block size of
//        0xFFFFFFFF, say: chains of one block read as usual);
//      - "block size N leaves no room for data; the archive has no
//        directory, so nothing is read through its blocks";
//      - "the file's length changed while it was checked: N bytes when
//        opened, M at the end".
//
// The header's magic and version fields are never checked: only the block
// size, the file size and the root offset mean anything to the readers.
//
// How it reads: the directory's branches are walked side by side (the
// walk is done again on one thread when they share a node, so that its
// problems are always those of the walk on one thread). The files are then
// grouped by the 256 KiB stretch of the archive that their first block lies
// in; each thread takes the next stretch, reads it with one positioned read
// of at most 512 KiB (blocks of a chain that lie elsewhere come through a
// window of at most 256 KiB) and checks its files. Memory grows with the
// number of files (24 bytes of directory entry and a pointer each) and the
// largest file, not with the archive's length. The archive is never
// mapped: a file that shrinks while it is checked gives problems, not a
// signal.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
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
  // Set when nothing in the file can be read as an archive (it cannot be
  // opened, is no regular file, or is too short for the header); nothing
  // else is checked.
  std::optional<std::string> not_an_archive;
  std::vector<std::string> warnings;                // unusual but readable; each a line of its own
  bool portal = false;                              // holds the region file
  std::array<std::uint64_t, kVerifyKinds> files{};  // entries found, by kind
  std::vector<VerifyProblem> problems;              // container, then files by id

  // No problem (warnings allowed).
  bool sound() const { return !not_an_archive && problems.empty(); }
  std::uint64_t file_count() const;
};

struct VerifyOptions {
  // The threads that read and check the files; 0 for one per core this
  // process may run on. The report is the same for any number.
  unsigned threads = 0;
  // For tests: called before each read of the files' data (not the
  // header's or the directory's), with the offset the read starts at, from
  // whichever thread reads. A test changes the file here to see what a
  // file that changes while it is checked does.
  std::function<void(std::uint64_t offset)> before_read;
};

// The cores this process may run on (at least 1).
unsigned available_cores();

// Checks the archive at `path`.
VerifyReport verify_archive(const std::filesystem::path& path, const VerifyOptions& options = {});

// "0x01000009 GfxObj: <detail>", or "archive header: <detail>" for a
// problem of no file.
std::string problem_line(const VerifyProblem& problem);

}  // namespace quillmoor::dat
