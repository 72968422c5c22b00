/*
 * Runs the quillmoor-dat commands behind a thin main, writing results to `out` and diagnostics to
 * `err`. run_dat_tool first answers --help and --version wherever they appear, then checks the
 * command name, gathers options into Parsed and checks each command's arguments with the expect
 * and allow lambdas before any archive is opened. info, ls, cat and show open the archive through
 * open_archive, which takes a file stamp first. They end through done or fail, which compare the
 * archive with that stamp and report a change. verify passes the path straight to
 * dat::verify_archive and prints its report with print_verify.
 */
#include "apps/dat_tool/dat_tool.h"

#include "quillmoor/common/hex.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "quillmoor/common/exit_status.h"
#include "quillmoor/common/hex.h"
#include "quillmoor/common/text_encoding.h"
#include "quillmoor/dat/directory_stats.h"
#include "quillmoor/dat/landblock.h"
#include "quillmoor/dat/record.h"
#include "quillmoor/dat/verify.h"

namespace quillmoor::dat_tool {

using common::Json;

// Set by the build (apps/dat_tool/CMakeLists.txt).
const char* const kVersion = QUILLMOOR_VERSION;

// Printed to standard output for --help, -h and help; a usage error only points to it.
const char* const kUsage =
    "usage: quillmoor-dat COMMAND ARCHIVE [ARGS]\n"
    "\n"
    "Looks inside an archive (client_portal.dat or client_cell_1.dat).\n"
    "  info ARCHIVE [--json]               header fields, block size, file count,\n"
    "                                      directory depth and nodes, compressed files; a\n"
    "                                      warning on standard error when the header's\n"
    "                                      file_size is not the archive's length (exit 0)\n"
    "  ls ARCHIVE [--kind KK] [--json]     one line per file, sorted by id: id, stored\n"
    "                                      size, flags, compressed or stored; --kind keeps\n"
    "                                      the ids whose top byte is KK (hex, 00 to FF)\n"
    "  cat ARCHIVE ID                      the file's bytes, decompressed, to standard output\n"
    "  show ARCHIVE ID [--as KIND]         the parsed record as JSON. The reader follows the\n"
    "                                      id: in an archive with the region file 0x13000000\n"
    "                                      by kind byte (0x01 gfx, 0x02 setup, 0x12 scene),\n"
    "                                      otherwise by the low 16 bits (FFFF terrain, FFFE\n"
    "                                      info). KIND: region scene setup gfx terrain info;\n"
    "                                      with --as the record's own id must be of KIND\n"
    "  verify ARCHIVE [--json] [--threads N]\n"
    "                                      checks the container and parses every file of a\n"
    "                                      known kind; warnings, one line per problem, then a\n"
    "                                      summary; N threads, 1 to 1024 (default: one per\n"
    "                                      core)\n"
    "  help, --help, -h                    this text\n"
    "  --version                           the version\n"
    "\n"
    "An ID is a file id, hexadecimal, 1 to 8 digits with or without 0x: A9B4 is\n"
    "0x0000A9B4 (landblock A9B4's terrain is A9B4FFFF, its info A9B4FFFE). Ids and\n"
    "flags are printed in hexadecimal.\n"
    "Exit status: 0 success (verify: no problem found), 1 error report (verify: a\n"
    "problem found; info, ls, cat, show: also when the archive changed while it was\n"
    "read), 2 usage error.\n";

namespace {

// Prefixes every diagnostic and the --version line.
constexpr const char* kProgram = "quillmoor-dat";

// Everything after the command. A repeated option keeps its last value, and positional keeps the
// non-option arguments in their order.
struct Parsed {
  std::vector<std::string> positional;
  bool json = false;
  std::optional<std::string> kind;     // --kind
  std::optional<std::string> as;       // --as
  std::optional<std::string> threads;  // --threads
};

// One line: what is wrong and where the usage is.
int usage_error(std::FILE* err, const std::string& message) {
  // Always returns the usage exit status, which the usage text gives as 2.
  std::fprintf(err, "%s: %s (see %s --help)\n", kProgram, message.c_str(), kProgram);
  return common::kExitUsage;
}

// The names the command is checked against. help is listed so that a near miss of it gets a
// suggestion too.
constexpr std::array<const char*, 6> kCommands = {"info", "ls", "cat", "show", "verify", "help"};

// Edit distance (insertions, deletions, substitutions, swaps of neighbours).
std::size_t edit_distance(std::string_view a, std::string_view b) {
  // Table d[i][j] holds the distance between the first i characters of `a` and the first j of `b`,
  // with (|a|+1) x (|b|+1) cells.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // A swap of neighbours costs one edit. For "shwo" against "show", at i = j = 4, 'o' and 'w'
      // are crossed, so d[4][4] = d[2][2] + 1 = 0 + 1 = 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// "; did you mean 'show'?" for a near miss, else nothing.
std::string suggestion(std::string_view command) {
  const char* best = nullptr;
  // Only distances 0, 1 or 2 are accepted. The strict comparison keeps the first of equally near
  // commands in kCommands order.
  std::size_t best_distance = 3;  // at most two edits away
  for (const char* known : kCommands) {
    const std::size_t distance = edit_distance(command, known);
    // A distance as large as the name's length would replace all of it. "x" is 2 from "ls", so no
    // suggestion is made.
    if (distance < best_distance && distance < std::string_view(known).size()) {
      best = known;
      best_distance = distance;
    }
  }
  return best == nullptr ? std::string() : std::string("; did you mean '") + best + "'?";
}

// Writes the rendered error chain to `err` and returns the failure status, 1.
int report(std::FILE* err, const common::ErrorChain& error, const std::string& hint = {}) {
  std::fputs(dat::render_report_once(error, hint).c_str(), err);
  return common::kExitFailure;
}

common::Result<dat::DatDatabase, common::ErrorChain> open(const std::string& path) {
  auto db = dat::DatDatabase::open(path);
  // The path is shown through lossy_utf8 so that a path that is not valid UTF-8 can still be
  // printed.
  if (!db.ok()) return common::Err{db.error().to_chain().context("open " + common::lossy_utf8(path))};
  return std::move(db).value();
}

// For an id given with fewer than eight digits that is not in the archive:
// how file ids are written, with the landblock reading of a four-digit id.
std::string short_id_hint(const std::string& given, std::uint32_t id) {
  // Drops a 0x or 0X prefix so that only the digits typed are counted.
  const std::string_view digits = given.size() > 2 && given[0] == '0' && (given[1] == 'x' || given[1] == 'X')
                                      ? std::string_view(given).substr(2)
                                      : std::string_view(given);
  // Eight digits already name a full id, so this gives no hint and the caller falls back to
  // missing_file_hint.
  if (digits.size() >= 8) return {};
  if (digits.size() == 4) {
    // A four-digit id is read as a landblock number: the last four of the id's eight digits, e.g.
    // A9B4, are then shown as A9B4FFFF and A9B4FFFE.
    const std::string lb = common::hex8(id).substr(4);
    return "a file id has 8 hexadecimal digits: the terrain of landblock " + lb + " is " + lb + "FFFF, its info " + lb +
           "FFFE";
  }
  // Other short lengths are told which full id they were read as.
  return "a file id has 8 hexadecimal digits: " + std::string(digits) + " is " + common::hex_id(id);
}

// An archive a command reads, with its stamp when it was opened.
struct OpenArchive {
  std::string path;
  // Without a stamp, change_of never reports a change, so the command cannot notice a change to
  // the archive.
  std::optional<dat::FileStamp> stamp;  // none when it could not be taken
  dat::DatDatabase db;
};

common::Result<OpenArchive, common::ErrorChain> open_archive(const std::string& path, const Hooks& hooks) {
  auto stamp = dat::file_stamp(path);  // before opening: a change while it opens counts
  QM_ASSIGN_OR_RETURN(dat::DatDatabase db, open(path));
  // A failed stamp does not fail the command; it only turns off the change check.
  OpenArchive a{path, stamp.ok() ? std::optional<dat::FileStamp>(*stamp) : std::nullopt, std::move(db)};
  // Runs only after a successful open, and only when a test has set the hook.
  if (hooks.opened) hooks.opened();
  return a;
}

// How the archive changed since it was opened, if it did.
std::optional<std::string> change_of(const OpenArchive& a) {
  if (!a.stamp) return std::nullopt;
  return dat::change_since(*a.stamp, a.path);
}

// A command on an open archive failed: its report, with the archive's
// change as the hint when the archive changed (the likely cause).
int fail(std::FILE* err, const OpenArchive& a, const common::ErrorChain& error, std::string hint = {}) {
  // A change replaces any hint the caller gave, e.g. the short-id hint, since the change is the
  // likelier cause.
  if (const auto change = change_of(a)) {
    hint = common::lossy_utf8(a.path) + " changed while it was read (" + *change + ")";
  }
  return report(err, error, hint);
}

// A command on an open archive succeeded; what it printed may not describe
// the archive any more when the archive changed meanwhile.
int done(std::FILE* err, const OpenArchive& a) {
  // Output already written stays, but the exit status becomes 1 with the change as the report.
  if (const auto change = change_of(a)) {
    return report(err, common::ErrorChain(*change).context(common::lossy_utf8(a.path) + " changed while it was read"));
  }
  return common::kExitOk;
}

// A count of threads: decimal digits, 1 to 1024.
std::optional<unsigned> parse_thread_count(const std::string& text) {
  // At most four characters, so n stays below 10000 and cannot overflow. "0016" is accepted as 16,
  // but "00016" is refused.
  if (text.empty() || text.size() > 4) return std::nullopt;
  unsigned n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  // Zero and 1025 to 9999 are refused here.
  if (n < 1 || n > 1024) return std::nullopt;
  return n;
}

// The warnings, one line per problem, then the summary; exit 1 on any
// problem (warnings alone exit 0).
int print_verify(const dat::VerifyReport& report, const std::string& path, bool json, std::FILE* out) {
  // An unreadable container ends the report at once: no warnings, problems or summary follow, and
  // the exit status is 1.
  if (report.not_an_archive) {
    if (json) {
      std::fprintf(out, "%s\n",
                   Json::object().set("not_an_archive", Json::string(*report.not_an_archive)).dump().c_str());
    } else {
      std::fprintf(out, "not an archive: %s: %s\n", common::lossy_utf8(path).c_str(), report.not_an_archive->c_str());
    }
    return common::kExitFailure;
  }
  // Order of output: warnings, then problems, then the summary. With --json each line is one JSON
  // object.
  for (const auto& warning : report.warnings) {
    if (json) {
      std::fprintf(out, "%s\n", Json::object().set("warning", Json::string(warning)).dump().c_str());
    } else {
      std::fprintf(out, "warning: %s\n", warning.c_str());
    }
  }
  for (const auto& problem : report.problems) {
    if (json) {
      Json line = Json::object();
      // A problem with no file id gets a JSON null for "id".
      line.set("id", problem.file_id ? Json::hex(*problem.file_id) : Json());
      line.set("what", Json::string(problem.what));
      line.set("detail", Json::string(problem.detail));
      std::fprintf(out, "%s\n", line.dump().c_str());
    } else {
      std::fprintf(out, "%s\n", dat::problem_line(problem).c_str());
    }
  }
  Json files = Json::object();
  std::string by_kind;
  // Kinds with no files are left out of both the JSON "files" object and the text list.
  for (std::size_t k = 0; k < dat::kVerifyKinds; ++k) {
    if (report.files[k] == 0) continue;
    const char* name = dat::verify_kind_name(static_cast<dat::VerifyKind>(k));
    files.set(name, Json::number(report.files[k]));
    by_kind += (by_kind.empty() ? "" : ", ") + std::string(name) + " " + std::to_string(report.files[k]);
  }
  if (json) {
    std::fprintf(out, "%s\n",
                 Json::object()
                     .set("archive", Json::string(report.portal ? "portal" : "cell"))
                     .set("files", std::move(files))
                     .set("problems", Json::number(std::uint64_t{report.problems.size()}))
                     .dump()
                     .c_str());
  } else {
    // The parenthesis appears only when some kind has files, e.g. "cell archive, 12 files checked
    // (KIND 12); 1 problem". The plural s is dropped only for exactly one problem.
    std::fprintf(out, "%s archive, %llu files checked%s%s%s; %zu problem%s\n", report.portal ? "portal" : "cell",
                 static_cast<unsigned long long>(report.file_count()), by_kind.empty() ? "" : " (", by_kind.c_str(),
                 by_kind.empty() ? "" : ")", report.problems.size(), report.problems.size() == 1 ? "" : "s");
  }
  // Warnings alone never change the exit status.
  return report.problems.empty() ? common::kExitOk : common::kExitFailure;
}

void print_info_text(std::FILE* out, const Json& info) {
  for (const auto& [key, value] : info.members()) {
    // Each key, with its colon, is padded to 17 columns, so the values line up.
    std::fprintf(out, "%-17s %s\n", (key + ":").c_str(), value.text().c_str());
  }
}

}  // namespace

std::vector<dat::DatFileEntry> sorted_entries(const dat::DatDatabase& db, std::optional<std::uint8_t> kind) {
  std::vector<dat::DatFileEntry> out;
  out.reserve(db.file_count());
  for (const auto& [id, entry] : db.entries()) {
    // The top byte of the id is its kind; an absent `kind` keeps every entry.
    if (!kind || (id >> 24) == *kind) out.push_back(entry);
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  return out;
}

std::string ls_line(const dat::DatFileEntry& e) {
  // The fields need at most 43 characters: 10 for the id, 10 for the size (the largest 32-bit
  // value), 10 for the flags, 10 for "compressed" and three spaces.
  char buf[96];
  std::snprintf(buf, sizeof buf, "0x%08X %10u 0x%08X %s", e.id, e.size, e.bit_flags,
                (e.bit_flags & dat::kEntryCompressed) != 0 ? "compressed" : "stored");
  return buf;
}

Json ls_json(const dat::DatFileEntry& e) {
  // The same fields as ls_line, with "compressed" as a boolean from the same flag test.
  return Json::object()
      .set("id", Json::hex(e.id))
      .set("size", Json::number(e.size))
      .set("flags", Json::hex(e.bit_flags))
      .set("compressed", Json::boolean((e.bit_flags & dat::kEntryCompressed) != 0));
}

int run_dat_tool(const std::vector<std::string>& args, std::FILE* out, std::FILE* err, const Hooks& hooks) {
  // Help and version win over everything else, even an unknown command or a bad option; the first
  // of them in `args` decides.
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
  if (args.empty()) return usage_error(err, "missing COMMAND");
  const std::string& command = args[0];
  if (command == "help") {
    if (args.size() > 1) return usage_error(err, "help takes nothing");
    std::fputs(kUsage, out);
    return common::kExitOk;
  }
  // The command is checked before the options, so a misspelt command is reported even when the
  // options are also wrong.
  if (std::find(kCommands.begin(), kCommands.end(), command) == kCommands.end()) {
    return usage_error(err, "unknown command '" + command + "'" + suggestion(command));
  }
  Parsed p;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--json") {
      p.json = true;
    } else if (arg == "--kind" || arg == "--as" || arg == "--threads") {
      // The next argument is taken as the value as it is, so "--kind --json" makes "--json" the
      // kind.
      if (i + 1 >= args.size()) return usage_error(err, arg + " needs a value");
      (arg == "--kind" ? p.kind : arg == "--as" ? p.as : p.threads) = args[++i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage_error(err, "unknown option " + arg);
    } else {
      p.positional.push_back(arg);
    }
  }

  // Yields the exit status of a usage error to return, or nothing to go on. The count of
  // positional arguments must match exactly.
  const auto expect = [&](std::size_t count, const char* shape) -> std::optional<int> {
    if (p.positional.size() != count) {
      return usage_error(err, command + " takes " + shape);
    }
    return std::nullopt;
  };
  // Each flag says whether the command takes that option; --threads is allowed only for verify.
  const auto allow = [&](bool json, bool kind, bool as) -> std::optional<int> {
    if (p.json && !json) return usage_error(err, command + " does not take --json");
    if (p.kind && !kind) return usage_error(err, command + " does not take --kind");
    if (p.as && !as) return usage_error(err, command + " does not take --as");
    if (p.threads && command != "verify") return usage_error(err, command + " does not take --threads");
    return std::nullopt;
  };
  // Called only after expect(2) has made sure a second positional argument exists.
  const auto file_id = [&]() -> std::optional<std::uint32_t> { return common::parse_hex(p.positional[1]); };

  if (command == "info") {
    // Shape, then options, then the archive: a usage error never opens the file.
    if (auto e = expect(1, "ARCHIVE")) return *e;
    if (auto e = allow(true, false, false)) return *e;
    auto a = open_archive(p.positional[0], hooks);
    if (!a.ok()) return report(err, a.error());
    auto info = dat::archive_summary(a->db);
    // A failed summary goes through fail so that a change to the archive becomes the hint.
    if (!info.ok()) return fail(err, *a, info.error());
    if (p.json) {
      std::fprintf(out, "%s\n", info->pretty().c_str());
    } else {
      print_info_text(out, *info);
    }
    // A description, not a check: the mismatch is told, the exit status
    // stays 0 (verify counts it as a problem).
    if (a->db.header().file_size != a->db.file_length()) {
      std::fprintf(err, "%s: warning: the header's file_size (%u) is not the archive's length (%llu)\n", kProgram,
                   a->db.header().file_size, static_cast<unsigned long long>(a->db.file_length()));
    }
    return done(err, *a);
  }
  if (command == "ls") {
    if (auto e = expect(1, "ARCHIVE")) return *e;
    if (auto e = allow(true, true, false)) return *e;
    std::optional<std::uint8_t> kind;
    if (p.kind) {
      // The kind is checked before the archive is opened.
      const auto k = common::parse_hex(*p.kind, 0xFF);
      if (!k) return usage_error(err, "--kind takes a hexadecimal byte such as 0x01, not '" + *p.kind + "'");
      kind = static_cast<std::uint8_t>(*k);
    }
    auto a = open_archive(p.positional[0], hooks);
    if (!a.ok()) return report(err, a.error());
    // When no entry matches, nothing is printed and the exit status comes from done alone.
    for (const auto& entry : sorted_entries(a->db, kind)) {
      std::fprintf(out, "%s\n", p.json ? ls_json(entry).dump().c_str() : ls_line(entry).c_str());
    }
    return done(err, *a);
  }
  if (command == "cat" || command == "show") {
    if (auto e = expect(2, "ARCHIVE ID")) return *e;
    if (auto e = allow(false, false, command == "show")) return *e;
    const auto id = file_id();
    // The id and --as are both checked before the archive is opened.
    if (!id) return usage_error(err, "ID is a hexadecimal file id such as 0x13000000, not '" + p.positional[1] + "'");
    std::optional<dat::RecordKind> forced;
    if (p.as) {
      forced = dat::parse_record_kind(*p.as);
      if (!forced)
        return usage_error(err, "--as takes region, scene, setup, gfx, terrain or info, not '" + *p.as + "'");
    }
    auto a = open_archive(p.positional[0], hooks);
    if (!a.ok()) return report(err, a.error());
    const std::string fetch = "fetch file " + common::hex_id(*id);
    const std::string fetch_from = fetch + " from " + common::lossy_utf8(a->path);
    const dat::DatFileEntry* entry = a->db.find(*id);
    if (entry == nullptr) {
      std::string hint = short_id_hint(p.positional[1], *id);
      // The archive type chooses the hint when the id had eight digits.
      if (hint.empty()) hint = dat::missing_file_hint(*id, dat::is_portal_archive(a->db));
      return fail(err, *a, dat::DatError::not_found(*id).to_chain().context(fetch_from), hint);
    }
    if (command == "cat") {
      auto bytes = a->db.read_entry(*entry);
      if (!bytes.ok()) return fail(err, *a, bytes.error().to_chain().context(fetch_from));
      // An empty file writes nothing. A short write is reported directly, without the change
      // check.
      if (!bytes->empty() && std::fwrite(bytes->data(), 1, bytes->size(), out) != bytes->size()) {
        return report(err, common::ErrorChain("write to standard output failed"));
      }
      return done(err, *a);
    }
    // `forced` is empty unless --as was given.
    auto record = dat::read_record(a->db, *id, forced);
    if (!record.ok()) {
      // The file is there: a fetch that fails is a read of the archive.
      const common::ErrorChain& e = record.error();
      // Only an error whose headline is exactly the plain fetch text gets the headline that names
      // the archive path; its causes are kept. Any other error passes through unchanged.
      return fail(err, *a, e.headline() == fetch ? common::ErrorChain(fetch_from, e.causes()) : e);
    }
    std::fprintf(out, "%s\n", dat::to_json(*record).pretty().c_str());
    return done(err, *a);
  }
  if (command == "verify") {
    if (auto e = expect(1, "ARCHIVE")) return *e;
    if (auto e = allow(true, false, false)) return *e;
    // verify does not use open_archive: no stamp is taken and the opened hook is not called.
    dat::VerifyOptions options;
    if (p.threads) {
      const std::optional<unsigned> n = parse_thread_count(*p.threads);
      if (!n) return usage_error(err, "--threads takes a number from 1 to 1024, not '" + *p.threads + "'");
      options.threads = *n;
    }
    // The exit status is the one print_verify returns.
    return print_verify(dat::verify_archive(p.positional[0], options), p.positional[0], p.json, out);
  }
  return usage_error(err, "unknown command '" + command + "'");
}

}  // namespace quillmoor::dat_tool
