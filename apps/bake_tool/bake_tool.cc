/*
 * Implements the quillmoor-bake command: run_bake_tool answers --help and --version, parse_options
 * turns the arguments into Options, and run_bake calls the file-local run, which opens both
 * archives, builds a World and hands the landblock list to World::bake_many. Each baked landblock
 * comes back through a sink on the calling thread. The sink writes its --out file, passes its text
 * to a Stream that gathers writes, feeds the digest manifest, trace and math-call record, keeps
 * map tiles and advances the progress bar. Archive stamps are taken before opening and compared at
 * the end, for warnings and for the hint on a failure.
 */
#include "apps/bake_tool/bake_tool.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "apps/bake_tool/svg_map.h"
#include "quillmoor/common/atomic_file.h"
#include "quillmoor/common/exit_status.h"
#include "quillmoor/common/file_io.h"
#include "quillmoor/common/hex.h"
#include "quillmoor/common/io_error.h"
#include "quillmoor/common/text_encoding.h"
#include "quillmoor/common/text_lines.h"
#include "quillmoor/compare/digest.h"
#include "quillmoor/compare/math_record.h"
#include "quillmoor/compare/sha256.h"
#include "quillmoor/dat/archive.h"
#include "quillmoor/dat/error.h"
#include "quillmoor/dat/region.h"
#include "quillmoor/world_bake/landblock_list.h"
#include "quillmoor/world_bake/line_file.h"
#include "quillmoor/world_bake/placement_line.h"
#include "quillmoor/world_bake/stream_line.h"
#include "quillmoor/world_bake/world.h"

// QUILLMOOR_INSTALLED_WORLD_DIR and QUILLMOOR_INSTALLED_OUT come from the
// build (quillmoor_world_locations in cmake/Quillmoor.cmake).

namespace quillmoor::bake_tool {

// Printed to standard output by --help or -h, and to standard error after the message of any usage
// error that parse_options reports.
const char* const kUsage =
    "usage: quillmoor-bake [--portal P] [--cell C] (LB... | --all) [--slope]\n"
    "                      [--out DIR | --stream FILE] [--map FILE.svg]\n"
    "                      [--threads N] [--progress | --no-progress]\n"
    "                      [--exact] [--digest FILE] [--bake-order id|reverse|shuffle:SEED]\n"
    "                      [--trace FILE] [--libm-calls FILE] [--strict]\n"
    "\n"
    "Bakes the scenery of landblocks and writes the placement lines twinrun writes.\n"
    "  LB                a landblock id, four hex digits (A9B4 or 0xA9B4), or a range\n"
    "                    A3AE-AFBA: x from A3 to AF, y from AE to BA (twinrun's ring; the\n"
    "                    second corner lies at or above the first in x and y)\n"
    "  --all             every landblock whose terrain is in the cell archive\n"
    "  --slope           bilinear heights with the descriptors' slope limits\n"
    "                    (default: the terrain triangle's plane, no slope test, as twinrun)\n"
    "  --out DIR         one file per landblock, DIR/0xXXXX.scenery.jsonl (DIR is created\n"
    "                    when its parent folder exists)\n"
    "  --stream FILE     one stream, each line led by \"landblock\":\"0xXXXX\" (- for\n"
    "                    standard output; the default unless another output is given)\n"
    "  --map FILE.svg    a picture: terrain by height, roads, footprints, placements\n"
    "  --threads N       bake on N threads, 1 to 256 (default 1); the output is the same\n"
    "  --progress        a progress bar on standard error (default: when it is a terminal)\n"
    "  --exact           every float as the shortest decimal that reads back to the same\n"
    "                    32-bit float (-0 kept; \"NaN\", \"inf\", \"-inf\" as strings)\n"
    "  --digest FILE     JSON lines: SHA-256 of each landblock's --out bytes and a digest of\n"
    "                    each stage of its bake, then totals, a whole-run digest and the\n"
    "                    build and machine the numbers came from\n"
    "  --trace FILE      JSON lines: every step of every landblock's bake with its inputs and\n"
    "                    outputs, exact, and every math-library call (for a few landblocks)\n"
    "  --libm-calls FILE\n"
    "                    every distinct call of the math library the bake made, with its\n"
    "                    arguments, result and first landblock (quillmoor-drift --libm FILE\n"
    "                    checks another machine's library against it)\n"
    "  --bake-order O    id, reverse or shuffle:SEED (SEED in decimal, 0 to 2^64-1): bake\n"
    "                    in that order with one pair of caches (per thread), write in id\n"
    "                    order; the output is the same\n"
    "  --portal, --cell  the archives; default QUILLMOOR_PORTAL_DAT and QUILLMOOR_CELL_DAT,\n"
    "                    then the locations twinrun falls back to\n"
    "  --strict          exit 1 when a requested landblock has no terrain or unreadable\n"
    "                    terrain, or an archive changed while it was read (the output and\n"
    "                    the warnings are the same; a last line says why)\n"
    "  --help, -h        this text; --version: the version\n"
    "\n"
    "Landblocks are baked and written in id order. A landblock without terrain, or with\n"
    "terrain that cannot be read, has no lines (an empty file with --out) and is named\n"
    "in a warning; so is an archive whose length or modification time changed while\n"
    "it was read. Files appear only once complete. Exit status: 0 success (warnings\n"
    "included), 1 error report (with --strict: also a warning above), 2 usage error.\n";

// Set by the build (apps/bake_tool/CMakeLists.txt).
const char* const kVersion = QUILLMOOR_VERSION;

namespace {

// The prefix of every warning, summary, progress and usage line on standard error, and the name
// --version prints.
constexpr const char* kProgram = "quillmoor-bake";

// Paths are shown through lossy_utf8, so messages stay printable whatever bytes a file name holds.
std::string display(const std::filesystem::path& path) { return common::lossy_utf8(path.native()); }

// Writes the landblocks' texts in order, remembering the first failure.
// The texts are taken over and written together, up to 64 of them at a
// time, by one gathering write on the FILE's descriptor: they are never
// copied on the way, which matters most when another thread made them.
// (Handing their buffers back to the bake for reuse saved no time and held
// more memory.) A FILE without a descriptor (one in memory) gets them
// through fwrite.
class Stream {
 public:
  // A flush is forced once the held texts reach 1 MiB in total: three 400 KiB landblocks hold 1.2
  // MiB after the third put, so that put writes all three.
  static constexpr std::size_t kPiece = std::size_t{1} << 20;
  // Also forces a flush at 64 held texts, which bounds the number of pieces in one gathering write
  // however small the texts are.
  static constexpr std::size_t kMostHeld = 64;

  // fileno gives a negative descriptor for a FILE without one, which sends put down the fwrite
  // path.
  explicit Stream(std::FILE* file) : file_(file), fd_(::fileno(file)) {}

  bool put(std::string& text) {
    // After a failure nothing more is written; every later put and flush returns false, and
    // failure() keeps the first error.
    if (failure_) return false;
    if (fd_ < 0) {
      if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) failure_ = common::IoError::from_errno(errno);
      return !failure_;
    }
    // The size is counted before the move, which empties text.
    held_bytes_ += text.size();
    held_.push_back(std::move(text));
    // A moved-from string is valid but unspecified; clearing it leaves the caller an empty string
    // either way.
    text.clear();
    // Returns true while both limits are unreached; otherwise the result of writing everything
    // held.
    return held_bytes_ < kPiece && held_.size() < kMostHeld ? true : flush();
  }

  // Writes everything put so far.
  bool flush() {
    // Whatever went through the FILE itself comes first.
    if (!failure_ && std::fflush(file_) != 0) failure_ = common::IoError::from_errno(errno);
    // pieces_ views the strings in held_, which stay alive until the clear below, so write_all
    // sends the texts without copying them; the vector is reused across flushes.
    if (!failure_ && !held_.empty()) {
      pieces_.assign(held_.begin(), held_.end());
      if (auto written = common::write_all(fd_, pieces_); !written.ok()) failure_ = written.error();
    }
    // Held texts are dropped even after a failed write, since a failed stream never writes again.
    held_.clear();
    held_bytes_ = 0;
    return !failure_;
  }

  const std::optional<common::IoError>& failure() const { return failure_; }

 private:
  std::FILE* file_;
  int fd_;
  // Texts taken by put and not yet written, in put order; held_bytes_ is their total size.
  std::vector<std::string> held_;
  std::size_t held_bytes_ = 0;
  std::vector<std::string_view> pieces_;
  // The first error of either path; set once and never cleared.
  std::optional<common::IoError> failure_;
};

class ProgressBar {
 public:
  ProgressBar(std::FILE* err, std::size_t total, bool shown) : err_(err), total_(total), shown_(shown) {}
  // Redraws only when the permille changes or the last landblock is done: with 200 landblocks,
  // done 3 and 4 give 15 and 20 permille and both draw, while with 5000 both give 0 and the second
  // is skipped.
  void update(std::size_t done) {
    // A hidden bar or an empty run draws nothing, and a nonzero total_ keeps the divisions below
    // from dividing by zero.
    if (!shown_ || total_ == 0) return;
    const std::size_t permille = done * 1000 / total_;
    if (permille == last_ && done != total_) return;
    last_ = permille;
    constexpr int kWidth = 40;
    // The filled width scales done to 40 columns: 50 of 200 gives 10 '#' followed by 30 '-'.
    const int filled = static_cast<int>(done * kWidth / total_);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kWidth - filled), '-');
    // The carriage return redraws over the same terminal line; only the finished bar ends with a
    // newline.
    std::fprintf(err_, "\r%s: [%s] %zu/%zu LBs", kProgram, bar.c_str(), done, total_);
    if (done == total_) std::fputc('\n', err_);
    std::fflush(err_);
  }

 private:
  std::FILE* err_;
  std::size_t total_;
  bool shown_;
  // SIZE_MAX never equals a permille from 0 to 1000, so the first update always draws.
  std::size_t last_ = static_cast<std::size_t>(-1);
};

// The path of an archive: the one given, else the variable's, else the
// first fallback that exists.
common::Result<std::string, common::ErrorChain> archive_path(const std::optional<std::string>& given,
                                                             const std::optional<std::string>& variable,
                                                             const std::vector<std::string>& fallbacks,
                                                             const char* file_name) {
  // A path given on the command line is used as is; opening it reports any problem.
  if (given) return *given;
  return world_bake::locate_archive(world_bake::candidate_paths(variable, fallbacks), file_name);
}

// The folder a file is written into must exist: the tool never creates
// missing parents.
common::Result<common::Ok, common::ErrorChain> check_folder_of(const std::filesystem::path& path,
                                                               const std::string& action) {
  // A bare file name such as map.svg has an empty parent and is checked against the current
  // folder.
  const std::filesystem::path folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  std::error_code ec;
  // The error code is not examined: a folder whose status cannot be read is reported like one that
  // does not exist.
  if (std::filesystem::is_directory(folder, ec)) return common::Ok{};
  return common::Err{
      common::ErrorChain("folder " + display(folder) + " does not exist").context(action + " " + display(path))};
}

// --stream and --map files need their folder; --out may create its own
// last folder, never its parents.
common::Result<common::Ok, common::ErrorChain> check_output_paths(const Options& o) {
  // "-" means standard output and has no folder to check.
  if (o.stream && *o.stream != "-") QM_TRY(check_folder_of(*o.stream, "write"));
  if (o.map) QM_TRY(check_folder_of(*o.map, "write"));
  if (o.digest) QM_TRY(check_folder_of(*o.digest, "write"));
  if (o.trace) QM_TRY(check_folder_of(*o.trace, "write"));
  if (o.libm_calls) QM_TRY(check_folder_of(*o.libm_calls, "write"));
  if (o.out_dir) {
    std::error_code ec;
    const auto status = std::filesystem::status(*o.out_dir, ec);
    // An existing --out path is accepted only as a folder; a file in its place is an error here,
    // before any archive is opened.
    if (std::filesystem::exists(status)) {
      if (!std::filesystem::is_directory(status)) {
        return common::Err{
            common::ErrorChain("it exists and is not a folder").context("create " + common::lossy_utf8(*o.out_dir))};
      }
    } else {
      // "dir/" names dir itself.
      std::filesystem::path out_dir = *o.out_dir;
      // Strips trailing separators so the check sees the folder itself: out/ becomes out, whose
      // parent (the current folder) must exist; the root path stops the loop, so / is checked as
      // itself.
      while (out_dir.has_parent_path() && !out_dir.has_filename() && out_dir != out_dir.root_path()) {
        out_dir = out_dir.parent_path();
      }
      QM_TRY(check_folder_of(out_dir, "create"));
    }
  }
  return common::Ok{};
}

// " 0xA9B5, 0xA9B6" for at most 16 ids, then how many more.
std::string id_list(const std::vector<std::uint16_t>& ids) {
  // At most 16 ids are named: 18 ids print the first 16 and then " and 2 more".
  constexpr std::size_t kShown = 16;
  std::string text;
  for (std::size_t i = 0; i < ids.size() && i < kShown; ++i) {
    char id[16];
    // The separator goes only between ids; the 16-byte buffer holds the longest piece, ", 0xFFFF",
    // with its terminator.
    std::snprintf(id, sizeof id, "%s0x%04X", i == 0 ? "" : ", ", ids[i]);
    text += id;
  }
  if (ids.size() > kShown) text += " and " + std::to_string(ids.size() - kShown) + " more";
  return text;
}

// The singular is chosen only for exactly one landblock, so zero reads "0 LBs".
const char* lbs(std::size_t n) { return n == 1 ? "LB" : "LBs"; }

// A failed run: the report and, where one helps, a hint below it.
struct Failure {
  // Implicit so that QM_TRY and QM_ASSIGN_OR_RETURN can return a plain ErrorChain from run, which
  // becomes a Failure with no hint.
  Failure(common::ErrorChain c, std::string h = {})  // NOLINT(google-explicit-constructor): QM_TRY's errors
      : chain(std::move(c)), hint(std::move(h)) {}
  common::ErrorChain chain;
  std::string hint;
};

// An archive of the run, with its stamp from before it was opened.
struct Archive {
  std::string path;
  std::optional<dat::FileStamp> stamp;  // none before it is opened, or when it cannot be taken

  // The path is recorded even when the stamp fails, so messages can still name it; the stamp is
  // kept only when file_stamp succeeds.
  void take_stamp(const std::string& p) {
    path = p;
    auto s = dat::file_stamp(p);
    if (s.ok()) stamp = *s;
  }
  // How it changed since, if it did.
  std::optional<std::string> change() const { return stamp ? dat::change_since(*stamp, path) : std::nullopt; }
};
// Filled by run and read by run_bake after it returns, so the stamps outlive a failed run.
struct Archives {
  Archive portal, cell;
};

// Does the whole run after parsing and returns the exit status, or the Failure that run_bake
// reports; the stamps are left in archives either way.
common::Result<int, Failure> run(const Options& o, const world_bake::EnvLookup& env,
                                 const world_bake::ArchiveFallbacks& fallbacks, std::FILE* out, std::FILE* err,
                                 const Hooks& hooks, Archives& archives) {
  // Checked before any path or archive, so a build without SHA-256 fails at once with --digest.
  if (o.digest && !compare::kSha256Available) {
    return common::Err{
        common::ErrorChain("--digest: this build has no SHA-256 (configured with QUILLMOOR_DIGEST=OFF)")};
  }
  // Output folders are checked before the archives are opened, so a bad output path fails without
  // reading any archive.
  QM_TRY(check_output_paths(o));
  const auto portal_variable = env(world_bake::kPortalVariable);
  const auto cell_variable = env(world_bake::kCellVariable);
  QM_ASSIGN_OR_RETURN(const std::string portal_path,
                      archive_path(o.portal, portal_variable, fallbacks.portal, "client_portal.dat"));
  // Stamped before opening, so a change at any time from the open to the end of the run is seen by
  // change().
  archives.portal.take_stamp(portal_path);
  QM_ASSIGN_OR_RETURN(dat::DatDatabase portal,
                      world_bake::open_archive(portal_path, "open portal " + common::lossy_utf8(portal_path)));
  QM_ASSIGN_OR_RETURN(const std::string cell_path,
                      archive_path(o.cell, cell_variable, fallbacks.cell, "client_cell_1.dat"));
  archives.cell.take_stamp(cell_path);
  // The cell archive's directory is large (over a million entries in a
  // whole world): it is read on the bake's threads.
  QM_ASSIGN_OR_RETURN(dat::DatDatabase cell,
                      world_bake::open_archive(cell_path, "open cell " + common::lossy_utf8(cell_path), o.threads));
  // Called once both archives are open and before World::from reads anything, so a test can alter
  // a file at this point.
  if (hooks.opened) hooks.opened();
  // The region comes from the portal archive: one without it may be the
  // cell archive given in its place.
  const std::string fetch_region = "fetch Region " + common::hex_id(dat::kRegionFileId);
  // Looked up before portal is moved into the World below; it decides whether the missing-file
  // hint applies.
  const bool holds_region = portal.find(dat::kRegionFileId) != nullptr;
  auto opened = world_bake::World::from(std::move(portal), std::move(cell));
  if (!opened.ok()) {
    const common::ErrorChain& e = opened.error();
    // Only a failure to fetch the region is rewritten; every other error passes through unchanged.
    if (e.headline() != fetch_region) return common::Err{Failure(e)};
    // The headline gains the portal path and keeps the causes; the hint is added only when the
    // portal archive has no region entry.
    return common::Err{
        Failure(common::ErrorChain(fetch_region + " from " + common::lossy_utf8(portal_path), e.causes()),
                holds_region ? "" : dat::missing_file_hint(dat::kRegionFileId, false))};
  }
  const world_bake::World world = std::move(opened).value();

  // With --all the list comes from the world; otherwise it is the list parse_options built.
  const std::vector<std::uint16_t> landblocks = o.all ? world.landblocks_with_terrain() : o.landblocks;
  // An empty explicit list never reaches here, since parse_options rejects it; only --all can find
  // nothing.
  if (o.all && landblocks.empty()) {
    return common::Err{common::ErrorChain("the archive holds no terrain (is it a cell archive?)")
                           .context("--all: nothing to bake in " + common::lossy_utf8(cell_path))};
  }

  // Files are written under a temporary name and renamed into place once
  // complete: a failing run leaves no half-written output.
  std::optional<common::AtomicFile> stream_target;
  std::FILE* stream_file = nullptr;
  // Standard output is never wrapped in an AtomicFile; only a named --stream file is created under
  // a temporary name and committed.
  const bool close_stream = o.stream && *o.stream != "-";
  if (close_stream) {
    QM_ASSIGN_OR_RETURN(common::AtomicFile file, common::AtomicFile::create(*o.stream));
    stream_target.emplace(std::move(file));
    stream_file = stream_target->stream();
  } else if (o.stream || (!o.out_dir && !o.map && !o.digest && !o.trace && !o.libm_calls)) {
    stream_file = out;
  }
  std::optional<common::AtomicFile> trace_file;
  if (o.trace) {
    QM_ASSIGN_OR_RETURN(common::AtomicFile file, common::AtomicFile::create(*o.trace));
    trace_file.emplace(std::move(file));
  }
  compare::MathRecord math_record;
  if (o.out_dir) {
    std::error_code ec;
    // Creates only the last folder, whose parent was checked above; a folder that already exists
    // is not an error for create_directory.
    std::filesystem::create_directory(*o.out_dir, ec);
    if (ec)
      return common::Err{common::ErrorChain(common::IoError::from_errno(ec.value()).message())
                             .context("create " + common::lossy_utf8(*o.out_dir))};
  }

  // Stream needs a FILE even when nothing is streamed, so it falls back to out; put and flush are
  // then never called, as both calls below check stream_file.
  Stream stream(stream_file != nullptr ? stream_file : out);
  // Uses the recorded error, or EIO when none was recorded, and names the file or standard output.
  const auto stream_failure = [&] {
    return common::ErrorChain(stream.failure().value_or(common::IoError::from_errno(EIO)).message())
        .context("write " + (close_stream ? common::lossy_utf8(*o.stream) : std::string("standard output")));
  };
  std::optional<common::ErrorChain> failure;
  std::vector<world_bake::MapTile> tiles;
  std::uint64_t placements = 0;
  std::size_t done = 0;
  // In auto mode the bar shows only when standard error is a terminal and there are at least 64
  // landblocks; --progress forces it for any count.
  const bool bar = o.progress == ProgressMode::kOn ||
                   (o.progress == ProgressMode::kAuto && ::isatty(::fileno(err)) == 1 && landblocks.size() >= 64);
  ProgressBar progress(err, landblocks.size(), bar);

  world_bake::BakeSettings bake_settings;
  bake_settings.bilinear_with_slope = o.slope;
  // threads is at least 1 after parsing; the max keeps a zero from any other caller of run_bake
  // out of the bake.
  bake_settings.threads = std::max(1u, o.threads);
  const world_bake::LineFormat format = o.exact ? world_bake::LineFormat::kExact : world_bake::LineFormat::kFixed6;
  // The file content is produced when --out writes it or --digest hashes it, so the digest covers
  // the exact bytes --out would write.
  bake_settings.content = o.out_dir.has_value() || o.digest.has_value();
  bake_settings.format = format;
  bake_settings.tiles = o.map.has_value();
  bake_settings.stage_digests = o.digest.has_value();
  bake_settings.trace = o.trace.has_value();
  bake_settings.math_calls = o.libm_calls.has_value();
  // Runs on the bake's threads: the digest's hash of the landblock's
  // output, and the stream's text (taken from that output when there is
  // one: a copy is cheaper than writing the numbers again).
  const bool streaming = stream_file != nullptr;
  const bool digesting = o.digest.has_value();
  if (streaming || digesting) {
    // Captures only values, since it runs on the bake's threads while the sink runs on the calling
    // thread.
    bake_settings.finish = [format, streaming, digesting](world_bake::BakedLandblock& result,
                                                          const world_bake::LandblockBake& baked) {
      if (digesting) result.content_sha256 = compare::sha256_hex(result.content);
      if (!streaming) return;
      // Reserves about 256 bytes per placement line to limit reallocation while the text grows.
      result.text.reserve(baked.placements.size() * 256);
      // When content exists, the stream lines are built from its lines with the landblock prefix
      // added, so the streamed numbers match the file's byte for byte.
      if (!result.content.empty()) {
        world_bake::append_stream_lines(result.text, result.landblock, result.content);
        return;
      }
      for (const auto& p : baked.placements) {
        // Exact lines are built whole and then prefixed; six-decimal lines are appended in place.
        if (format == world_bake::LineFormat::kExact) {
          result.text += world_bake::stream_line(result.landblock, world_bake::placement_line_exact(p));
          result.text += '\n';
        } else {
          world_bake::append_stream_line(result.text, result.landblock, p);
        }
      }
    };
  }
  std::vector<std::uint16_t> without_terrain;
  std::vector<std::uint16_t> unreadable;
  compare::DigestManifest manifest;
  // Takes each finished landblock on the calling thread, where the hooks also run; the counters,
  // lists, tiles and manifest it changes are read only after bake_many returns. Returning false,
  // with failure set, tells bake_many the landblock could not be taken.
  const world_bake::Sink sink = [&](world_bake::BakedLandblock&& baked) {
    placements += baked.placements;
    if (o.digest) manifest.add_hashed(baked.landblock, baked.placements, baked.content_sha256, baked.stages);
    // Trace bytes go to the temporary trace file as each landblock arrives; errno names the cause
    // when fwrite falls short.
    if (trace_file &&
        std::fwrite(baked.trace.data(), 1, baked.trace.size(), trace_file->stream()) != baked.trace.size()) {
      failure = common::ErrorChain(common::IoError::from_errno(errno).message())
                    .context("write " + common::lossy_utf8(*o.trace));
      return false;
    }
    if (o.libm_calls) math_record.add(baked.landblock, baked.math_calls);
    if (baked.terrain == world_bake::TerrainStatus::kMissing) without_terrain.push_back(baked.landblock);
    if (baked.terrain == world_bake::TerrainStatus::kUnreadable) unreadable.push_back(baked.landblock);
    // Each landblock's file is written atomically on its own as it arrives, so empty content gives
    // an empty file rather than none.
    if (o.out_dir) {
      auto written = common::write_file_atomically(
          std::filesystem::path(*o.out_dir) / world_bake::line_file_name(baked.landblock), baked.content);
      if (!written.ok()) {
        failure = std::move(written).error();
        return false;
      }
    }
    // put moves the text out of baked, so it is not copied on its way to the descriptor.
    if (stream_file != nullptr && !stream.put(baked.text)) {
      failure = stream_failure();
      return false;
    }
    if (baked.tile) tiles.push_back(std::move(*baked.tile));
    // done counts only landblocks taken successfully, and the bar ends its line on the last one.
    progress.update(++done);
    if (hooks.taken) hooks.taken(baked.landblock);
    return true;
  };
  // Without --bake-order the default BakeOrder is used; the digest names that same default below.
  bake_settings.order = o.bake_order.value_or(world_bake::BakeOrder{});
  world.bake_many(landblocks, bake_settings, sink);
  // Held stream text is written only when no landblock failed, so a failure from the sink keeps
  // its own message over a later write error.
  if (!failure && stream_file != nullptr && !stream.flush()) failure = stream_failure();
  if (failure) return common::Err{std::move(*failure)};
  // Committing renames the finished stream into place; after any earlier return the temporary file
  // is never committed.
  if (stream_target) QM_TRY(stream_target->commit());

  if (trace_file) QM_TRY(trace_file->commit());
  // The math-call record, digest and map are written only after the stream and trace are
  // committed; a failure in any of them returns before the warnings.
  if (o.libm_calls) QM_TRY(common::write_file_atomically(*o.libm_calls, math_record.finish()));
  if (o.digest) {
    compare::DigestRun digest_run;
    digest_run.format = world_bake::line_format_name(format);
    // The height mode names match the map title's, so a digest shows which mode produced it.
    digest_run.heights = o.slope ? "bilinear-with-slope" : "triangle-plane";
    digest_run.threads = bake_settings.threads;
    digest_run.bake_order = world_bake::bake_order_name(o.bake_order.value_or(world_bake::BakeOrder{}));
    // The archives' byte lengths go into the digest with the provenance.
    digest_run.portal_bytes = world.portal().file_length();
    digest_run.cell_bytes = world.cell().file_length();
    QM_TRY(common::write_file_atomically(*o.digest, manifest.finish(digest_run, compare::current_provenance())));
  }
  if (o.map) {
    // 128 bytes hold the title with the longer height mode name.
    char title[128];
    std::snprintf(title, sizeof title, "quillmoor-bake, %s heights",
                  o.slope ? "bilinear-with-slope" : "triangle-plane");
    QM_TRY(common::write_file_atomically(*o.map, render_map(tiles, title)));
  }
  // Warnings come after every file is written and before the summary; id_list caps each list at 16
  // named ids.
  if (!without_terrain.empty()) {
    std::fprintf(err, "%s: warning: no terrain in the cell archive for %zu %s: %s\n", kProgram, without_terrain.size(),
                 lbs(without_terrain.size()), id_list(without_terrain).c_str());
  }
  if (!unreadable.empty()) {
    std::fprintf(err, "%s: warning: terrain unreadable for %zu %s: %s\n", kProgram, unreadable.size(),
                 lbs(unreadable.size()), id_list(unreadable).c_str());
  }
  // The archives as they are now against their stamps from before they
  // were opened: a change means the bake may have read parts of two
  // different files.
  std::vector<std::string> changed;
  // Portal is checked before cell; an archive whose stamp could not be taken never reports a
  // change.
  for (const auto& [archive, name] : {std::pair{&archives.portal, "portal"}, std::pair{&archives.cell, "cell"}}) {
    if (const auto change = archive->change()) {
      std::fprintf(err, "%s: warning: %s changed while it was read (%s)\n", kProgram,
                   common::lossy_utf8(archive->path).c_str(), change->c_str());
      changed.push_back(std::string("the ") + name + " archive changed while it was read");
    }
  }
  // The summary line always follows the warnings; a strict failure adds one line after it.
  std::fprintf(err, "%s: baked %zu %s (%zu without terrain, %zu unreadable), %llu placements (%s)\n", kProgram,
               landblocks.size(), lbs(landblocks.size()), without_terrain.size(), unreadable.size(),
               static_cast<unsigned long long>(placements), o.slope ? "bilinear with slope" : "triangle plane");
  // Without --strict, missing terrain and changed archives are warnings only and the exit status
  // is 0.
  if (!o.strict) return common::kExitOk;
  std::vector<std::uint16_t> unusable = without_terrain;
  unusable.insert(unusable.end(), unreadable.begin(), unreadable.end());
  // The two lists are merged and sorted so the reason names ids in order: 0xA7B3 unreadable and
  // 0xA5B0 missing give "2 LBs without terrain or with unreadable terrain: 0xA5B0, 0xA7B3".
  std::sort(unusable.begin(), unusable.end());
  std::string why;
  if (!unusable.empty()) {
    why = std::to_string(unusable.size()) + " " + lbs(unusable.size()) +
          " without terrain or with unreadable terrain: " + id_list(unusable);
  }
  // Changed archives follow the landblocks, separated by "; ", or stand alone when every landblock
  // had usable terrain.
  for (const std::string& c : changed) why += (why.empty() ? "" : "; ") + c;
  if (why.empty()) return common::kExitOk;
  std::fprintf(err, "%s: --strict: exit status 1: %s\n", kProgram, why.c_str());
  return common::kExitFailure;
}

}  // namespace

// Turns the build's installed world and output locations into the portal and cell fallback lists
// that archive_path tries last.
world_bake::ArchiveFallbacks built_in_fallbacks() {
  return world_bake::fallbacks_in(
      world_bake::tool_locations(QUILLMOOR_INSTALLED_WORLD_DIR, QUILLMOOR_INSTALLED_OUT).world_folders);
}

common::Result<Options, std::string> parse_options(const std::vector<std::string>& args) {
  Options o;
  std::vector<std::string> requested;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Returns the next argument and advances i past it, so a value is never read again as an
    // option or landblock; at the end of the list it returns nothing and the option is a usage
    // error.
    const auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    if (arg == "--all") {
      o.all = true;
    } else if (arg == "--slope") {
      o.slope = true;
    } else if (arg == "--progress") {
      o.progress = ProgressMode::kOn;
    } else if (arg == "--no-progress") {
      o.progress = ProgressMode::kOff;
    } else if (arg == "--exact") {
      o.exact = true;
    } else if (arg == "--strict") {
      o.strict = true;
    } else if (arg == "--trace" || arg == "--libm-calls") {
      auto v = value();
      if (!v) return common::Err{arg + " needs a value"};
      (arg == "--trace" ? o.trace : o.libm_calls) = *v;
    } else if (arg == "--digest" || arg == "--bake-order") {
      auto v = value();
      if (!v) return common::Err{arg + " needs a value"};
      if (arg == "--digest") {
        o.digest = *v;
      } else {
        // A bad order returns parse_bake_order's own message as the usage error.
        auto order = world_bake::parse_bake_order(*v);
        if (!order.ok()) return common::Err{std::move(order).error()};
        o.bake_order = *order;
      }
    } else if (arg == "--portal" || arg == "--cell" || arg == "--out" || arg == "--stream" || arg == "--map" ||
               arg == "--threads") {
      auto v = value();
      if (!v) return common::Err{arg + " needs a value"};
      // Repeating an option keeps its last value.
      if (arg == "--portal") o.portal = *v;
      else if (arg == "--cell") o.cell = *v;
      else if (arg == "--out") o.out_dir = *v;
      else if (arg == "--stream") o.stream = *v;
      else if (arg == "--map") o.map = *v;
      else {
        char* end = nullptr;
        errno = 0;
        // Parsed as decimal with the end pointer checked: "4x" stops at x, "0" and "300" fall
        // outside 1 to 256, and a leading minus, which strtoul would negate, is rejected
        // explicitly.
        const unsigned long n = std::strtoul(v->c_str(), &end, 10);
        if (v->empty() || *end != '\0' || errno != 0 || (*v)[0] == '-' || n < 1 || n > 256) {
          return common::Err{"--threads takes a whole number from 1 to 256, not '" + *v + "'"};
        }
        o.threads = static_cast<unsigned>(n);
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      return common::Err{"unknown option " + arg};
    } else {
      requested.push_back(arg);
    }
  }
  // Combinations are checked only after every argument is read, so their order on the command line
  // does not matter.
  if (o.out_dir && o.stream) return common::Err{std::string("--out and --stream exclude each other")};
  if (o.all && !requested.empty()) return common::Err{std::string("--all excludes a list of landblocks")};
  if (!o.all && requested.empty()) return common::Err{std::string("no landblocks: give ids, ranges or --all")};
  if (!o.all) {
    // Ids and ranges are parsed together, and any bad one fails the whole command as a usage
    // error.
    auto ids = world_bake::parse_landblocks(requested);
    if (!ids.ok()) return common::Err{std::move(ids).error()};
    o.landblocks = std::move(ids).value();
  }
  return o;
}

// Turns run's Failure into a report on err with exit status 1; a success returns run's status
// unchanged.
int run_bake(const Options& options, const world_bake::EnvLookup& env, const world_bake::ArchiveFallbacks& fallbacks,
             std::FILE* out, std::FILE* err, const Hooks& hooks) {
  Archives archives;
  auto outcome = run(options, env, fallbacks, out, err, hooks, archives);
  if (outcome.ok()) return *outcome;
  Failure& failure = outcome.error();
  // An archive that changed is the likely cause of a failure to read it.
  if (failure.hint.empty()) {
    for (const Archive* a : {&archives.portal, &archives.cell}) {
      if (const auto change = a->change()) {
        failure.hint = common::lossy_utf8(a->path) + " changed while it was read (" + *change + ")";
        break;
      }
    }
  }
  // render_report_once prints the chain with the hint below it.
  std::fputs(dat::render_report_once(failure.chain, failure.hint).c_str(), err);
  return common::kExitFailure;
}

int run_bake_tool(const std::vector<std::string>& args, const world_bake::EnvLookup& env,
                  const world_bake::ArchiveFallbacks& fallbacks, std::FILE* out, std::FILE* err, const Hooks& hooks) {
  // --help, -h and --version are found anywhere in the arguments, even as another option's value,
  // and the first one wins before any parsing.
  for (const auto& arg : args) {
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, out);
      return common::kExitOk;
    }
    if (arg == "--version") {
      std::fprintf(out, "%s %s\n", kProgram, kVersion);
      return common::kExitOk;
    }
  }
  auto options = parse_options(args);
  if (!options.ok()) {
    // The parser's message, a blank line and the whole usage text go to err, and the usage exit
    // status is returned.
    std::fprintf(err, "%s: %s\n\n%s", kProgram, options.error().c_str(), kUsage);
    return common::kExitUsage;
  }
  return run_bake(*options, env, fallbacks, out, err, hooks);
}

}  // namespace quillmoor::bake_tool
