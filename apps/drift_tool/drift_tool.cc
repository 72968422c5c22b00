/*
 * Implements the quillmoor-drift command: it checks for help or version, parses the options, and
 * then either replays a math-library record through check_libm or compares two bakes. For a
 * comparison it runs load_bake on A and B, then compare_bakes, then optionally add_stages with a
 * second pair of digests. It prints the Comparison as text or as JSON lines, and can write an HTML
 * report and an SVG map. summary_text builds the one closing line that the text output, the HTML
 * report and the map all share. Exit status is 0 when nothing differs, 1 on drift or a differing
 * library result, and 2 on any usage or input error.
 */
#include "apps/drift_tool/drift_tool.h"

#include <cstring>

#include "apps/drift_tool/drift_map.h"
#include "apps/drift_tool/drift_report.h"
#include "quillmoor/common/atomic_file.h"
#include "quillmoor/common/exit_status.h"
#include "quillmoor/common/file_io.h"
#include "quillmoor/common/hex.h"
#include "quillmoor/common/json.h"
#include "quillmoor/compare/drift.h"
#include "quillmoor/compare/math_record.h"

namespace quillmoor::drift_tool {

using common::Json;
using compare::Comparison;
using compare::Distance;

// Printed in full for --help and -h, and appended after the error message when parse_options
// rejects the arguments.
const char* const kUsage =
    "usage: quillmoor-drift [--json] [--map FILE.svg] [--html FILE.html]\n"
    "                       [--stages DIGEST_A DIGEST_B] A B\n"
    "       quillmoor-drift --libm FILE\n"
    "\n"
    "Compares two bakes and tells how far they drifted apart, and why. A and B are each:\n"
    "  a directory of 0xXXXX.scenery.jsonl files (twinrun's run1/, quillmoor-bake --out),\n"
    "  a stream file (quillmoor-bake --stream, lines led by \"landblock\"),\n"
    "  a digest manifest (quillmoor-bake --digest), or\n"
    "  a trace (quillmoor-bake --trace), compared with another trace.\n"
    "Lines may have six decimals (twinrun's) or be exact (quillmoor-bake --exact).\n"
    "For each drifted landblock: both line counts, the first differing line (lines\n"
    "are counted from 1, in the text and in \"first_line\" of the JSON), each\n"
    "differing field with both values and, for floats, the distance in units in the\n"
    "last place of a 32-bit float (a lower bound where a side has six decimals);\n"
    "lines found on one side only or moved. With digests: the drifted landblocks,\n"
    "the first stage of each bake that computed something else, and the provenance\n"
    "lines side by side. With traces: the first step that differs, both values and\n"
    "their ulps, and whether the math library is where they part.\n"
    "  --json            JSON lines instead of text\n"
    "  --map FILE.svg    a grid of the landblocks coloured by how far they drifted\n"
    "  --html FILE.html  a report to look at: the map, the summary and the provenance, and\n"
    "                    per drifted landblock its lines, fields, ulps and first stage\n"
    "  --stages DIGEST_A DIGEST_B\n"
    "                    the digests of the same two bakes (quillmoor-bake --digest beside\n"
    "                    --stream or --out), when A and B hold lines: each drifted\n"
    "                    landblock's first differing stage and the provenance as well\n"
    "  --libm FILE       evaluates every call of a record (quillmoor-bake --libm-calls) with\n"
    "                    this machine's math library: exit 0 when every result is the\n"
    "                    recorded one, 1 when any differs\n"
    "  --help, -h        this text; --version: the version\n"
    "Exit status: 0 identical, 1 drift, 2 usage or input error (two inputs that hold\n"
    "no landblock included).\n";

namespace {

// Leads every summary line, the version line and the usage error message.
constexpr const char* kProgram = "quillmoor-drift";

// "libm 3, heights 1", in bake order.
std::string by_stage(const std::map<scenery_bake::Stage, std::uint64_t>& counts) {
  std::string s;
  for (const auto& [stage, n] : counts) {
    // The separator depends on whether anything has been written yet, so the first entry gets no
    // leading comma.
    s += (s.empty() ? "" : ", ") + std::string(scenery_bake::stage_name(stage)) + " " + std::to_string(n);
  }
  return s;
}

// "LB 0xA9B4, vertex 40, desc 0, step rotation"
std::string where(const scenery_bake::TraceLine& line) {
  // The landblock always appears, as four hex digits; vertex and desc are added only when the
  // trace line carries them, and the step always closes the text.
  std::string s = "LB " + common::hex_id(line.landblock, 4);
  if (line.vertex) s += ", vertex " + std::to_string(*line.vertex);
  if (line.desc) s += ", desc " + std::to_string(*line.desc);
  return s + ", step " + line.step;
}

// "cosf(0.5 [0x3F000000])" from a libm line of a trace.
std::string call_text(const scenery_bake::TraceLine& line) {
  // Reads the function name, the args array and the parallel args_bits array from the line's input
  // object. A missing name shows as "?", and a missing args array gives an empty argument list.
  std::string s = line.in.string_member("fn").value_or("?") + "(";
  const Json* args = line.in.find("args");
  const Json* bits = line.in.find("args_bits");
  for (std::size_t i = 0; args != nullptr && i < args->items().size(); ++i) {
    s += (i > 0 ? ", " : "") + args->items()[i].dump();
    // Each bit pattern is paired with the argument at the same index, and only when args_bits is
    // at least that long; extra bit entries are ignored.
    if (bits != nullptr && i < bits->items().size()) s += " [" + bits->items()[i].text() + "]";
  }
  return s + ")";
}

// The result value and its bit pattern from the line's output object, with "?" standing in for
// whichever is absent.
std::string result_text(const scenery_bake::TraceLine& line) {
  const Json* result = line.out.find("result");
  return (result != nullptr ? result->dump() : "?") + " [" + line.out.string_member("result_bits").value_or("?") + "]";
}

// Returns the single verdict line. Trace comparisons take the first branch; bake comparisons
// continue below with counts of landblocks and, when known, of lines.
std::string summary_text(const Comparison& c) {
  if (c.trace) {
    const compare::TraceComparison& t = *c.trace;
    if (!t.first) return std::string(kProgram) + ": same — traces of " + std::to_string(t.lines_a) + " lines identical";
    // The first difference may exist on one side only, when one trace ended first, so this takes
    // A's line if there is one and otherwise B's.
    const auto& line = t.first->a ? *t.first->a : *t.first->b;
    std::string s = std::string(kProgram) + ": DRIFT — the traces part at line " + std::to_string(line.number) +
                    " of " + std::to_string(std::max(t.lines_a, t.lines_b)) + ", step " + line.step;
    if (t.first->math_library) s += " (the math library's " + line.in.string_member("fn").value_or("?") + ")";
    return s;
  }
  // Every snprintf below writes into this fixed buffer, and anything past 255 characters is cut
  // off.
  char buf[256];
  if (c.drifted.empty()) {
    // lines_known is false when the comparison worked only from digests, so there is no line total
    // to report.
    if (c.lines_known) {
      std::snprintf(buf, sizeof buf, "%s: same — %llu LBs, %llu lines identical", kProgram,
                    static_cast<unsigned long long>(c.landblocks), static_cast<unsigned long long>(c.lines));
    } else {
      std::snprintf(buf, sizeof buf, "%s: same — %llu LBs identical", kProgram,
                    static_cast<unsigned long long>(c.landblocks));
    }
    return buf;
  }
  std::string s;
  std::snprintf(buf, sizeof buf, "%s: DRIFT — %zu of %llu LBs", kProgram, c.drifted.size(),
                static_cast<unsigned long long>(c.landblocks));
  s = buf;
  if (c.lines_known) {
    std::snprintf(buf, sizeof buf, ", %llu of %llu lines drifted, largest distance %s",
                  static_cast<unsigned long long>(c.drifted_lines), static_cast<unsigned long long>(c.lines),
                  c.largest ? describe(*c.largest).c_str() : "none (no placement kept its model and source)");
    s += buf;
  } else {
    // A digest comparison knows only which landblocks drifted, not which lines.
    s += " drifted (by digest: no line detail)";
  }
  // Added only when stages were determined, either from digest inputs or through --stages.
  if (!c.drifted_by_stage.empty()) s += "; first differing stage: " + by_stage(c.drifted_by_stage);
  return s;
}

// Prints only the first difference between two traces; when the traces are identical it prints
// nothing and leaves the verdict to summary_text.
void print_trace_text(const compare::TraceComparison& t, std::FILE* out) {
  if (t.first) {
    const compare::TraceDifference& d = *t.first;
    if (d.a && d.b) {
      std::fprintf(out, "first difference at line %zu of A and line %zu of B: %s\n", d.a->number, d.b->number,
                   where(*d.a).c_str());
      // B's position is printed separately only when it differs from A's in landblock, vertex,
      // desc or step; otherwise the A position on the line above covers both.
      if (d.a->landblock != d.b->landblock || d.a->vertex != d.b->vertex || d.a->desc != d.b->desc ||
          d.a->step != d.b->step) {
        std::fprintf(out, "  B is at %s\n", where(*d.b).c_str());
      }
      if (d.math_library) {
        std::fprintf(out, "  the math library: %s = %s in A, %s in B", call_text(*d.a).c_str(),
                     result_text(*d.a).c_str(), result_text(*d.b).c_str());
        // For a library call only the first field's distance is shown, beside the two results.
        if (!d.fields.empty() && d.fields[0].distance) {
          std::fprintf(out, " (%s)", describe(*d.fields[0].distance).c_str());
        }
        std::fputs("\n  the arguments are the same on both sides: the library gives another result\n", out);
      } else {
        for (const auto& f : d.fields) {
          std::fprintf(out, "  %s: %s vs %s", f.field.c_str(), f.a.c_str(), f.b.c_str());
          if (f.distance) std::fprintf(out, " (%s)", describe(*f.distance).c_str());
          std::fputc('\n', out);
        }
      }
    } else {
      // Only one side has a line here, so the side without one is the trace that ended first.
      const auto& line = d.a ? *d.a : *d.b;
      std::fprintf(out, "%s ends first; %s goes on at line %zu: %s\n", d.a ? "B" : "A", d.a ? "A" : "B", line.number,
                   where(line).c_str());
    }
  }
}

// Prints one block for each drifted landblock, then the provenance, then the same-output stage
// counts, and ends with the summary line. A trace comparison prints the trace text instead.
void print_text(const Comparison& c, std::FILE* out) {
  if (c.trace) {
    print_trace_text(*c.trace, out);
    std::fprintf(out, "%s\n", summary_text(c).c_str());
    return;
  }
  for (const auto& d : c.drifted) {
    std::fprintf(out, "LB %s: %llu vs %llu lines%s%s\n", common::hex_id(d.landblock, 4).c_str(),
                 static_cast<unsigned long long>(d.lines_a), static_cast<unsigned long long>(d.lines_b),
                 d.missing_a ? " (missing in A)" : "", d.missing_b ? " (missing in B)" : "");
    // The first-stage line appears only when stages are known. When stages are known but none
    // differs, only the lines differ.
    if (d.stages_known) {
      std::fprintf(out, "  first differing stage: %s\n",
                   d.first_stage ? scenery_bake::stage_name(*d.first_stage) : "none (only the lines differ)");
    }
    if (d.first_line) {
      // first_line is counted from 0 inside the comparison, and +1 turns it into the 1-based
      // number the usage text promises; the JSON output does the same.
      std::fprintf(out, "  line %zu:\n    A: %s\n    B: %s\n", *d.first_line + 1,
                   d.first_a.empty() ? "(none)" : d.first_a.c_str(), d.first_b.empty() ? "(none)" : d.first_b.c_str());
      for (const auto& f : d.fields) {
        std::fprintf(out, "    %s: %s vs %s", f.field.c_str(), f.a.c_str(), f.b.c_str());
        if (f.distance) std::fprintf(out, " (%s)", describe(*f.distance).c_str());
        std::fputc('\n', out);
      }
    }
    // The per-line counts exist only when both sides held lines; with digests they are skipped.
    if (c.lines_known) {
      std::fprintf(out, "  %llu lines differ; %llu with other numbers, %llu only in A, %llu only in B, %llu moved",
                   static_cast<unsigned long long>(d.drifted_lines), static_cast<unsigned long long>(d.renumbered),
                   static_cast<unsigned long long>(d.only_a_count), static_cast<unsigned long long>(d.only_b_count),
                   static_cast<unsigned long long>(d.moved));
      if (d.largest) std::fprintf(out, "; largest distance %s", describe(*d.largest).c_str());
      std::fputc('\n', out);
      // only_a and only_b hold just a sample of lines, while the counts are totals. For example,
      // 12 lines only in A with 5 kept prints those 5 and then "… and 7 more".
      const auto list = [&](const char* side, const std::vector<std::string>& lines, std::uint64_t count) {
        for (const auto& l : lines) std::fprintf(out, "    only in %s: %s\n", side, l.c_str());
        if (count > lines.size()) {
          std::fprintf(out, "    only in %s: … and %llu more\n", side,
                       static_cast<unsigned long long>(count - lines.size()));
        }
      };
      list("A", d.only_a, d.only_a_count);
      list("B", d.only_b, d.only_b_count);
    }
  }
  // Differing provenance is listed field by field. "The same" is printed only when both inputs
  // carried a digest, so silence means provenance was not compared.
  if (!c.provenance.empty()) {
    std::fprintf(out, "provenance differs:\n");
    for (const auto& f : c.provenance) std::fprintf(out, "  %s: %s vs %s\n", f.field.c_str(), f.a.c_str(), f.b.c_str());
  } else if (c.both_digests) {
    std::fprintf(out, "provenance: the same\n");
  }
  // Covers landblocks whose output matched even though some stage computed something else; the
  // total is the sum across all stages.
  if (!c.same_output_by_stage.empty()) {
    std::uint64_t n = 0;
    for (const auto& [stage, count] : c.same_output_by_stage) n += count;
    std::fprintf(out, "same output, other stages: %llu LBs (first differing stage: %s)\n",
                 static_cast<unsigned long long>(n), by_stage(c.same_output_by_stage).c_str());
  }
  std::fprintf(out, "%s\n", summary_text(c).c_str());
}

// Encodes a distance for JSON: null when there is none, the string "not comparable" for NaN, and
// otherwise ulps together with at_least, which marks a lower bound.
Json distance_json(const std::optional<Distance>& d) {
  if (!d) return Json();
  if (d->not_a_number) return Json::string("not comparable");
  return Json::object().set("ulps", Json::number(d->ulps)).set("at_least", Json::boolean(d->at_least));
}

// Each differing field with both values and their distance.
template <class FieldDiffs>
Json fields_json(const FieldDiffs& diffs) {
  // Instantiated for both the trace comparison's fields and each drifted landblock's fields; the
  // template needs only field, a, b and an optional distance on each element.
  Json fields = Json::array();
  for (const auto& f : diffs) {
    fields.push(Json::object()
                    .set("field", Json::string(f.field))
                    .set("a", Json::string(f.a))
                    .set("b", Json::string(f.b))
                    .set("distance", distance_json(f.distance)));
  }
  return fields;
}

Json trace_json(const compare::TraceComparison& t) {
  // A trace comparison yields exactly one JSON object, holding the verdict and both line counts.
  // The detail keys are added only when the traces differ.
  Json out = Json::object()
                 .set("verdict", Json::string(t.first ? "drift" : "same"))
                 .set("lines_a", Json::number(std::uint64_t{t.lines_a}))
                 .set("lines_b", Json::number(std::uint64_t{t.lines_b}));
  if (!t.first) return out;
  const compare::TraceDifference& d = *t.first;
  // A side that has ended is encoded as null, and an absent vertex or desc as null inside the
  // object.
  const auto side = [](const std::optional<scenery_bake::TraceLine>& line) {
    if (!line) return Json();
    return Json::object()
        .set("line", Json::number(std::uint64_t{line->number}))
        .set("landblock", Json::string(common::hex_id(line->landblock, 4)))
        .set("vertex", line->vertex ? Json::number(*line->vertex) : Json())
        .set("desc", line->desc ? Json::number(*line->desc) : Json())
        .set("step", Json::string(line->step))
        .set("text", Json::string(line->text));
  };
  return out.set("a", side(d.a))
      .set("b", side(d.b))
      .set("math_library", Json::boolean(d.math_library))
      .set("fields", fields_json(d.fields));
}

// Writes one JSON line for each drifted landblock and then one summary line, or a single line for
// traces. Each object is dumped on its own line, so the output reads as JSON lines.
void print_json(const Comparison& c, std::FILE* out) {
  if (c.trace) {
    std::fprintf(out, "%s\n", trace_json(*c.trace).dump().c_str());
    return;
  }
  for (const auto& d : c.drifted) {
    Json line = Json::object()
                    .set("landblock", Json::string(common::hex_id(d.landblock, 4)))
                    .set("lines_a", Json::number(d.lines_a))
                    .set("lines_b", Json::number(d.lines_b))
                    .set("missing_a", Json::boolean(d.missing_a))
                    .set("missing_b", Json::boolean(d.missing_b));
    if (d.stages_known) {
      line.set("first_stage", d.first_stage ? Json::string(scenery_bake::stage_name(*d.first_stage)) : Json());
    }
    if (c.lines_known) {
      // The same 1-based shift as the text output. A landblock with no differing line gets null
      // here, while a and b still appear, possibly as empty strings.
      line.set("first_line", d.first_line ? Json::number(std::uint64_t{*d.first_line + 1}) : Json())
          .set("a", Json::string(d.first_a))
          .set("b", Json::string(d.first_b))
          .set("fields", fields_json(d.fields))
          .set("drifted_lines", Json::number(d.drifted_lines))
          .set("other_numbers", Json::number(d.renumbered))
          .set("only_a", Json::number(d.only_a_count))
          .set("only_b", Json::number(d.only_b_count))
          .set("moved", Json::number(d.moved))
          .set("largest", distance_json(d.largest));
    }
    std::fprintf(out, "%s\n", line.dump().c_str());
  }
  // The verdict is derived only from whether any landblock drifted, the same test run_drift_tool
  // uses for the exit status.
  Json summary = Json::object()
                     .set("verdict", Json::string(c.drifted.empty() ? "same" : "drift"))
                     .set("landblocks", Json::number(c.landblocks))
                     .set("drifted_landblocks", Json::number(std::uint64_t{c.drifted.size()}));
  if (c.lines_known) {
    summary.set("lines", Json::number(c.lines))
        .set("drifted_lines", Json::number(c.drifted_lines))
        .set("largest", distance_json(c.largest));
  }
  // The provenance key is always present; an empty array means either that no field differed or
  // that there was no provenance to compare.
  Json provenance = Json::array();
  for (const auto& f : c.provenance) {
    provenance.push(
        Json::object().set("field", Json::string(f.field)).set("a", Json::string(f.a)).set("b", Json::string(f.b)));
  }
  summary.set("provenance", std::move(provenance));
  // Both stage maps are emitted together whenever stages are known, even when one or both of them
  // are empty.
  if (c.stages_known) {
    const auto counts = [](const std::map<scenery_bake::Stage, std::uint64_t>& by) {
      Json object = Json::object();
      for (const auto& [stage, n] : by) object.set(scenery_bake::stage_name(stage), Json::number(n));
      return object;
    };
    summary.set("drifted_by_stage", counts(c.drifted_by_stage))
        .set("same_output_by_stage", counts(c.same_output_by_stage));
  }
  std::fprintf(out, "%s\n", summary.dump().c_str());
}

// The bits of a recorded value as the trace writes them.
std::string bits_text(scenery_bake::MathFunction f, std::uint64_t bits) {
  // Single-precision functions keep only the low 32 bits. Double-precision ones print the high and
  // the low 32-bit halves back to back, giving one 16-digit hex number after "0x".
  if (!scenery_bake::math_is_double(f)) return common::hex_id(static_cast<std::uint32_t>(bits));
  return "0x" + common::hex8(static_cast<std::uint32_t>(bits >> 32)) + common::hex8(static_cast<std::uint32_t>(bits));
}

std::string value_text(scenery_bake::MathFunction f, std::uint64_t bits) {
  // Reinterprets the stored bits, with no conversion, as the function's own type, so a float
  // result is shown as a float and not widened first.
  if (scenery_bake::math_is_double(f)) return common::shortest_double(std::bit_cast<double>(bits));
  return common::shortest_float(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
}

std::string landblock_list(const std::vector<std::uint16_t>& ids) {
  // At most 16 ids are shown. For example, 20 ids print the first 16 and then " and 4 more".
  constexpr std::size_t kShown = 16;
  std::string s;
  for (std::size_t i = 0; i < ids.size() && i < kShown; ++i) s += (i > 0 ? ", " : "") + common::hex_id(ids[i], 4);
  if (ids.size() > kShown) s += " and " + std::to_string(ids.size() - kShown) + " more";
  return s;
}

// quillmoor-drift --libm FILE
int check_libm(const Options& o, std::FILE* out, std::FILE* err) {
  // Any failure to read or decode the record is an input error, so it exits with the usage status
  // (2) rather than the drift status.
  const auto fail = [&](const common::ErrorChain& e) {
    std::fputs(common::render_report(e).c_str(), err);
    return common::kExitUsage;
  };
  auto bytes = common::read_whole_file(*o.libm);
  if (!bytes.ok()) return fail(common::ErrorChain(bytes.error().message()).context("read " + *o.libm));
  auto calls = compare::read_math_record(*bytes);
  if (!calls.ok()) return fail(std::move(calls).error().context("read " + *o.libm));
  // Replays each recorded call here. The result groups calls and differences by function and keeps
  // a few examples along with the landblocks that the differing calls feed.
  const compare::MathCheck check = compare::check_math_record(*calls);
  using scenery_bake::MathFunction;
  if (o.json) {
    Json functions = Json::object();
    for (const auto& [f, n] : check.calls_by_function) {
      // A function with no differing call has no entry in differing_by_function, so it reports 0.
      const auto differing = check.differing_by_function.find(f);
      functions.set(
          scenery_bake::math_function_name(f),
          Json::object()
              .set("calls", Json::number(n))
              .set("differing", Json::number(differing == check.differing_by_function.end() ? std::uint64_t{0}
                                                                                            : differing->second)));
    }
    Json examples = Json::array();
    for (const auto& m : check.examples) {
      const MathFunction f = m.recorded.call.function;
      Json args = Json::array().push(Json::string(bits_text(f, m.recorded.call.arg0)));
      // A second argument is included only for two-argument functions; for the others arg1 is
      // ignored.
      if (scenery_bake::math_arity(f) == 2) args.push(Json::string(bits_text(f, m.recorded.call.arg1)));
      examples.push(Json::object()
                        .set("fn", Json::string(scenery_bake::math_function_name(f)))
                        .set("args_bits", std::move(args))
                        .set("recorded_bits", Json::string(bits_text(f, m.recorded.call.result)))
                        .set("here_bits", Json::string(bits_text(f, m.here)))
                        .set("landblock", Json::string(common::hex_id(m.recorded.landblock, 4))));
    }
    Json landblocks = Json::array();
    for (const auto lb : check.landblocks) landblocks.push(Json::string(common::hex_id(lb, 4)));
    std::fprintf(out, "%s\n",
                 Json::object()
                     .set("verdict", Json::string(check.same() ? "same" : "different"))
                     .set("calls", Json::number(check.calls))
                     .set("functions", std::move(functions))
                     .set("examples", std::move(examples))
                     .set("landblocks", std::move(landblocks))
                     .dump()
                     .c_str());
    // The JSON mode returns here with the same exit rule as the text mode: 0 when every result
    // matches, 1 otherwise.
    return check.same() ? common::kExitOk : common::kExitFailure;
  }
  std::string by_function;
  for (const auto& [f, n] : check.calls_by_function) {
    by_function +=
        (by_function.empty() ? "" : ", ") + std::string(scenery_bake::math_function_name(f)) + " " + std::to_string(n);
  }
  std::fprintf(out, "%s: %llu calls recorded (%s)\n", o.libm->c_str(), static_cast<unsigned long long>(check.calls),
               by_function.c_str());
  // Summed across the functions that had differences, for the closing DIFFERENT line.
  std::uint64_t differing = 0;
  for (const auto& [f, n] : check.differing_by_function) {
    differing += n;
    std::fprintf(out, "%s: %llu of %llu calls give another result here\n", scenery_bake::math_function_name(f),
                 static_cast<unsigned long long>(n), static_cast<unsigned long long>(check.calls_by_function.at(f)));
    // Examples are kept as one flat list, so each function's loop picks out only its own entries.
    for (const auto& m : check.examples) {
      if (m.recorded.call.function != f) continue;
      std::string args = value_text(f, m.recorded.call.arg0) + " [" + bits_text(f, m.recorded.call.arg0) + "]";
      if (scenery_bake::math_arity(f) == 2) {
        args += ", " + value_text(f, m.recorded.call.arg1) + " [" + bits_text(f, m.recorded.call.arg1) + "]";
      }
      // The distance is measured in units of the function's own precision, so a double result is
      // not rounded to float first.
      const std::uint64_t ulps =
          scenery_bake::math_is_double(f)
              ? compare::ulp_distance_double(std::bit_cast<double>(m.recorded.call.result),
                                             std::bit_cast<double>(m.here))
              : compare::ulp_distance(std::bit_cast<float>(static_cast<std::uint32_t>(m.recorded.call.result)),
                                      std::bit_cast<float>(static_cast<std::uint32_t>(m.here)));
      std::fprintf(out, "  %s(%s) = %s [%s] recorded, %s [%s] here (%llu ulp%s), first needed by LB %s\n",
                   scenery_bake::math_function_name(f), args.c_str(), value_text(f, m.recorded.call.result).c_str(),
                   bits_text(f, m.recorded.call.result).c_str(), value_text(f, m.here).c_str(),
                   bits_text(f, m.here).c_str(), static_cast<unsigned long long>(ulps), ulps == 1 ? "" : "s",
                   common::hex_id(m.recorded.landblock, 4).c_str());
    }
  }
  // Only the text mode reaches this point, so here the verdict line is printed and the status
  // chosen.
  if (check.same()) {
    std::fprintf(out, "%s: same — all %llu calls give the recorded results here\n", kProgram,
                 static_cast<unsigned long long>(check.calls));
    return common::kExitOk;
  }
  std::fprintf(out, "the differing calls feed %zu LBs: %s\n", check.landblocks.size(),
               landblock_list(check.landblocks).c_str());
  std::fprintf(out, "%s: DIFFERENT — %llu of %llu calls give another result here\n", kProgram,
               static_cast<unsigned long long>(differing), static_cast<unsigned long long>(check.calls));
  return common::kExitFailure;
}

}  // namespace

common::Result<Options, std::string> parse_options(const std::vector<std::string>& args) {
  Options o;
  std::vector<std::string> paths;
  // Arguments are read in order. Option values are consumed by advancing i, and everything that is
  // not an option is collected as an input path.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--json") {
      o.json = true;
    } else if (arg == "--map" || arg == "--html" || arg == "--libm") {
      // A flag given as the last argument has no value and is rejected before args[i + 1] is read.
      if (i + 1 >= args.size()) return common::Err{arg + " needs a value"};
      (arg == "--map" ? o.map : arg == "--html" ? o.html : o.libm) = args[++i];
    } else if (arg == "--stages") {
      // Requires two more arguments. For example, with 4 arguments and --stages at index 2, i + 2
      // = 4 is not below 4, so it is rejected.
      if (i + 2 >= args.size()) return common::Err{std::string("--stages needs two digests")};
      o.stages = std::pair{args[i + 1], args[i + 2]};
      i += 2;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return common::Err{"unknown option " + arg};
    } else {
      paths.push_back(arg);
    }
  }
  if (o.libm) {
    // --libm stands alone apart from --json: it rejects inputs and the map, HTML and stages
    // options.
    if (!paths.empty() || o.map || o.html || o.stages) {
      return common::Err{std::string("--libm takes a record and nothing else")};
    }
    return o;
  }
  // Exactly two paths are required; the first becomes A and the second B.
  if (paths.size() != 2) return common::Err{std::string("give two inputs, A and B")};
  o.a = paths[0];
  o.b = paths[1];
  return o;
}

int run_drift_tool(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  // Help and version are searched for across all arguments before any parsing, so either one wins
  // wherever it appears and even if the other arguments are invalid.
  for (const auto& arg : args) {
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, out);
      return common::kExitOk;
    }
    if (arg == "--version") {
      std::fprintf(out, "%s %s\n", kProgram, QUILLMOOR_VERSION);  // set by the build
      return common::kExitOk;
    }
  }
  auto options = parse_options(args);
  if (!options.ok()) {
    // A parse error prints the reason, a blank line and then the whole usage text.
    std::fprintf(err, "%s: %s\n\n%s", kProgram, options.error().c_str(), kUsage);
    return common::kExitUsage;
  }
  if (options->libm) return check_libm(*options, out, err);
  // Every later failure, loading, comparing or writing alike, ends with the usage status (2),
  // which is never confused with drift.
  const auto fail = [&](const common::ErrorChain& e) {
    std::fputs(common::render_report(e).c_str(), err);
    return common::kExitUsage;
  };
  auto a = compare::load_bake(options->a);
  if (!a.ok()) return fail(a.error());
  auto b = compare::load_bake(options->b);
  if (!b.ok()) return fail(b.error());
  auto c = compare::compare_bakes(*a, *b);
  if (!c.ok()) return fail(c.error());
  // An empty bake comparison counts as an input error and not as "same". Traces are exempt because
  // they have no landblocks to count.
  if (!c->trace && c->landblocks == 0) {
    return fail(common::ErrorChain("neither " + options->a + " nor " + options->b + " holds a landblock")
                    .context("nothing to compare"));
  }
  if (options->stages) {
    auto stages_a = compare::load_bake(options->stages->first);
    if (!stages_a.ok()) return fail(stages_a.error());
    auto stages_b = compare::load_bake(options->stages->second);
    if (!stages_b.ok()) return fail(stages_b.error());
    // add_stages fills in each drifted landblock's first stage and the provenance, using the two
    // digests alongside the already loaded line bakes A and B.
    auto added = compare::add_stages(*c, *a, *b, *stages_a, *stages_b);
    if (!added.ok()) return fail(added.error());
    // The digests are moved into A and B so that drift_report_html finds their provenance.
    // stages_a and stages_b are not used after this point.
    a->digest = std::move(stages_a->digest);  // the provenance, for the report
    b->digest = std::move(stages_b->digest);
  }
  // The text or JSON report is printed before any file is written, so a later write failure exits
  // with 2 after the report is already on out.
  if (options->json) {
    print_json(*c, out);
  } else {
    print_text(*c, out);
  }
  if (options->html) {
    // The HTML report is only for bakes; a trace comparison fails here after its text or JSON has
    // already been printed.
    if (c->trace) return fail(common::ErrorChain("--html shows bakes; two traces have their report in text or JSON"));
    // The file is written atomically with write_file_atomically.
    auto written = common::write_file_atomically(*options->html, drift_report_html(*c, *a, *b, summary_text(*c)));
    if (!written.ok()) return fail(written.error());
  }
  if (options->map) {
    // The map uses the per-landblock shades from the comparison and carries the same summary line
    // as the text output.
    auto written = common::write_file_atomically(*options->map, drift_map_svg(c->shades, summary_text(*c)));
    if (!written.ok()) return fail(written.error());
  }
  // Drift means a first differing trace line, or any drifted landblock; either one gives exit
  // status 1.
  const bool drift = c->trace ? c->trace->first.has_value() : !c->drifted.empty();
  return drift ? common::kExitFailure : common::kExitOk;
}

}  // namespace quillmoor::drift_tool
