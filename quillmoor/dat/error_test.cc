/*
 * Checks DatError end to end: each variant's kind, message, chain and debug text, the numbering of
 * Kind, the full report of a wrapped error, render_report_once's dropping of repeated causes, and
 * missing_file_hint. Errors are built through the public constructors and factories and read back
 * through message, to_chain and debug_string, so a change to any variant's wording or payload
 * fails a row named by its SCOPED_TRACE.
 */
#include "quillmoor/dat/error.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillmoor::dat {
namespace {

// Causes are what to_chain lists after the headline. Here only the Io, BinRead and PathError rows
// have any. The end-of-data BinRead has two causes, its own text and the I/O error under it, while
// the custom BinRead has one.
TEST(DatErrorTest, MessagesCausesAndDebugRendering) {
  const common::IoError enoent = common::IoError::from_errno(2);
  const struct {
    const char* name;
    DatError error;
    DatError::Kind kind;
    std::string message;
    std::vector<std::string> causes;
    // Debug text writes ids in decimal where message uses eight hex digits, so 0x13000000 is
    // 318767104 there and 13000000 in the message; it also escapes quotes inside string payloads.
    std::string debug;
  } cases[] = {
      {"Io",
       DatError(common::IoError::unexpected_eof()),
       DatError::Kind::Io,
       "IO error: failed to fill whole buffer",
       {"failed to fill whole buffer"},
       "Io(\"failed to fill whole buffer\")"},
      {"BinRead",
       DatError(BinError::eof().with_field("magic", "DatHeader")),
       DatError::Kind::BinRead,
       "Binary read error: failed to fill whole buffer\nWhile parsing field 'magic' in DatHeader",
       {"failed to fill whole buffer\nWhile parsing field 'magic' in DatHeader", "failed to fill whole buffer"},
       "BinRead(\"failed to fill whole buffer\nWhile parsing field 'magic' in DatHeader\")"},
      {"BinRead custom",
       DatError(BinError::custom("Bad count", 0x10)),
       DatError::Kind::BinRead,
       "Binary read error: Bad count at 0x10",
       {"Bad count at 0x10"},
       "BinRead(\"Bad count at 0x10\")"},
      {"NotFound region",
       DatError::not_found(0x13000000),
       DatError::Kind::NotFound,
       "File ID 13000000 not found in provider",
       {},
       "NotFound(318767104)"},
      {"NotFound small id",
       DatError::not_found(0xFFFE),
       DatError::Kind::NotFound,
       "File ID 0000FFFE not found in provider",
       {},
       "NotFound(65534)"},
      {"DuplicateId",
       DatError::duplicate_id(0xABCDEF),
       DatError::Kind::DuplicateId,
       "Duplicate File ID 00ABCDEF detected",
       {},
       "DuplicateId(11259375)"},
      {"DuplicateNamespacedId",
       DatError::duplicate_namespaced_id("a", 1),
       DatError::Kind::DuplicateNamespacedId,
       "Duplicate namespaced file a:00000001 detected",
       {},
       "DuplicateNamespacedId { namespace: \"a\", file_id: 1 }"},
      {"InvalidMagic",
       DatError::invalid_magic("gfx"),
       DatError::Kind::InvalidMagic,
       "Invalid magic for format: gfx",
       {},
       "InvalidMagic(\"gfx\")"},
      {"UnsupportedVersion",
       DatError::unsupported_version(255),
       DatError::Kind::UnsupportedVersion,
       "Unsupported version: 255",
       {},
       "UnsupportedVersion(255)"},
      {"InvalidNamespace",
       DatError::invalid_namespace("zz"),
       DatError::Kind::InvalidNamespace,
       "Invalid namespace: zz",
       {},
       "InvalidNamespace(\"zz\")"},
      {"Corruption",
       DatError::corruption("bad \"node\""),
       DatError::Kind::Corruption,
       "Corruption detected: bad \"node\"",
       {},
       "Corruption(\"bad \\\"node\\\"\")"},
      {"DecompressionFailed",
       DatError::decompression_failed(0x0600127D),
       DatError::Kind::DecompressionFailed,
       "Failed to recover compressed file 0600127D",
       {},
       "DecompressionFailed(100668029)"},
      {"PathError",
       DatError::path_error("/no/such.dat", enoent),
       DatError::Kind::PathError,
       "Failed to open file at /no/such.dat: No such file or directory (os error 2)",
       {"No such file or directory (os error 2)"},
       "PathError { path: \"/no/such.dat\", source: \"No such file or directory (os error 2)\" }"},
      {"PathError invalid UTF-8",
       DatError::path_error(std::string("/x\xFF.dat"), enoent),
       DatError::Kind::PathError,
       "Failed to open file at /x\uFFFD.dat: No such file or directory (os error 2)",
       {"No such file or directory (os error 2)"},
       "PathError { path: \"/x\uFFFD.dat\", source: \"No such file or directory (os error 2)\" }"},
      {"Other", DatError::other("anything"), DatError::Kind::Other, "Other error: anything", {}, "Other(\"anything\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.message(), c.message);
    const common::ErrorChain chain = c.error.to_chain();
    // The headline equals message(), so to_chain starts from the message unchanged.
    EXPECT_EQ(chain.headline(), c.message);
    EXPECT_EQ(chain.causes(), c.causes);
    EXPECT_EQ(c.error.debug_string(), c.debug);
  }
}

// Pins Kind's numeric values, which follow the variant order; a variant inserted before PathError
// or Other shifts these values and fails here.
TEST(DatErrorTest, VariantOrder) {
  EXPECT_EQ(static_cast<int>(DatError::Kind::Io), 0);
  EXPECT_EQ(static_cast<int>(DatError::Kind::NotFound), 2);
  EXPECT_EQ(static_cast<int>(DatError::Kind::PathError), 10);
  EXPECT_EQ(static_cast<int>(DatError::Kind::Other), 11);
}

// render_report keeps every cause, so under added context a BinRead shows the reader text twice,
// with and without the "Binary read error: " prefix, then the bare I/O error. Each extra line of a
// cause is indented to align under its number.
TEST(DatErrorTest, ReportOfAWrappedError) {
  // "open portal" over a BinRead: the reader error twice, then its I/O error.
  const DatError e(BinError::eof().with_field("subset", "DatHeader"));
  // context() makes "open portal" the headline and moves the DatError's message to cause 0.
  EXPECT_EQ(common::render_report(e.to_chain().context("open portal")),
            "Error: open portal\n"
            "\n"
            "Caused by:\n"
            "    0: Binary read error: failed to fill whole buffer\n"
            "       While parsing field 'subset' in DatHeader\n"
            "    1: failed to fill whole buffer\n"
            "       While parsing field 'subset' in DatHeader\n"
            "    2: failed to fill whole buffer\n");
}

// The inspector's and the bake tool's report: each cause once.
TEST(DatErrorTest, ReportOnceLeavesOutRepeatedCauses) {
  // A lone kept cause is printed without an index, indented four spaces; several kept causes get
  // "N: " numbers, renumbered after drops.
  const struct {
    const char* name;
    common::ErrorChain chain;
    std::string hint;
    std::string report;
  } cases[] = {
      {"a reader's error over its I/O error",
       DatError(BinError::io(common::IoError::from_errno(21)).with_field("magic", "DatHeader"))
           .to_chain()
           .context("open /tmp"),
       "",
       "Error: open /tmp\n"
       "\n"
       "Caused by:\n"
       "    Binary read error: Is a directory (os error 21)\n"
       "    While parsing field 'magic' in DatHeader\n"},
      {"a path that cannot be opened",
       DatError::path_error("/no/such.dat", common::IoError::from_errno(2)).to_chain().context("open /no/such.dat"), "",
       "Error: open /no/such.dat\n\nCaused by:\n"
       "    Failed to open file at /no/such.dat: No such file or directory (os error 2)\n"},
      {"a read cut short",
       DatError(common::IoError::unexpected_eof()).to_chain().context("fetch file 0x0100000F from a.dat"), "",
       "Error: fetch file 0x0100000F from a.dat\n\nCaused by:\n    IO error: failed to fill whole buffer\n"},
      // Only a whole line, or the end of one after ": ", counts as printed; a
      // cause with one new line is kept whole.
      {"causes that differ",
       common::ErrorChain("read x", {"IO error: buffer", "fill whole buffer", "read x", "x\nIO error: buffer"}), "",
       "Error: read x\n\nCaused by:\n    0: IO error: buffer\n    1: fill whole buffer\n    2: x\n       IO error: "
       "buffer\n"},
      {"no cause, and a hint", common::ErrorChain("File ID 13000000 not found in provider"),
       "this archive holds no region file",
       "Error: File ID 13000000 not found in provider\n\nHint: this archive holds no region file\n"},
  };
  // In "causes that differ", cause "read x" repeats the headline and is dropped, leaving three
  // causes renumbered 0 to 2. The line "x" is the end of "read x" but not after ": ", so the last
  // cause stays whole. In the first row, the bare reader text and its I/O error are dropped
  // because each of their lines already appears, whole or after "Binary read error: ".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render_report_once(c.chain, c.hint), c.report);
  }
}

// Of these rows only two pairings give a hint: the region id with the flag false, and an id ending
// FFFF or FFFE with the flag true. The latter names the landblock by the id's top four hex digits,
// A9B4 for 0xA9B4FFFF. Flipping the flag, or an unrelated id such as 0x01000001, gives an empty
// string.
TEST(DatErrorTest, HintsForFilesInTheOtherArchive) {
  const struct {
    std::uint32_t id;
    bool holds_region;
    std::string hint;
  } cases[] = {
      {0x13000000, false,
       "this archive holds no region file: is it the cell archive? the portal archive holds 0x13000000"},
      {0x13000000, true, ""},
      {0xA9B4FFFF, true,
       "this archive holds the region file: it is a portal archive; the terrain of landblock A9B4 would be in the "
       "cell archive"},
      {0xA9B4FFFE, true,
       "this archive holds the region file: it is a portal archive; the info of landblock A9B4 would be in the cell "
       "archive"},
      {0xA9B4FFFF, false, ""},
      {0x01000001, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(missing_file_hint(c.id, c.holds_region), c.hint);
  }
}

}  // namespace
}  // namespace quillmoor::dat
