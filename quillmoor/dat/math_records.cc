/*
 * Reads the fixed-layout math records float by float in the order they are stored. Each record
 * goes through a Record that names the failing field and moves the position back to the record's
 * first byte on error. Plane, Sphere and Frame nest read_vector3 or read_quaternion through
 * rec.field, so a failure inside the nested record reports both the inner field and the outer one.
 */
#include "quillmoor/dat/math_records.h"

namespace quillmoor::dat {

BinResult<common::Vector3> read_vector3(BinReader& reader) {
  Record rec(reader, "Vector3");
  common::Vector3 v;
  QM_ASSIGN_OR_RETURN(v.x, rec.f32("x"));
  QM_ASSIGN_OR_RETURN(v.y, rec.f32("y"));
  QM_ASSIGN_OR_RETURN(v.z, rec.f32("z"));
  return v;
}

BinResult<common::Quaternion> read_quaternion(BinReader& reader) {
  Record rec(reader, "Quaternion");
  common::Quaternion q;
  // The quaternion is stored w first and then x, y, z; in a Frame, w is the fourth float after the
  // 12-byte origin.
  QM_ASSIGN_OR_RETURN(q.w, rec.f32("w"));
  QM_ASSIGN_OR_RETURN(q.x, rec.f32("x"));
  QM_ASSIGN_OR_RETURN(q.y, rec.f32("y"));
  QM_ASSIGN_OR_RETURN(q.z, rec.f32("z"));
  return q;
}

BinResult<common::Plane> read_plane(BinReader& reader) {
  Record rec(reader, "Plane");
  common::Plane p;
  // The nested reader uses the same BinReader. A cut inside the normal gives two context lines:
  // Vector3's field first, then Plane's 'normal'.
  QM_ASSIGN_OR_RETURN(p.normal, rec.field("normal", [&] { return read_vector3(reader); }));
  QM_ASSIGN_OR_RETURN(p.d, rec.f32("d"));
  return p;
}

BinResult<common::Sphere> read_sphere(BinReader& reader) {
  Record rec(reader, "Sphere");
  common::Sphere s;
  QM_ASSIGN_OR_RETURN(s.center, rec.field("center", [&] { return read_vector3(reader); }));
  QM_ASSIGN_OR_RETURN(s.radius, rec.f32("radius"));
  return s;
}

BinResult<Frame> read_frame(BinReader& reader) {
  Record rec(reader, "Frame");
  Frame f;
  QM_ASSIGN_OR_RETURN(f.origin, rec.field("origin", [&] { return read_vector3(reader); }));
  QM_ASSIGN_OR_RETURN(f.orientation, rec.field("orientation", [&] { return read_quaternion(reader); }));
  return f;
}

}  // namespace quillmoor::dat
