/*
 * Decodes a setup model from a BinReader in one fixed order: id, flags and part count; per-part
 * ids with optional values and vectors chosen by flag bits; two keyed location maps; keyed
 * placements; cylinder-sphere and sphere lists; fixed-size arrays; keyed lights; and linked ids.
 * The part count read at the start also sizes the optional per-part lists and every placement's
 * frame list, so it must come first. Small records read through Record, which labels each field
 * with its name and type for error context. Any failed read returns at once.
 */
#include "quillmoor/dat/setup_model.h"

#include <cstdio>
#include <string>

#include "quillmoor/dat/primitives.h"

namespace quillmoor::dat {

// Reads a part id followed by its 28-byte frame.
BinResult<LocationType> LocationType::read(BinReader& reader) {
  Record rec(reader, "LocationType");
  LocationType out;
  QM_ASSIGN_OR_RETURN(out.part_id, rec.u32("part_id"));
  QM_ASSIGN_OR_RETURN(out.frame, rec.field("frame", [&] { return read_frame(reader); }));
  return out;
}

// An origin vector, then radius and height, each labelled so that a cut inside them names the
// field.
BinResult<CylSphere> CylSphere::read(BinReader& reader) {
  Record rec(reader, "CylSphere");
  CylSphere out;
  QM_ASSIGN_OR_RETURN(out.origin, rec.field("origin", [&] { return read_vector3(reader); }));
  QM_ASSIGN_OR_RETURN(out.radius, rec.f32("radius"));
  QM_ASSIGN_OR_RETURN(out.height, rec.f32("height"));
  return out;
}

BinResult<LightInfo> LightInfo::read(BinReader& reader) {
  Record rec(reader, "LightInfo");
  LightInfo out;
  QM_ASSIGN_OR_RETURN(out.viewer_space_location,
                      rec.field("viewer_space_location", [&] { return read_frame(reader); }));
  QM_ASSIGN_OR_RETURN(out.color, rec.u32("color"));
  QM_ASSIGN_OR_RETURN(out.intensity, rec.f32("intensity"));
  QM_ASSIGN_OR_RETURN(out.falloff, rec.f32("falloff"));
  QM_ASSIGN_OR_RETURN(out.cone_angle, rec.f32("cone_angle"));
  return out;
}

namespace {

void append(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

BinResult<AnimationHook> AnimationHook::read(BinReader& reader) {
  // The start offset is kept so that the padding step can measure the hook's total length.
  const std::uint64_t start = reader.position();
  AnimationHook out;
  QM_ASSIGN_OR_RETURN(out.hook_type, reader.read_u32());
  QM_ASSIGN_OR_RETURN(out.hook_param, reader.read_u32());
  // The type is checked only after both header words are read, so the error position is 8 bytes
  // past the hook start. The check also keeps the kPayloadSize lookup below to the types it
  // accepts.
  if (out.hook_type > kMaxAnimationHookType) {
    char message[64];
    std::snprintf(message, sizeof message, "Unsupported AnimationHook type: 0x%08X",
                  static_cast<unsigned>(out.hook_type));
    return common::Err{BinError::custom(message, reader.position())};
  }
  if (out.hook_type == 5) {
    QM_ASSIGN_OR_RETURN(auto head, reader.read_bytes(3));  // one byte, then a 16-bit value
    append(out.payload, head);
    // Bytes 1 and 2 form the value little-endian; byte 0 is kept in the payload but not inspected.
    const auto value = static_cast<std::uint16_t>(head[1] | (head[2] << 8));
    // With the extended bit set, two more bytes follow, bringing the hook to 8 + 3 + 2 = 13 bytes
    // so far.
    if ((value & kType5ExtendedBit) != 0) {
      QM_ASSIGN_OR_RETURN(auto extra, reader.read_bytes(2));
      append(out.payload, extra);
    }
  } else {
    QM_ASSIGN_OR_RETURN(auto body, reader.read_bytes(kPayloadSize[out.hook_type]));
    append(out.payload, body);
  }
  // Pad the whole hook to a multiple of 4 bytes; the padding joins the
  // payload. Only type 5 ever needs any.
  const std::uint64_t padding = (start - reader.position()) & 3;
  if (padding != 0) {
    QM_ASSIGN_OR_RETURN(auto pad, reader.read_bytes(padding));
    append(out.payload, pad);
  }
  return out;
}

BinResult<PlacementType> PlacementType::read(BinReader& reader, std::uint32_t part_count) {
  PlacementType out;
  // A placement holds exactly one frame per part, using the part count from the enclosing model.
  // The 28 and 8 passed along are the byte width of a frame and of a hook's fixed header.
  QM_ASSIGN_OR_RETURN(out.frames, read_counted<Frame>(reader, part_count, 28, [&] { return read_frame(reader); }));
  QM_ASSIGN_OR_RETURN(const std::uint32_t hook_count, reader.read_u32());
  QM_ASSIGN_OR_RETURN(out.hooks,
                      read_counted<AnimationHook>(reader, hook_count, 8, [&] { return AnimationHook::read(reader); }));
  return out;
}

namespace {

// A 32-bit count, then that many (32-bit key, record) entries; a later
// entry with the same key replaces the earlier one.
template <class T, class F>
BinResult<common::Ok> read_keyed(BinReader& reader, std::uint64_t count, common::SeededHashMap<std::uint32_t, T>& map,
                                 F&& read_one) {
  // The count is 64-bit so that the checked signed placement count can be passed after conversion.
  // Entries are read one at a time with nothing reserved up front, so a count far beyond the data
  // fails at the first missing key or record.
  for (std::uint64_t i = 0; i < count; ++i) {
    QM_ASSIGN_OR_RETURN(const std::uint32_t key, reader.read_u32());
    QM_ASSIGN_OR_RETURN(T value, read_one());
    map.put(key, std::move(value));
  }
  return common::Ok{};
}

}  // namespace

BinResult<SetupModel> SetupModel::unpack(BinReader& reader) {
  SetupModel out;
  QM_ASSIGN_OR_RETURN(out.id, reader.read_u32());
  QM_ASSIGN_OR_RETURN(out.flags, reader.read_u32());
  QM_ASSIGN_OR_RETURN(const std::uint32_t part_count, reader.read_u32());
  // One lambda serves both per-part u32 lists, and each list holds exactly part_count values.
  auto read_u32 = [&] { return reader.read_u32(); };
  QM_ASSIGN_OR_RETURN(out.parts, read_counted<std::uint32_t>(reader, part_count, 4, read_u32));
  // Values and vectors exist only when their flag bits are set; with a bit clear nothing is read
  // and the field keeps its default.
  if ((out.flags & kHasPartValues) != 0) {
    QM_ASSIGN_OR_RETURN(out.part_values, read_counted<std::uint32_t>(reader, part_count, 4, read_u32));
  }
  if ((out.flags & kHasPartVectors) != 0) {
    QM_ASSIGN_OR_RETURN(out.part_vectors,
                        read_counted<common::Vector3>(reader, part_count, 12, [&] { return read_vector3(reader); }));
  }

  // Both location maps share this record reader, and each map's own count is read just before it.
  auto read_location = [&] { return LocationType::read(reader); };
  QM_ASSIGN_OR_RETURN(const std::uint32_t locations_a_count, reader.read_u32());
  QM_TRY(read_keyed(reader, locations_a_count, out.locations_a, read_location));
  QM_ASSIGN_OR_RETURN(const std::uint32_t locations_b_count, reader.read_u32());
  QM_TRY(read_keyed(reader, locations_b_count, out.locations_b, read_location));

  // Unlike the other counts this one is signed. A negative value is rejected with a message naming
  // the model id, at the position just after the count.
  QM_ASSIGN_OR_RETURN(const std::int32_t placement_count, reader.read_i32());
  if (placement_count < 0) {
    char message[96];
    std::snprintf(message, sizeof message, "SetupModel 0x%08X declared negative placement count %d",
                  static_cast<unsigned>(out.id), static_cast<int>(placement_count));
    return common::Err{BinError::custom(message, reader.position())};
  }
  // Each placement reads part_count frames, so this step depends on the part count taken from the
  // header.
  QM_TRY(read_keyed(reader, static_cast<std::uint64_t>(placement_count), out.placements,
                    [&] { return PlacementType::read(reader, part_count); }));

  QM_ASSIGN_OR_RETURN(const std::uint32_t cyl_sphere_count, reader.read_u32());
  QM_ASSIGN_OR_RETURN(out.cyl_spheres, read_counted<CylSphere>(reader, cyl_sphere_count, CylSphere::kSize,
                                                               [&] { return CylSphere::read(reader); }));
  QM_ASSIGN_OR_RETURN(const std::uint32_t sphere_count, reader.read_u32());
  QM_ASSIGN_OR_RETURN(out.spheres,
                      read_counted<common::Sphere>(reader, sphere_count, 16, [&] { return read_sphere(reader); }));

  // The file stores no count for these fixed-size members; the number of reads is each array's own
  // length.
  QM_TRY(read_array(out.params, [&] { return reader.read_u32(); }));
  QM_TRY(read_array(out.extra_spheres, [&] { return read_sphere(reader); }));

  QM_ASSIGN_OR_RETURN(const std::uint32_t light_count, reader.read_u32());
  QM_TRY(read_keyed(reader, light_count, out.lights, [&] { return LightInfo::read(reader); }));

  // Each linked slot consumes four bytes, but a zero leaves the slot at whatever value it already
  // held.
  for (auto& linked : out.linked_ids) {
    QM_ASSIGN_OR_RETURN(const std::uint32_t value, reader.read_u32());
    if (value != 0) linked = value;
  }
  return out;
}

}  // namespace quillmoor::dat
