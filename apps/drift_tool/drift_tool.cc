#include "apps/drift_tool/drift_tool.h"

#include <cstring>

#include "apps/drift_tool/drift_map.h"
#include "quillmoor/common/atomic_file.h"
#include "quillmoor/common/exit_status.h"
#include "quillmoor/common/hex.h"
#include "quillmoor/common/json.h"
#include "quillmoor/compare/drift.h"

namespace quillmoor::drift_tool {

using common::Json;
using compare::Comparison;
using compare::Distance;

const char* const kUsage =
    "usage: quillmoor-drift [--json] [--map FILE.svg] A B\n"
    "\n"
    "Compares two bakes and tells how far they drifted apart. A and B are each:\n"
    "  a directory of 0xXXXX.scenery.jsonl files (twinrun's run1/, quillmoor-bake --out),\n"
    "  a stream file (quillmoor-bake --stream, lines led by \"landblock\"), or\n"
    "  a digest manifest (quillmoor-bake --digest).\n"
    "Lines may have six decimals (twinrun's) or be exact (quillmoor-bake --exact).\n"
    "For each drifted landblock: both line counts, the first differing line, each\n"
    "differing field with both values and, for floats, the distance in units in the\n"
    "last place of a 32-bit float (a lower bound where a side has six decimals);\n"
    "lines found on one side only or moved. With a digest: the drifted landblocks\n"
    "and the provenance lines side by side.\n"
    "  --json            JSON lines instead of text\n"
    "  --map FILE.svg    a grid of the landblocks coloured by how far they drifted\n"
    "Exit status: 0 identical, 1 drift, 2 usage or input error.\n";

namespace {

constexpr const char* kProgram = "quillmoor-drift";

std::string summary_text(const Comparison& c) {
  char buf[256];
  if (c.drifted.empty()) {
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
    s += " drifted (by digest: no line detail)";
  }
  return s;
}

void print_text(const Comparison& c, std::FILE* out) {
  for (const auto& d : c.drifted) {
    std::fprintf(out, "LB %s: %llu vs %llu lines%s%s\n", common::hex_id(d.landblock, 4).c_str(),
                 static_cast<unsigned long long>(d.lines_a), static_cast<unsigned long long>(d.lines_b),
                 d.missing_a ? " (missing in A)" : "", d.missing_b ? " (missing in B)" : "");
    if (d.first_line) {
      std::fprintf(out, "  line %zu:\n    A: %s\n    B: %s\n", *d.first_line,
                   d.first_a.empty() ? "(none)" : d.first_a.c_str(), d.first_b.empty() ? "(none)" : d.first_b.c_str());
      for (const auto& f : d.fields) {
        std::fprintf(out, "    %s: %s vs %s", f.field.c_str(), f.a.c_str(), f.b.c_str());
        if (f.distance) std::fprintf(out, " (%s)", describe(*f.distance).c_str());
        std::fputc('\n', out);
      }
    }
    if (c.lines_known) {
      std::fprintf(out, "  %llu lines differ; %llu with other numbers, %llu only in A, %llu only in B, %llu moved",
                   static_cast<unsigned long long>(d.drifted_lines), static_cast<unsigned long long>(d.renumbered),
                   static_cast<unsigned long long>(d.only_a_count), static_cast<unsigned long long>(d.only_b_count),
                   static_cast<unsigned long long>(d.moved));
      if (d.largest) std::fprintf(out, "; largest distance %s", describe(*d.largest).c_str());
      std::fputc('\n', out);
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
  if (!c.provenance.empty()) {
    std::fprintf(out, "provenance differs:\n");
    for (const auto& f : c.provenance) std::fprintf(out, "  %s: %s vs %s\n", f.field.c_str(), f.a.c_str(), f.b.c_str());
  } else if (c.both_digests) {
    std::fprintf(out, "provenance: the same\n");
  }
  std::fprintf(out, "%s\n", summary_text(c).c_str());
}

Json distance_json(const std::optional<Distance>& d) {
  if (!d) return Json();
  if (d->not_a_number) return Json::string("not comparable");
  return Json::object().set("ulps", Json::number(d->ulps)).set("at_least", Json::boolean(d->at_least));
}

void print_json(const Comparison& c, std::FILE* out) {
  for (const auto& d : c.drifted) {
    Json line = Json::object()
                    .set("landblock", Json::string(common::hex_id(d.landblock, 4)))
                    .set("lines_a", Json::number(d.lines_a))
                    .set("lines_b", Json::number(d.lines_b))
                    .set("missing_a", Json::boolean(d.missing_a))
                    .set("missing_b", Json::boolean(d.missing_b));
    if (c.lines_known) {
      Json fields = Json::array();
      for (const auto& f : d.fields) {
        fields.push(Json::object()
                        .set("field", Json::string(f.field))
                        .set("a", Json::string(f.a))
                        .set("b", Json::string(f.b))
                        .set("distance", distance_json(f.distance)));
      }
      line.set("first_line", d.first_line ? Json::number(std::uint64_t{*d.first_line}) : Json())
          .set("a", Json::string(d.first_a))
          .set("b", Json::string(d.first_b))
          .set("fields", std::move(fields))
          .set("drifted_lines", Json::number(d.drifted_lines))
          .set("other_numbers", Json::number(d.renumbered))
          .set("only_a", Json::number(d.only_a_count))
          .set("only_b", Json::number(d.only_b_count))
          .set("moved", Json::number(d.moved))
          .set("largest", distance_json(d.largest));
    }
    std::fprintf(out, "%s\n", line.dump().c_str());
  }
  Json summary = Json::object()
                     .set("verdict", Json::string(c.drifted.empty() ? "same" : "drift"))
                     .set("landblocks", Json::number(c.landblocks))
                     .set("drifted_landblocks", Json::number(std::uint64_t{c.drifted.size()}));
  if (c.lines_known) {
    summary.set("lines", Json::number(c.lines))
        .set("drifted_lines", Json::number(c.drifted_lines))
        .set("largest", distance_json(c.largest));
  }
  Json provenance = Json::array();
  for (const auto& f : c.provenance) {
    provenance.push(
        Json::object().set("field", Json::string(f.field)).set("a", Json::string(f.a)).set("b", Json::string(f.b)));
  }
  summary.set("provenance", std::move(provenance));
  std::fprintf(out, "%s\n", summary.dump().c_str());
}

}  // namespace

common::Result<Options, std::string> parse_options(const std::vector<std::string>& args) {
  Options o;
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--json") {
      o.json = true;
    } else if (arg == "--map") {
      if (i + 1 >= args.size()) return common::Err{std::string("--map needs a value")};
      o.map = args[++i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      return common::Err{"unknown option " + arg};
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.size() != 2) return common::Err{std::string("give two inputs, A and B")};
  o.a = paths[0];
  o.b = paths[1];
  return o;
}

int run_drift_tool(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  for (const auto& arg : args) {
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, out);
      return common::kExitOk;
    }
  }
  auto options = parse_options(args);
  if (!options.ok()) {
    std::fprintf(err, "%s: %s\n\n%s", kProgram, options.error().c_str(), kUsage);
    return common::kExitUsage;
  }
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
  if (options->json) {
    print_json(*c, out);
  } else {
    print_text(*c, out);
  }
  if (options->map) {
    auto written = common::write_file_atomically(*options->map, drift_map_svg(c->shades, summary_text(*c)));
    if (!written.ok()) return fail(written.error());
  }
  return c->drifted.empty() ? common::kExitOk : common::kExitFailure;
}

}  // namespace quillmoor::drift_tool
