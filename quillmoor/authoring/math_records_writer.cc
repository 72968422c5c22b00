/*
 * Writes the math records as consecutive floats through ByteWriter. The plane, sphere and frame
 * writers reuse write_vector3 for their vector part, and a frame then appends its quaternion in w,
 * x, y, z order.
 */
#include "quillmoor/authoring/math_records_writer.h"

namespace quillmoor::authoring {

void write_vector3(ByteWriter& out, const common::Vector3& v) { out.f32(v.x).f32(v.y).f32(v.z); }

void write_quaternion(ByteWriter& out, const common::Quaternion& q) { out.f32(q.w).f32(q.x).f32(q.y).f32(q.z); }

void write_plane(ByteWriter& out, const common::Plane& p) {
  write_vector3(out, p.normal);
  out.f32(p.d);
}

void write_sphere(ByteWriter& out, const common::Sphere& s) {
  write_vector3(out, s.center);
  out.f32(s.radius);
}

void write_frame(ByteWriter& out, const dat::Frame& frame) {
  write_vector3(out, frame.origin);
  write_quaternion(out, frame.orientation);
}

}  // namespace quillmoor::authoring
