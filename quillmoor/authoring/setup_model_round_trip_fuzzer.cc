// Round-trip fuzz target: a setup model built from the fuzzer's bytes is
// written by write_setup_model and read back by SetupModel::unpack, which
// must take exactly the written bytes and give the same record (floats
// compared as bits).
#include <cstdint>

#include "quillmoor/authoring/setup_model_writer.h"
#include "quillmoor/dat/setup_model.h"
#include "quillmoor/test_support/round_trip_fuzz.h"

namespace {

namespace rt = quillmoor::test_support::round_trip;
namespace dat = quillmoor::dat;

// A hook whose payload has the length the reader takes for its type, the
// padding bytes included (they are kept as read, whatever they hold).
dat::AnimationHook make_hook(rt::FuzzSource& in) {
  dat::AnimationHook hook;
  hook.hook_type = in.u8() % (dat::kMaxAnimationHookType + 1);
  hook.hook_param = in.u32();
  hook.payload = in.bytes(3);
  const auto size = quillmoor::authoring::expected_hook_payload_size(hook.hook_type, hook.payload);
  hook.payload.resize(*size);
  for (std::size_t i = 3; i < hook.payload.size(); ++i) hook.payload[i] = in.u8();
  return hook;
}

dat::SetupModel make_setup(rt::FuzzSource& in) {
  dat::SetupModel s;
  s.id = in.u32();
  s.flags = in.u32();
  s.parts.resize(in.count(4));
  for (auto& p : s.parts) p = in.u32();
  if (s.flags & dat::SetupModel::kHasPartValues) {
    s.part_values.resize(s.parts.size());
    for (auto& v : s.part_values) v = in.u32();
  }
  if (s.flags & dat::SetupModel::kHasPartVectors) {
    s.part_vectors.resize(s.parts.size());
    for (auto& v : s.part_vectors) v = in.vector3();
  }
  for (auto* locations : {&s.locations_a, &s.locations_b}) {
    const std::size_t n = in.count(3);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t key = in.u32();
      locations->put(key, dat::LocationType{in.u32(), in.frame()});
    }
  }
  const std::size_t placements = in.count(3);
  for (std::size_t i = 0; i < placements; ++i) {
    const std::uint32_t key = in.u32();
    dat::PlacementType p;
    p.frames.resize(s.parts.size());
    for (auto& f : p.frames) f = in.frame();
    p.hooks.resize(in.count(3));
    for (auto& h : p.hooks) h = make_hook(in);
    s.placements.put(key, std::move(p));
  }
  s.cyl_spheres.resize(in.count(3));
  for (auto& c : s.cyl_spheres) c = dat::CylSphere{in.vector3(), in.f32(), in.f32()};
  s.spheres.resize(in.count(3));
  for (auto& sp : s.spheres) sp = in.sphere();
  for (auto& p : s.params) p = in.u32();
  for (auto& sp : s.extra_spheres) sp = in.sphere();
  const std::size_t lights = in.count(3);
  for (std::size_t i = 0; i < lights; ++i) {
    const std::uint32_t key = in.u32();
    dat::LightInfo l;
    l.viewer_space_location = in.frame();
    l.color = in.u32();
    l.intensity = in.f32();
    l.falloff = in.f32();
    l.cone_angle = in.f32();
    s.lights.put(key, l);
  }
  // A stored 0 reads back as absent.
  for (auto& linked : s.linked_ids) {
    if (const std::uint32_t v = in.u32(); v != 0) linked = v;
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rt::FuzzSource in(data, size);
  const dat::SetupModel setup = make_setup(in);
  auto bytes = quillmoor::authoring::write_setup_model(setup);
  if (!bytes.ok()) rt::fail("setup model", "a record the reader could give is refused: " + bytes.error());
  dat::BinReader reader(*bytes);
  auto read = dat::SetupModel::unpack(reader);
  if (!read.ok()) rt::fail("setup model", "the written file does not read: " + read.error().message());
  if (reader.position() != bytes->size()) rt::fail("setup model", "the reader left written bytes unread");
  rt::require_same("setup model", setup, *read, *bytes);
  return 0;
}
