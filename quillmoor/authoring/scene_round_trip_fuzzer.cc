// Round-trip fuzz target: a scene built from the fuzzer's bytes is written
// by write_scene and read back by Scene::unpack, which must take exactly
// the written bytes and give the same record (floats compared as bits).
#include <cstdint>

#include "quillmoor/authoring/scene_writer.h"
#include "quillmoor/dat/scene.h"
#include "quillmoor/test_support/round_trip_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace rt = quillmoor::test_support::round_trip;
  namespace dat = quillmoor::dat;
  rt::FuzzSource in(data, size);
  dat::Scene scene;
  scene.id = in.u32();
  scene.objects.resize(in.count(8));
  for (dat::ObjectDesc& o : scene.objects) {
    o.obj_id = in.u32();
    o.frame = in.frame();
    o.frequency = in.f32();
    o.displace_x = in.f32();
    o.displace_y = in.f32();
    o.min_scale = in.f32();
    o.max_scale = in.f32();
    o.max_rotation = in.f32();
    o.min_slope = in.f32();
    o.max_slope = in.f32();
    o.aux_a = in.i32();
    o.aux_b = in.i32();
    o.skip_flag = in.u32();
  }
  const rt::Bytes bytes = quillmoor::authoring::write_scene(scene);
  dat::BinReader reader(bytes);
  auto read = dat::Scene::unpack(reader);
  if (!read.ok()) rt::fail("scene", "the written file does not read: " + read.error().message());
  if (reader.position() != bytes.size()) rt::fail("scene", "the reader left written bytes unread");
  rt::require_same("scene", scene, *read, bytes);
  return 0;
}
