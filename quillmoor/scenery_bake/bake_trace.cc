/*
 * RecordingProbe receives the bake's events (terrain, footprints, heights, scenes, candidates,
 * road, height, rotation, scale, overlap and math-library calls). It hands each event to `digests`
 * when set and adds most math calls to `math_calls`. When `trace` is set, it also appends one JSON
 * line per event through `line`. `current_` and `vertex_` are shared between the event methods so
 * that a libm line is tagged with the vertex and candidate in progress. `trace_steps` lists each
 * step's input and output fields with their numeric types, and `trace_field_type` looks them up.
 * `read_trace` parses trace text back into `TraceLine` records.
 */
#include "quillmoor/scenery_bake/bake_trace.h"

#include "quillmoor/common/hex.h"
#include "quillmoor/common/text_lines.h"
#include "quillmoor/dat/landblock.h"

namespace quillmoor::scenery_bake {

using common::Json;

namespace {

// Short aliases that keep the step table below readable.
constexpr TraceType F32 = TraceType::kF32;
constexpr TraceType F64 = TraceType::kF64;
constexpr TraceType INT = TraceType::kInteger;
constexpr TraceType OTHER = TraceType::kOther;

Json f32(float v) { return Json::number(v); }
Json f64(double v) { return Json::number(v); }
Json u(std::uint64_t v) { return Json::number(v); }
// Object ids are written through `Json::hex`, while counts and indices stay plain numbers through
// `u`.
Json id(std::uint32_t v) { return Json::hex(v); }
// Four-element array in the order min_x, min_y, max_x, max_y, shared by the footprint and overlap
// lines.
Json box(const FootprintRect& r) {
  return Json::array().push(f32(r.min_x)).push(f32(r.min_y)).push(f32(r.max_x)).push(f32(r.max_y));
}
// An empty optional becomes a default-constructed Json; a present value is written as a number.
Json opt(std::optional<std::uint32_t> v) { return v ? u(*v) : Json(); }

// The "?" return covers values outside the three listed enumerators.
const char* terrain_outcome_name(TerrainOutcome outcome) {
  switch (outcome) {
    case TerrainOutcome::kPresent: return "present";
    case TerrainOutcome::kMissing: return "missing";
    case TerrainOutcome::kUnreadable: return "unreadable";
  }
  return "?";
}

}  // namespace

// Each entry is a step name, its input fields and its output fields, each field with a type. The
// vector is a function-local static, built on the first call and returned by reference after that.
const std::vector<TraceStep>& trace_steps() {
  static const std::vector<TraceStep> steps = {
      {"terrain", {}, {{"outcome", OTHER}, {"words", INT}, {"height_codes", INT}, {"buildings", OTHER}}},
      {"footprint", {{"building", INT}, {"model", OTHER}}, {{"box", F32}}},
      {"heights", {}, {{"heights", F32}}},
      {"scene",
       {{"word", INT}, {"hs", INT}, {"hb", INT}, {"nf", F64}, {"m", INT}, {"nq", F64}, {"pick", F64}},
       {{"outcome", OTHER}, {"scene", OTHER}}},
      {"candidate",
       {{"obj_id", OTHER},
        {"frequency", F32},
        {"origin_x", F32},
        {"origin_y", F32},
        {"displace_x", F32},
        {"displace_y", F32},
        {"noise_x", F64},
        {"noise_y", F64}},
       {{"x", F32},
        {"y", F32},
        {"turned_x", F32},
        {"turned_y", F32},
        {"px", F32},
        {"py", F32},
        {"on_landblock", OTHER}}},
      {"road", {}, {{"road", OTHER}}},
      {"height", {{"min_slope", F32}, {"max_slope", F32}}, {{"slope", F32}, {"slope_passed", OTHER}, {"z", F32}}},
      {"rotation", {{"max_rotation", F32}, {"noise", F64}}, {{"a", F32}, {"qw", F32}, {"qz", F32}}},
      {"scale", {{"min_scale", F32}, {"max_scale", F32}, {"noise", F64}}, {{"scale", F32}}},
      {"overlap", {{"obj_id", OTHER}, {"points", INT}}, {{"box", F32}, {"decision", OTHER}, {"index", INT}}},
      {"libm", {{"fn", OTHER}, {"args", F32}, {"args_bits", OTHER}}, {{"result", F32}, {"result_bits", OTHER}}},
  };
  return steps;
}

// The libm args and result are listed as F32 in the table, so double-precision functions are
// caught before the lookup. For example, ("libm", "args", a double function) gives F64, while
// ("libm", "args", no function) gives F32. The lookup searches the input fields, then the output
// fields, and the first match wins. An unknown step or key gives OTHER.
TraceType trace_field_type(std::string_view step, std::string_view key, std::optional<MathFunction> function) {
  if (step == "libm" && function && math_is_double(*function) && (key == "args" || key == "result")) return F64;
  for (const TraceStep& s : trace_steps()) {
    if (step != s.name) continue;
    for (const auto* side : {&s.in, &s.out}) {
      for (const TraceField& f : *side) {
        if (key == f.name) return f.type;
      }
    }
  }
  return OTHER;
}

// Each event passes itself on to the digests and the math calls, then,
// only when a trace is written, builds its line: a bake that records the
// math library's calls for a whole world builds no JSON.
void RecordingProbe::line(const char* step, std::optional<std::uint32_t> vertex, std::optional<std::uint32_t> desc,
                          Json in, Json out) {
  // Every event method ends up here, and with no trace no JSON object is built. `read_trace` later
  // requires the landblock string to be exactly six characters.
  if (trace == nullptr) return;
  *trace += Json::object()
                .set("landblock", Json::string(common::hex_id(landblock, 4)))
                .set("vertex", opt(vertex))
                .set("desc", opt(desc))
                .set("step", Json::string(step))
                .set("in", std::move(in))
                .set("out", std::move(out))
                .dump();
  *trace += '\n';
}

void RecordingProbe::terrain(TerrainOutcome outcome, std::span<const std::uint8_t> terrain_bytes,
                             std::span<const std::uint8_t> info_bytes) {
  // A new landblock clears both the candidate and the vertex. Libm calls made during terrain work
  // are then untagged rather than tied to the previous landblock's last vertex.
  current_.reset();
  vertex_.reset();
  if (digests != nullptr) digests->terrain(outcome, terrain_bytes, info_bytes);
  if (trace == nullptr) return;
  Json out = Json::object().set("outcome", Json::string(terrain_outcome_name(outcome)));
  // The words and height_codes fields appear only when the terrain bytes unpack, so a missing or
  // unreadable block carries just its outcome.
  if (auto parsed = dat::CellLandblock::unpack(terrain_bytes); parsed.ok()) {
    Json words = Json::array(), codes = Json::array();
    for (const auto w : parsed->terrain) words.push(u(w));
    for (const auto c : parsed->height) codes.push(u(c));
    out.set("words", std::move(words)).set("height_codes", std::move(codes));
  }
  // The info bytes are unpacked before the emptiness test runs. Buildings are written only when
  // the bytes are non-empty and unpack cleanly.
  if (auto info = dat::LandblockInfo::unpack(info_bytes); !info_bytes.empty() && info.ok()) {
    Json buildings = Json::array();
    for (const auto& b : info->buildings) {
      buildings.push(
          Json::object()
              .set("model", id(b.model_id))
              .set("origin",
                   Json::array().push(f32(b.frame.origin.x)).push(f32(b.frame.origin.y)).push(f32(b.frame.origin.z)))
              .set("orientation", Json::array()
                                      .push(f32(b.frame.orientation.w))
                                      .push(f32(b.frame.orientation.x))
                                      .push(f32(b.frame.orientation.y))
                                      .push(f32(b.frame.orientation.z))));
    }
    out.set("buildings", std::move(buildings));
  }
  // Terrain lines are per landblock, so vertex and desc are left empty.
  line("terrain", std::nullopt, std::nullopt, Json::object(), std::move(out));
}

void RecordingProbe::footprint(std::size_t index, std::uint32_t model, const FootprintRect& rect) {
  if (digests != nullptr) digests->footprint(index, model, rect);
  if (trace == nullptr) return;
  line("footprint", std::nullopt, std::nullopt, Json::object().set("building", u(index)).set("model", id(model)),
       Json::object().set("box", box(rect)));
}

void RecordingProbe::heights(const std::array<float, 81>& grid) {
  if (digests != nullptr) digests->heights(grid);
  if (trace == nullptr) return;
  Json values = Json::array();
  // All 81 grid values are written in array order.
  for (const float h : grid) values.push(f32(h));
  line("heights", std::nullopt, std::nullopt, Json::object(), Json::object().set("heights", std::move(values)));
}

void RecordingProbe::scene(const SceneEvent& e) {
  // A scene starts a new vertex and clears the candidate. Libm calls made before the first
  // candidate are then tagged with the vertex only.
  current_.reset();
  vertex_ = e.vertex;
  if (digests != nullptr) digests->scene(e);
  if (trace == nullptr) return;
  Json in = Json::object().set("word", u(e.word));
  // The noise-derived inputs and the scene id are written only when `e.noise` is non-null.
  // Otherwise the line holds just the word and the outcome.
  if (e.noise != nullptr) {
    in.set("hs", u(e.noise->hs))
        .set("hb", u(e.noise->hb))
        .set("nf", f64(e.noise->nf))
        .set("m", u(e.noise->m))
        .set("nq", f64(e.noise->nq))
        .set("pick", f64(e.pick));
  }
  Json out = Json::object().set("outcome", Json::string(scene_outcome_name(e.outcome)));
  if (e.noise != nullptr) out.set("scene", id(e.scene_id));
  line("scene", e.vertex, std::nullopt, std::move(in), std::move(out));
}

void RecordingProbe::candidate(const CandidateEvent& e) {
  // Libm calls from here until the overlap event carry this candidate's vertex and desc.
  current_ = e.id;
  if (digests != nullptr) digests->candidate(e);
  if (trace == nullptr) return;
  // `e.desc` is dereferenced unchecked, so candidate events must carry a descriptor.
  const dat::ObjectDesc& d = *e.desc;
  line("candidate", e.id.vertex, e.id.desc,
       Json::object()
           .set("obj_id", id(d.obj_id))
           .set("frequency", f32(d.frequency))
           .set("origin_x", f32(d.frame.origin.x))
           .set("origin_y", f32(d.frame.origin.y))
           .set("displace_x", f32(d.displace_x))
           .set("displace_y", f32(d.displace_y))
           .set("noise_x", f64(e.noise_x))
           .set("noise_y", f64(e.noise_y)),
       Json::object()
           .set("x", f32(e.x))
           .set("y", f32(e.y))
           .set("turned_x", f32(e.turned_x))
           .set("turned_y", f32(e.turned_y))
           .set("px", f32(e.px))
           .set("py", f32(e.py))
           .set("on_landblock", Json::boolean(e.on_landblock)));
}

void RecordingProbe::road(CandidateId cid, bool is_road) {
  if (digests != nullptr) digests->road(cid, is_road);
  if (trace == nullptr) return;
  line("road", cid.vertex, cid.desc, Json::object(), Json::object().set("road", Json::boolean(is_road)));
}

void RecordingProbe::height(const HeightEvent& e) {
  if (digests != nullptr) digests->height(e);
  if (trace == nullptr) return;
  Json out = Json::object();
  // Slope fields appear only in slope mode, and z only when the slope test passed. If slope_mode
  // is true and slope_passed is false, out holds slope and a false slope_passed but no z.
  if (e.slope_mode) out.set("slope", f32(e.slope)).set("slope_passed", Json::boolean(e.slope_passed));
  if (e.slope_passed) out.set("z", f32(e.z));
  line("height", e.id.vertex, e.id.desc, Json::object(), std::move(out));
}

void RecordingProbe::rotation(const RotationEvent& e) {
  if (digests != nullptr) digests->rotation(e);
  if (trace == nullptr) return;
  line("rotation", e.id.vertex, e.id.desc,
       Json::object().set("max_rotation", f32(e.max_rotation)).set("noise", f64(e.noise)),
       Json::object().set("a", f32(e.a)).set("qw", f32(e.qw)).set("qz", f32(e.qz)));
}

void RecordingProbe::scale(const ScaleEvent& e) {
  if (digests != nullptr) digests->scale(e);
  if (trace == nullptr) return;
  line("scale", e.id.vertex, e.id.desc,
       Json::object().set("min_scale", f32(e.min_scale)).set("max_scale", f32(e.max_scale)).set("noise", f64(e.noise)),
       Json::object().set("scale", f32(e.scale)));
}

void RecordingProbe::overlap(const OverlapEvent& e) {
  if (digests != nullptr) digests->overlap(e);
  // Overlap is the last event of a candidate, so `current_` is cleared on both paths. Without
  // this, later libm calls would be tagged with a finished candidate.
  if (trace == nullptr) {
    current_.reset();
    return;
  }
  Json out = Json::object();
  // A kNoMesh decision has no box. An index is written only for kFootprint and kEarlier.
  if (e.decision != OverlapDecision::kNoMesh) out.set("box", box(e.box));
  out.set("decision", Json::string(overlap_decision_name(e.decision)));
  if (e.decision == OverlapDecision::kFootprint || e.decision == OverlapDecision::kEarlier)
    out.set("index", u(e.index));
  line("overlap", e.id.vertex, e.id.desc, Json::object().set("obj_id", id(e.obj_id)).set("points", u(e.points)),
       std::move(out));
  current_.reset();
}

void RecordingProbe::call(const MathCall& c) {
  // floorf and sqrtf calls are left out of `math_calls` but are still written to the trace.
  const bool exact = c.function == MathFunction::kFloorf || c.function == MathFunction::kSqrtf;
  if (math_calls != nullptr && !exact) math_calls->push_back(c);
  if (trace == nullptr) return;
  const bool wide = math_is_double(c.function);
  // Arguments and results are stored as raw bits. Double functions use all 64 bits; float
  // functions use the low 32 bits as a float.
  const auto value = [&](std::uint64_t bits) {
    return wide ? f64(std::bit_cast<double>(bits)) : f32(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
  };
  const auto bits = [&](std::uint64_t b) {
    // Wide values are written as "0x" followed by the high 32 bits, then the low 32 bits.
    if (!wide) return Json::string(common::hex_id(static_cast<std::uint32_t>(b)));
    return Json::string("0x" + common::hex8(static_cast<std::uint32_t>(b >> 32)) +
                        common::hex8(static_cast<std::uint32_t>(b)));
  };
  Json args = Json::array().push(value(c.arg0));
  Json args_bits = Json::array().push(bits(c.arg0));
  // The second argument is written only for two-argument functions. One-argument calls store 0 in
  // arg1, which is never shown.
  if (math_arity(c.function) == 2) {
    args.push(value(c.arg1));
    args_bits.push(bits(c.arg1));
  }
  // Tagging follows the probe state. Inside a candidate the line gets vertex and desc. After a
  // scene, or after an overlap before the next scene, it gets the vertex only. After terrain it
  // gets neither.
  const std::optional<std::uint32_t> vertex = current_ ? std::optional(current_->vertex) : vertex_;
  const std::optional<std::uint32_t> desc = current_ ? std::optional(current_->desc) : std::nullopt;
  line("libm", vertex, desc,
       Json::object()
           .set("fn", Json::string(math_function_name(c.function)))
           .set("args", std::move(args))
           .set("args_bits", std::move(args_bits)),
       Json::object().set("result", value(c.result)).set("result_bits", bits(c.result)));
}

// One-argument float form: arg1 is 0, and the result goes in the third slot.
void RecordingProbe::math(MathFunction f, float x, float r) {
  if (digests != nullptr) digests->math(f, x, r);
  call(MathCall{f, float_bits(x), 0, float_bits(r)});
}

// Two-argument float form: `y` is stored as the first argument and `x` as the second.
void RecordingProbe::math(MathFunction f, float y, float x, float r) {
  if (digests != nullptr) digests->math(f, y, x, r);
  call(MathCall{f, float_bits(y), float_bits(x), float_bits(r)});
}

// Double form: all three values are kept as full 64-bit patterns.
void RecordingProbe::math(MathFunction f, double x, double y, double r) {
  if (digests != nullptr) digests->math(f, x, y, r);
  call(MathCall{f, double_bits(x), double_bits(y), double_bits(r)});
}

bool is_trace_line(std::string_view line) {
  // This is a looser check than `read_trace`: any JSON object with "step" and "in" members passes,
  // whether or not it has landblock or out.
  const auto object = Json::parse(line);
  return object.ok() && object->is_object() && object->find("step") != nullptr && object->find("in") != nullptr;
}

common::Result<std::vector<TraceLine>, common::ErrorChain> read_trace(std::string_view text) {
  std::vector<TraceLine> lines;
  std::optional<common::ErrorChain> failure;
  common::for_each_line(text, [&](std::string_view raw, std::size_t number) {
    // Blank lines are skipped, but the line numbers used in error messages still count them.
    if (raw.empty()) return true;
    // Stores an error naming the offending line in `failure` and returns false from the callback.
    // After the walk, a stored failure turns the whole result into an error.
    const auto bad = [&] {
      failure = common::ErrorChain("not a trace line at line " + std::to_string(number));
      return false;
    };
    auto object = Json::parse(raw);
    if (!object.ok() || !object->is_object()) return bad();
    TraceLine line;
    line.number = number;
    line.text = std::string(raw);
    const auto landblock = object->string_member("landblock");
    const auto step = object->string_member("step");
    const Json* in = object->find("in");
    const Json* out = object->find("out");
    if (!landblock || !step || in == nullptr || out == nullptr || !in->is_object() || !out->is_object()) {
      return bad();
    }
    // The landblock must parse as hex no larger than 0xFFFF and be exactly six characters long.
    const auto lb = common::parse_hex(*landblock, 0xFFFF);
    if (!lb || landblock->size() != 6) return bad();
    line.landblock = static_cast<std::uint16_t>(*lb);
    line.step = *step;
    // The vertex and desc members are optional. A missing or null member leaves the field unset;
    // any other value must be an unsigned number that fits in 32 bits.
    for (const auto& [key, target] : {std::pair{"vertex", &line.vertex}, std::pair{"desc", &line.desc}}) {
      const Json* v = object->find(key);
      if (v == nullptr || v->kind() == Json::Kind::kNull) continue;
      const auto n = object->unsigned_member(key);
      if (!n || *n > 0xFFFFFFFFu) return bad();
      *target = static_cast<std::uint32_t>(*n);
    }
    // The in and out objects are copied whole, and their field types can be checked later with
    // `trace_field_type`.
    line.in = *in;
    line.out = *out;
    lines.push_back(std::move(line));
    return true;
  });
  if (failure) return common::Err{std::move(*failure)};
  return lines;
}

}  // namespace quillmoor::scenery_bake
