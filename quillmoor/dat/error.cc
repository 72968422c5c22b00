/*
 * Turns a DatError into a user message, a debug form and an error chain, renders reports that skip
 * causes already shown, and suggests hints for a missing file id. DatError holds a kind_ and a
 * variant payload_; each accessor reads the variant alternative that its kinds carry, so calling
 * one for another kind makes std::get throw. message and debug_string switch over every kind;
 * to_chain reuses message as the headline.
 */
#include "quillmoor/dat/error.h"

#include "quillmoor/common/hex.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "quillmoor/common/text_encoding.h"

namespace quillmoor::dat {

namespace {

// Escapes only double quote and backslash; newlines and other bytes pass through, so a"b becomes
// "a\"b".
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

// PathError nests its IoError inside PathFailure, so both Io and PathError read their IO error
// through here.
const common::IoError& DatError::io_error() const {
  if (kind_ == Kind::PathError) return std::get<PathFailure>(payload_).source;
  return std::get<common::IoError>(payload_);
}
const BinError& DatError::bin_error() const { return std::get<BinError>(payload_); }
std::uint32_t DatError::number() const { return std::get<std::uint32_t>(payload_); }
const std::string& DatError::text() const { return std::get<std::string>(payload_); }
const std::filesystem::path& DatError::path() const { return std::get<PathFailure>(payload_).path; }

std::string DatError::message() const {
  switch (kind_) {
    case Kind::Io: return "IO error: " + io_error().message();
    case Kind::BinRead: return "Binary read error: " + bin_error().message();
    // message shows ids through hex8, while debug_string prints the same number in decimal.
    case Kind::NotFound: return "File ID " + common::hex8(number()) + " not found in provider";
    case Kind::DuplicateId: return "Duplicate File ID " + common::hex8(number()) + " detected";
    case Kind::DuplicateNamespacedId: {
      const auto& n = std::get<Namespaced>(payload_);
      return "Duplicate namespaced file " + n.name_space + ":" + common::hex8(n.file_id) + " detected";
    }
    case Kind::InvalidMagic: return "Invalid magic for format: " + text();
    case Kind::UnsupportedVersion: return "Unsupported version: " + std::to_string(number());
    case Kind::InvalidNamespace: return "Invalid namespace: " + text();
    case Kind::Corruption: return "Corruption detected: " + text();
    case Kind::DecompressionFailed: return "Failed to recover compressed file " + common::hex8(number());
    case Kind::PathError:
      return "Failed to open file at " + common::lossy_utf8(path().native()) + ": " + io_error().message();
    case Kind::Other: return "Other error: " + text();
  }
  // Reached only when kind_ holds no listed enumerator; the result is an empty message.
  return {};
}

std::string DatError::debug_string() const {
  switch (kind_) {
    case Kind::Io: return "Io(" + quoted(io_error().message()) + ")";
    case Kind::BinRead: return "BinRead(" + quoted(bin_error().message()) + ")";
    case Kind::NotFound: return "NotFound(" + std::to_string(number()) + ")";
    case Kind::DuplicateId: return "DuplicateId(" + std::to_string(number()) + ")";
    case Kind::DuplicateNamespacedId: {
      const auto& n = std::get<Namespaced>(payload_);
      return "DuplicateNamespacedId { namespace: " + quoted(n.name_space) + ", file_id: " + std::to_string(n.file_id) +
             " }";
    }
    case Kind::InvalidMagic: return "InvalidMagic(" + quoted(text()) + ")";
    case Kind::UnsupportedVersion: return "UnsupportedVersion(" + std::to_string(number()) + ")";
    case Kind::InvalidNamespace: return "InvalidNamespace(" + quoted(text()) + ")";
    case Kind::Corruption: return "Corruption(" + quoted(text()) + ")";
    case Kind::DecompressionFailed: return "DecompressionFailed(" + std::to_string(number()) + ")";
    case Kind::PathError:
      return "PathError { path: " + quoted(common::lossy_utf8(path().native())) +
             ", source: " + quoted(io_error().message()) + " }";
    case Kind::Other: return "Other(" + quoted(text()) + ")";
  }
  return {};
}

// Only Io, PathError and BinRead add causes: the IO message, or the binary error's message
// followed by its own causes. Every other kind gives a chain holding just the headline.
common::ErrorChain DatError::to_chain() const {
  std::vector<std::string> causes;
  switch (kind_) {
    case Kind::Io:
    case Kind::PathError: causes.push_back(io_error().message()); break;
    case Kind::BinRead: {
      const BinError& inner = bin_error();
      causes.push_back(inner.message());
      for (auto& c : inner.causes()) causes.push_back(std::move(c));
      break;
    }
    default: break;
  }
  return common::ErrorChain(message(), std::move(causes));
}

namespace {

// Splits on '\n' and keeps empty pieces: "a\n" gives "a" and "", and "" gives a single empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return lines;
    start = end + 1;
  }
}

// Whether `line` was printed: it is one of `printed`, or ends one after ": ".
bool already_printed(std::string_view line, const std::vector<std::string_view>& printed) {
  // A line counts as printed when it is the tail after ": " of a printed line: "end of input"
  // matches "Binary read error: end of input".
  for (const std::string_view p : printed) {
    if (p == line) return true;
    if (p.size() >= line.size() + 2 && p.substr(p.size() - line.size()) == line &&
        p.substr(p.size() - line.size() - 2, 2) == ": ") {
      return true;
    }
  }
  return false;
}

}  // namespace

// A cause is dropped only if every one of its lines was already printed, whether in the headline
// or in a kept cause. Lines of kept causes join `printed`, so a later repeat is dropped as well.
// For example, a headline "Binary read error: X" followed by a cause "X" renders the headline
// alone.
std::string render_report_once(const common::ErrorChain& error, const std::string& hint) {
  std::vector<std::string_view> printed = lines_of(error.headline());
  std::vector<std::string> kept;
  for (const std::string& cause : error.causes()) {
    const std::vector<std::string_view> lines = lines_of(cause);
    bool repeated = true;
    for (const std::string_view line : lines) repeated = repeated && already_printed(line, printed);
    if (repeated) continue;
    printed.insert(printed.end(), lines.begin(), lines.end());
    kept.push_back(cause);
  }
  std::string report = common::render_report(common::ErrorChain(error.headline(), std::move(kept)));
  // An empty hint adds nothing; otherwise the hint follows on its own line, ending in a newline.
  if (!hint.empty()) report += "\nHint: " + hint + "\n";
  return report;
}

std::string missing_file_hint(std::uint32_t id, bool archive_holds_region) {
  constexpr std::uint32_t kRegion = 0x13000000;  // dat/region.h's kRegionFileId
  // Asking for the region id in an archive without it suggests the wrong archive was opened.
  if (id == kRegion && !archive_holds_region) {
    return "this archive holds no region file: is it the cell archive? the portal archive holds 0x13000000";
  }
  // Ids whose low 16 bits are 0xFFFF or 0xFFFE, in an archive holding the region file, get a hint
  // naming the first four characters of hex8(id): 0xA9B4FFFF gives "terrain", 0xA9B4FFFE gives
  // "info".
  const std::uint32_t low = id & 0xFFFF;
  if ((low == 0xFFFF || low == 0xFFFE) && archive_holds_region) {
    return std::string("this archive holds the region file: it is a portal archive; the ") +
           (low == 0xFFFF ? "terrain" : "info") + " of landblock " + common::hex8(id).substr(0, 4) +
           " would be in the cell archive";
  }
  // An empty string means no hint applies.
  return {};
}

}  // namespace quillmoor::dat
