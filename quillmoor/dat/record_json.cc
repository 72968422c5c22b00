/*
 * Renders each record type as a Json tree, field by field, using small helpers for lists, ids,
 * bytes and optional parts. Public to_json overloads cover the geometry values and each top-level
 * record, while anonymous helpers build the nested sections. The BSP renderer recurses through
 * child nodes. An absent optional part becomes the default Json value, so its key still appears.
 * Counts and measures go out as numbers, ids and masks as hexadecimal strings, and the id-keyed
 * restriction table is written in increasing numeric key order.
 */
#include "quillmoor/dat/record_json.h"

#include <algorithm>
#include <vector>

#include "quillmoor/common/hex.h"

namespace quillmoor::dat {

using common::Json;

namespace {

// Each element becomes a Json number whatever its arithmetic type, and the list order is kept.
template <class T>
Json numbers(const T& list) {
  Json out = Json::array();
  for (const auto& v : list) out.push(Json::number(v));
  return out;
}

template <class T>
Json ids(const T& list) {
  Json out = Json::array();
  for (const std::uint32_t v : list) out.push(Json::hex(v));
  return out;
}

// Cell ids and other 16-bit ids: "0x" and four digits.
template <class T>
Json short_ids(const T& list) {
  Json out = Json::array();
  // Each value passes through a 16-bit variable and goes out four digits wide, as in the stab list
  // "0x0100", "0x010A".
  for (const std::uint16_t v : list) out.push(Json::hex(v, 4));
  return out;
}

// An object keyed by ids: "0x" and eight digits, in increasing numeric order.
template <class Map, class Render>
Json object_sorted_by_id(const Map& map, Render render) {
  // Gathers pointers rather than copying entries, so the sort moves only pointers and the map is
  // left untouched.
  std::vector<const typename Map::value_type*> entries;
  entries.reserve(map.size());
  for (const auto& entry : map) entries.push_back(&entry);
  // Sorts on the numeric key: keys 0xA9B40100, 0x30 and 0x4 come out in the order 0x4, 0x30,
  // 0xA9B40100.
  std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
  Json out = Json::object();
  // Keys are written with hex_id and values with the caller's render function. Setting the keys in
  // sorted order is what fixes the output order.
  for (const auto* entry : entries) out.set(common::hex_id(entry->first), render(entry->second));
  return out;
}

template <class T, class F>
Json list_of(const T& list, F render) {
  Json out = Json::array();
  for (const auto& v : list) out.push(render(v));
  return out;
}

// Writes the raw bytes as a single hexadecimal string through Json::hex_bytes.
Json bytes(const std::vector<std::uint8_t>& data) { return Json::hex_bytes(data.data(), data.size()); }

template <class T>
Json optional_json(const std::optional<T>& value) {
  // An empty optional gives the default Json value rather than dropping the key, so the field is
  // always present.
  return value ? to_json(*value) : Json();
}

Json optional_sphere(const std::optional<common::Sphere>& sphere) { return sphere ? to_json(*sphere) : Json(); }

// Fields go out as base_value, params, label, times_of_day, names, seasons. Each time of day keeps
// its flag as a JSON boolean.
Json game_time(const GameTime& t) {
  Json out = Json::object();
  out.set("base_value", Json::number(t.base_value));
  out.set("params", numbers(t.params));
  out.set("label", Json::string(t.label));
  out.set("times_of_day", list_of(t.times_of_day, [](const TimeOfDay& d) {
            return Json::object()
                .set("value", Json::number(d.value))
                .set("flag", Json::boolean(d.flag))
                .set("name", Json::string(d.name));
          }));
  out.set("names", list_of(t.names, [](const std::string& n) { return Json::string(n); }));
  out.set("seasons", list_of(t.seasons, [](const Season& s) {
            return Json::object().set("value", Json::number(s.value)).set("name", Json::string(s.name));
          }));
  return out;
}

// Two levels of nesting. Each day group holds sky entries, rendered as bare number arrays, and
// times of day, each with its own params and its own list of time entries.
Json sky(const SkyDesc& sky) {
  Json out = Json::object();
  out.set("params", numbers(sky.params));
  out.set("day_groups", list_of(sky.day_groups, [](const DayGroup& g) {
            Json group = Json::object();
            group.set("value", Json::number(g.value));
            group.set("name", Json::string(g.name));
            group.set("sky_entries", list_of(g.sky_entries, [](const SkyEntry& e) { return numbers(e.params); }));
            group.set("times_of_day", list_of(g.times_of_day, [](const SkyTimeOfDay& t) {
                        return Json::object()
                            .set("params", numbers(t.params))
                            .set("time_entries",
                                 list_of(t.time_entries, [](const SkyTimeEntry& e) { return numbers(e.params); }));
                      }));
            return group;
          }));
  return out;
}

Json sound(const SoundDesc& sound) {
  // The single key ambient_descs holds one object per description; each entry's params become a
  // plain array.
  return Json::object().set("ambient_descs", list_of(sound.ambient_descs, [](const AmbientSTBDesc& d) {
                              return Json::object()
                                  .set("value", Json::number(d.value))
                                  .set("entries",
                                       list_of(d.entries, [](const AmbientEntry& e) { return numbers(e.params); }));
                            }));
}

Json scene_desc(const SceneDesc& desc) {
  return Json::object().set(
      "scene_types", list_of(desc.scene_types, [](const SceneType& t) {
        // Scene ids are file ids, so they go out as hex strings rather than numbers.
        return Json::object().set("value", Json::number(t.value)).set("scene_ids", ids(t.scene_ids));
      }));
}

Json terrain_desc(const TerrainDesc& desc) {
  // Shared by the three pair lists, so each pair becomes an array of its values.
  const auto pairs = [](const std::vector<TerrainPair>& list) {
    return list_of(list, [](const TerrainPair& p) { return numbers(p.values); });
  };
  Json tables = Json::object();
  tables.set("value", Json::number(desc.terrain_tables.value));
  tables.set("pairs_1", pairs(desc.terrain_tables.pairs_1));
  tables.set("pairs_2", pairs(desc.terrain_tables.pairs_2));
  tables.set("pairs_3", pairs(desc.terrain_tables.pairs_3));
  tables.set("entries", list_of(desc.terrain_tables.entries, [](const TerrainEntry& e) { return numbers(e.values); }));
  // terrain_types is set before value and terrain_tables, the order in which TerrainDesc::unpack
  // reads them.
  Json out = Json::object();
  out.set("terrain_types", list_of(desc.terrain_types, [](const TerrainType& t) {
            return Json::object()
                .set("name", Json::string(t.name))
                .set("value", Json::number(t.value))
                .set("scene_type_indices", numbers(t.scene_type_indices));
          }));
  out.set("value", Json::number(desc.value));
  out.set("terrain_tables", std::move(tables));
  return out;
}

Json location(const LocationType& l) {
  return Json::object().set("part_id", Json::number(l.part_id)).set("frame", to_json(l.frame));
}

// The payload is raw bytes and goes out as one hex string; the hook type and param stay numeric.
Json hook(const AnimationHook& h) {
  return Json::object()
      .set("hook_type", Json::number(h.hook_type))
      .set("hook_param", Json::number(h.hook_param))
      .set("payload", bytes(h.payload));
}

Json placement(const PlacementType& p) {
  return Json::object()
      .set("frames", list_of(p.frames, [](const Frame& f) { return to_json(f); }))
      .set("hooks", list_of(p.hooks, hook));
}

// The colour is written in hex; intensity, falloff and cone angle stay numeric.
Json light(const LightInfo& l) {
  return Json::object()
      .set("viewer_space_location", to_json(l.viewer_space_location))
      .set("color", Json::hex(l.color))
      .set("intensity", Json::number(l.intensity))
      .set("falloff", Json::number(l.falloff))
      .set("cone_angle", Json::number(l.cone_angle));
}

// Each UV pair becomes a two-element [u, v] array. num_uvs is written as stored, not recounted
// from the list.
Json vertex(const SWVertex& v) {
  return Json::object()
      .set("num_uvs", Json::number(v.num_uvs))
      .set("origin", to_json(v.origin))
      .set("normal", to_json(v.normal))
      .set("uvs", list_of(v.uvs, [](const Vec2Duv& uv) {
             return Json::array().push(Json::number(uv.u)).push(Json::number(uv.v));
           }));
}

// uv_flags is printed as two hex digits; the vertex and UV index lists stay numeric.
Json polygon(const Polygon& p) {
  return Json::object()
      .set("point_count", Json::number(p.point_count))
      .set("uv_flags", Json::hex(p.uv_flags, 2))
      .set("side_mode", Json::number(p.side_mode))
      .set("front_surface", Json::number(p.front_surface))
      .set("back_surface", Json::number(p.back_surface))
      .set("vertex_ids", numbers(p.vertex_ids))
      .set("front_uv_indices", numbers(p.front_uv_indices))
      .set("back_uv_indices", numbers(p.back_uv_indices));
}

// An empty child pointer gives the default Json value. Otherwise recursion goes through
// to_json(BspNode), so output depth follows tree depth.
Json child(const std::unique_ptr<BspNode>& node) { return node ? to_json(*node) : Json(); }

}  // namespace

Json to_json(const common::Vector3& v) {
  // A vector is a three-element array [x, y, z].
  return Json::array().push(Json::number(v.x)).push(Json::number(v.y)).push(Json::number(v.z));
}

Json to_json(const common::Quaternion& q) {
  // The quaternion's w comes first: [w, x, y, z].
  return Json::array().push(Json::number(q.w)).push(Json::number(q.x)).push(Json::number(q.y)).push(Json::number(q.z));
}

Json to_json(const Frame& frame) {
  return Json::object().set("origin", to_json(frame.origin)).set("orientation", to_json(frame.orientation));
}

Json to_json(const common::Plane& plane) {
  return Json::object().set("normal", to_json(plane.normal)).set("d", Json::number(plane.d));
}

Json to_json(const common::Sphere& sphere) {
  return Json::object().set("center", to_json(sphere.center)).set("radius", Json::number(sphere.radius));
}

// land_parameters is built first and moved in. Each optional section prints as the default Json
// when its mask bit left it unread, while terrain_desc is always present.
Json to_json(const Region& r) {
  Json land = Json::object();
  land.set("params", numbers(r.land_parameters.params));
  land.set("land_height_table", numbers(r.land_parameters.land_height_table));
  Json out = Json::object();
  out.set("id", Json::hex(r.id));
  out.set("region_number", Json::number(r.region_number));
  out.set("version", Json::number(r.version));
  out.set("name", Json::string(r.name));
  out.set("land_parameters", std::move(land));
  out.set("game_time", game_time(r.game_time));
  // section_mask stays in hex so its bits can be read against the sections that follow.
  out.set("section_mask", Json::hex(r.section_mask));
  out.set("sky_desc", r.sky_desc ? sky(*r.sky_desc) : Json());
  out.set("sound_desc", r.sound_desc ? sound(*r.sound_desc) : Json());
  out.set("scene_desc", r.scene_desc ? scene_desc(*r.scene_desc) : Json());
  out.set("terrain_desc", terrain_desc(r.terrain_desc));
  out.set("region_misc", r.region_misc ? numbers(r.region_misc->params) : Json());
  return out;
}

// obj_id is the only hex field; the placement limits, displacements and flags are plain numbers.
Json to_json(const ObjectDesc& d) {
  return Json::object()
      .set("obj_id", Json::hex(d.obj_id))
      .set("frame", to_json(d.frame))
      .set("frequency", Json::number(d.frequency))
      .set("displace_x", Json::number(d.displace_x))
      .set("displace_y", Json::number(d.displace_y))
      .set("min_scale", Json::number(d.min_scale))
      .set("max_scale", Json::number(d.max_scale))
      .set("max_rotation", Json::number(d.max_rotation))
      .set("min_slope", Json::number(d.min_slope))
      .set("max_slope", Json::number(d.max_slope))
      .set("aux_a", Json::number(d.aux_a))
      .set("aux_b", Json::number(d.aux_b))
      .set("skip_flag", Json::number(d.skip_flag));
}

Json to_json(const Scene& scene) {
  return Json::object().set("id", Json::hex(scene.id)).set("objects", list_of(scene.objects, [](const ObjectDesc& d) {
                                                             return to_json(d);
                                                           }));
}

Json to_json(const SetupModel& s) {
  Json out = Json::object();
  out.set("id", Json::hex(s.id));
  // Flags are in hex, part ids are hex file ids, and part values are plain numbers.
  out.set("flags", Json::hex(s.flags));
  out.set("parts", ids(s.parts));
  out.set("part_values", numbers(s.part_values));
  out.set("part_vectors", list_of(s.part_vectors, [](const common::Vector3& v) { return to_json(v); }));
  out.set("locations_a", object_sorted_by_key(s.locations_a, location));
  out.set("locations_b", object_sorted_by_key(s.locations_b, location));
  out.set("placements", object_sorted_by_key(s.placements, placement));
  out.set("cyl_spheres", list_of(s.cyl_spheres, [](const CylSphere& c) {
            return Json::object()
                .set("origin", to_json(c.origin))
                .set("radius", Json::number(c.radius))
                .set("height", Json::number(c.height));
          }));
  out.set("spheres", list_of(s.spheres, [](const common::Sphere& sp) { return to_json(sp); }));
  out.set("params", numbers(s.params));
  out.set("extra_spheres", list_of(s.extra_spheres, [](const common::Sphere& sp) { return to_json(sp); }));
  out.set("lights", object_sorted_by_key(s.lights, light));
  // An empty linked id stays in the list as the default Json value, so list positions still match
  // the record's.
  out.set("linked_ids",
          list_of(s.linked_ids, [](const std::optional<std::uint32_t>& id) { return id ? Json::hex(*id) : Json(); }));
  return out;
}

Json to_json(const BspNode& node) {
  // Tries the leaf form first, then the internal form. A node that is neither is taken to be a
  // portal and dereferenced as one, so every node must hold one of the three.
  if (const BspLeaf* leaf = node.leaf()) {
    return Json::object()
        .set("type", Json::string("LEAF"))
        .set("leaf_index", Json::number(leaf->leaf_index))
        .set("solid", Json::number(leaf->solid))
        .set("sphere", optional_sphere(leaf->sphere))
        .set("poly_ids", numbers(leaf->poly_ids));
  }
  if (const InternalNode* n = node.internal()) {
    return Json::object()
        .set("type", Json::string(std::string(n->node_type.data(), n->node_type.size())))
        .set("plane", to_json(n->plane))
        .set("pos_child", child(n->pos_child))
        .set("neg_child", child(n->neg_child))
        .set("sphere", optional_sphere(n->sphere))
        .set("poly_ids", numbers(n->poly_ids));
  }
  const BspPortal& p = *node.portal();
  return Json::object()
      .set("type", Json::string("PORT"))
      .set("plane", to_json(p.plane))
      .set("pos_child", child(p.pos_child))
      .set("neg_child", child(p.neg_child))
      .set("sphere", optional_sphere(p.sphere))
      .set("poly_ids", numbers(p.poly_ids))
      .set("portals", list_of(p.portals, [](const PortalPoly& pp) {
             return Json::object()
                 .set("portal_index", Json::number(pp.portal_index))
                 .set("poly_id", Json::number(pp.poly_id));
           }));
}

Json to_json(const GfxObj& g) {
  Json out = Json::object();
  out.set("id", Json::hex(g.id));
  out.set("flags", Json::hex(g.flags));
  out.set("surface_ids", ids(g.surface_ids));
  // Vertices sit under vertex_array next to vertex_type. The physics side and the drawing side
  // each get their own polygons and an optional BSP tree.
  out.set("vertex_array", Json::object()
                              .set("vertex_type", Json::number(g.vertex_array.vertex_type))
                              .set("vertices", object_sorted_by_key(g.vertex_array.vertices, vertex)));
  out.set("physics_polygons", object_sorted_by_key(g.physics_polygons, polygon));
  out.set("physics_bsp", optional_json(g.physics_bsp));
  out.set("center", to_json(g.center));
  out.set("drawing_polygons", object_sorted_by_key(g.drawing_polygons, polygon));
  out.set("drawing_bsp", optional_json(g.drawing_bsp));
  // extra_id prints as hex when present and as the default Json value otherwise.
  out.set("extra_id", g.extra_id ? Json::hex(*g.extra_id) : Json());
  return out;
}

// The terrain and height grids are written as flat numeric arrays in stored order.
Json to_json(const CellLandblock& t) {
  return Json::object()
      .set("id", Json::hex(t.id))
      .set("has_objects", Json::number(t.has_objects))
      .set("terrain", numbers(t.terrain))
      .set("height", numbers(t.height));
}

Json to_json(const LandblockInfo& info) {
  Json out = Json::object();
  out.set("id", Json::hex(info.id));
  out.set("num_cells", Json::number(info.num_cells));
  out.set("objects", list_of(info.objects, [](const Stab& s) {
            return Json::object().set("id", Json::hex(s.id)).set("frame", to_json(s.frame));
          }));
  // pack_mask, the portal flags and the other cell ids use four hex digits; model ids and object
  // ids use eight.
  out.set("pack_mask", Json::hex(info.pack_mask, 4));
  out.set("buildings", list_of(info.buildings, [](const BuildInfo& b) {
            return Json::object()
                .set("model_id", Json::hex(b.model_id))
                .set("frame", to_json(b.frame))
                .set("num_leaves", Json::number(b.num_leaves))
                .set("portals", list_of(b.portals, [](const PortalInternal& p) {
                       return Json::object()
                           .set("flags", Json::hex(p.flags, 4))
                           .set("other_cell_id", Json::hex(p.other_cell_id, 4))
                           .set("other_portal_id", Json::number(p.other_portal_id))
                           .set("stab_list", short_ids(p.stab_list));
                     }));
          }));
  // Both keys and values of the restriction map are hex, for example key "0x00000004" with value
  // "0x00000005". The key is absent-valued (default Json) when the record has no tables.
  out.set("restriction_tables",
          info.restriction_tables
              ? object_sorted_by_id(info.restriction_tables->tables, [](std::uint32_t v) { return Json::hex(v); })
              : Json());
  return out;
}

}  // namespace quillmoor::dat
