/*
 * Turns decoded archive structures into Python `Record` objects, one per structure, with nested
 * structures as nested Records. `Fields` gathers name/value pairs into a Python dict in the order
 * they are set, and `done()` wraps them as a Record. The small renderers (frame, plane, polygon,
 * bsp_node, ...) call each other to build the tree, and `to_python` uses std::visit to pick the
 * `record` overload that matches the record's type. Sequences become lists, keyed sections become
 * dicts sorted by key, and absent optionals become None. `bind_record` gives Python the Record
 * class: attribute access by field name, `to_dict` through `plain`, equality and a shortened repr.
 */
#include "python/record_objects.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "quillmoor/dat/gfx_obj.h"
#include "quillmoor/dat/landblock.h"
#include "quillmoor/dat/scene.h"
#include "quillmoor/dat/setup_model.h"

namespace py = pybind11;

namespace quillmoor::python {

namespace {

// The fields of one record, added in record order.
class Fields {
 public:
  // Only the pointer is kept. Every caller here passes a string literal, so the name outlives the
  // builder.
  explicit Fields(const char* type_name) : type_name_(type_name) {}
  // A repeated key replaces the earlier value but keeps its first position, as Python dicts do.
  // Returning *this lets the calls chain in record order.
  Fields& set(const char* key, py::object value) {
    fields_[key] = std::move(value);
    return *this;
  }
  // Moves the dict into the Record, which leaves this builder's dict empty of an object. Call
  // `done()` once, after the last `set`.
  py::object done() { return py::cast(Record(type_name_, std::move(fields_)), py::return_value_policy::move); }

 private:
  const char* type_name_;
  py::dict fields_;
};

// Each width has its own overload, so arguments bind exactly. A uint8_t becomes an integer rather
// than a character, and only bool becomes a Python bool.
py::object num(std::uint32_t v) { return py::int_(v); }
py::object num(std::int32_t v) { return py::int_(v); }
py::object num(std::uint16_t v) { return py::int_(v); }
py::object num(std::uint8_t v) { return py::int_(v); }
py::object num(bool v) { return py::bool_(v); }
// A float widened to a double is exactly the same number.
py::object num(float v) { return py::float_(static_cast<double>(v)); }
// Doubles pass through unchanged; the float overload widens first so both end up as Python floats.
py::object num(double v) { return py::float_(v); }

// Calls `render` once per item, in the container's iteration order. An empty container gives an
// empty list.
template <class T, class F>
py::list list_of(const T& items, F render) {
  py::list out;
  for (const auto& item : items) out.append(render(item));
  return out;
}

// Requires a `num` overload for the element type; an element type without one fails to compile,
// not at run time.
template <class T>
py::list numbers(const T& items) {
  return list_of(items, [](const auto& v) { return num(v); });
}

// A keyed section: a dict in increasing key order, as the inspector sorts it.
template <class Map, class F>
py::dict by_key(const Map& map, F render) {
  // Sorts pointers to the entries, so the entries are never copied and any map type works, ordered
  // or not.
  std::vector<const typename Map::value_type*> entries;
  entries.reserve(map.size());
  for (const auto& entry : map) entries.push_back(&entry);
  // Python dicts keep insertion order, so inserting sorted makes iteration ascending. For example,
  // keys 7, 2, 5 come out as {2: ..., 5: ..., 7: ...}.
  std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
  py::dict out;
  // Keys go through `num`, so they become Python ints, and the key type needs a `num` overload.
  for (const auto* entry : entries) out[num(entry->first)] = render(entry->second);
  return out;
}

template <class T, class F>
py::object optional(const std::optional<T>& value, F render) {
  // An empty optional always gives None and never calls `render`.
  return value ? py::object(render(*value)) : py::object(py::none());
}

// Both helpers copy the components into a temporary vector. The quaternion is listed w first: [w,
// x, y, z].
py::list vector3(const common::Vector3& v) { return numbers(std::vector<float>{v.x, v.y, v.z}); }
py::list quaternion(const common::Quaternion& q) { return numbers(std::vector<float>{q.w, q.x, q.y, q.z}); }

py::object frame(const dat::Frame& f) {
  return Fields("Frame").set("origin", vector3(f.origin)).set("orientation", quaternion(f.orientation)).done();
}
py::object plane(const common::Plane& p) {
  return Fields("Plane").set("normal", vector3(p.normal)).set("d", num(p.d)).done();
}
py::object sphere(const common::Sphere& s) {
  return Fields("Sphere").set("center", vector3(s.center)).set("radius", num(s.radius)).done();
}
// Copies the payload into an immutable Python bytes object; an empty vector gives b''.
py::bytes bytes(const std::vector<std::uint8_t>& data) {
  return py::bytes(reinterpret_cast<const char*>(data.data()), data.size());
}

// Labels and names go through `text`, so malformed UTF-8 in them is replaced rather than raising.
py::object game_time(const dat::GameTime& t) {
  return Fields("GameTime")
      .set("base_value", num(t.base_value))
      .set("params", numbers(t.params))
      .set("label", text(t.label))
      .set("times_of_day", list_of(t.times_of_day,
                                   [](const dat::TimeOfDay& d) {
                                     return Fields("TimeOfDay")
                                         .set("value", num(d.value))
                                         .set("flag", num(d.flag))
                                         .set("name", text(d.name))
                                         .done();
                                   }))
      .set("names", list_of(t.names, [](const std::string& n) { return text(n); }))
      .set("seasons", list_of(t.seasons,
                              [](const dat::Season& s) {
                                return Fields("Season").set("value", num(s.value)).set("name", text(s.name)).done();
                              }))
      .done();
}

py::object sky(const dat::SkyDesc& sky) {
  // Defined once outside the loop and captured by reference in the day-group lambda, which uses it
  // for each group's times of day.
  const auto time_of_day = [](const dat::SkyTimeOfDay& t) {
    return Fields("SkyTimeOfDay")
        .set("params", numbers(t.params))
        .set("time_entries", list_of(t.time_entries, [](const dat::SkyTimeEntry& e) { return numbers(e.params); }))
        .done();
  };
  return Fields("SkyDesc")
      .set("params", numbers(sky.params))
      .set("day_groups",
           list_of(sky.day_groups,
                   [&](const dat::DayGroup& g) {
                     return Fields("DayGroup")
                         .set("value", num(g.value))
                         .set("name", text(g.name))
                         .set("sky_entries",
                              list_of(g.sky_entries, [](const dat::SkyEntry& e) { return numbers(e.params); }))
                         .set("times_of_day", list_of(g.times_of_day, time_of_day))
                         .done();
                   }))
      .done();
}

py::object sound(const dat::SoundDesc& sound) {
  return Fields("SoundDesc")
      .set("ambient_descs",
           list_of(sound.ambient_descs,
                   [](const dat::AmbientSTBDesc& d) {
                     return Fields("AmbientSTBDesc")
                         .set("value", num(d.value))
                         .set("entries",
                              list_of(d.entries, [](const dat::AmbientEntry& e) { return numbers(e.params); }))
                         .done();
                   }))
      .done();
}

py::object scene_desc(const dat::SceneDesc& desc) {
  return Fields("SceneDesc")
      .set(
          "scene_types",
          list_of(desc.scene_types,
                  [](const dat::SceneType& t) {
                    return Fields("SceneType").set("value", num(t.value)).set("scene_ids", numbers(t.scene_ids)).done();
                  }))
      .done();
}

py::object terrain_desc(const dat::TerrainDesc& desc) {
  // Shared by the three pair lists; each pair becomes a plain list of its numbers.
  const auto pairs = [](const std::vector<dat::TerrainPair>& list) {
    return list_of(list, [](const dat::TerrainPair& p) { return numbers(p.values); });
  };
  // A reference, so the tables are read in place rather than copied.
  const dat::TerrainTables& t = desc.terrain_tables;
  return Fields("TerrainDesc")
      .set("terrain_types", list_of(desc.terrain_types,
                                    [](const dat::TerrainType& type) {
                                      return Fields("TerrainType")
                                          .set("name", text(type.name))
                                          .set("value", num(type.value))
                                          .set("scene_type_indices", numbers(type.scene_type_indices))
                                          .done();
                                    }))
      .set("value", num(desc.value))
      .set("terrain_tables",
           Fields("TerrainTables")
               .set("value", num(t.value))
               .set("pairs_1", pairs(t.pairs_1))
               .set("pairs_2", pairs(t.pairs_2))
               .set("pairs_3", pairs(t.pairs_3))
               .set("entries", list_of(t.entries, [](const dat::TerrainEntry& e) { return numbers(e.values); }))
               .done())
      .done();
}

py::object object_desc(const dat::ObjectDesc& d) {
  return Fields("ObjectDesc")
      .set("obj_id", num(d.obj_id))
      .set("frame", frame(d.frame))
      .set("frequency", num(d.frequency))
      .set("displace_x", num(d.displace_x))
      .set("displace_y", num(d.displace_y))
      .set("min_scale", num(d.min_scale))
      .set("max_scale", num(d.max_scale))
      .set("max_rotation", num(d.max_rotation))
      .set("min_slope", num(d.min_slope))
      .set("max_slope", num(d.max_slope))
      .set("aux_a", num(d.aux_a))
      .set("aux_b", num(d.aux_b))
      .set("skip_flag", num(d.skip_flag))
      .done();
}

py::object location(const dat::LocationType& l) {
  return Fields("LocationType").set("part_id", num(l.part_id)).set("frame", frame(l.frame)).done();
}

py::object placement(const dat::PlacementType& p) {
  // Plain functions such as `frame` can be passed directly as the renderer, because `list_of`
  // takes any callable.
  return Fields("PlacementType")
      .set("frames", list_of(p.frames, frame))
      .set("hooks", list_of(p.hooks,
                            [](const dat::AnimationHook& h) {
                              return Fields("AnimationHook")
                                  .set("hook_type", num(h.hook_type))
                                  .set("hook_param", num(h.hook_param))
                                  .set("payload", bytes(h.payload))
                                  .done();
                            }))
      .done();
}

py::object light(const dat::LightInfo& l) {
  return Fields("LightInfo")
      .set("viewer_space_location", frame(l.viewer_space_location))
      .set("color", num(l.color))
      .set("intensity", num(l.intensity))
      .set("falloff", num(l.falloff))
      .set("cone_angle", num(l.cone_angle))
      .done();
}

py::object vertex(const dat::SWVertex& v) {
  return Fields("SWVertex")
      .set("num_uvs", num(v.num_uvs))
      .set("origin", vector3(v.origin))
      .set("normal", vector3(v.normal))
      .set("uvs", list_of(v.uvs,
                          [](const dat::Vec2Duv& uv) {
                            return numbers(std::vector<float>{uv.u, uv.v});
                          }))
      .done();
}

py::object polygon(const dat::Polygon& p) {
  return Fields("Polygon")
      .set("point_count", num(p.point_count))
      .set("uv_flags", num(p.uv_flags))
      .set("side_mode", num(p.side_mode))
      .set("front_surface", num(p.front_surface))
      .set("back_surface", num(p.back_surface))
      .set("vertex_ids", numbers(p.vertex_ids))
      .set("front_uv_indices", numbers(p.front_uv_indices))
      .set("back_uv_indices", numbers(p.back_uv_indices))
      .done();
}

// Declared ahead because `child` and `bsp_node` call each other; recursion goes as deep as the
// tree.
py::object bsp_node(const dat::BspNode& node);

// A missing child becomes None, which ends the recursion at that side.
py::object child(const std::unique_ptr<dat::BspNode>& node) { return node ? bsp_node(*node) : py::object(py::none()); }

py::object bsp_node(const dat::BspNode& node) {
  // The node is tested in a fixed order: leaf first, then internal node; anything else is handled
  // as a portal below.
  if (const dat::BspLeaf* leaf = node.leaf()) {
    return Fields("BspLeaf")
        .set("type", py::str("LEAF"))
        .set("leaf_index", num(leaf->leaf_index))
        .set("solid", num(leaf->solid))
        .set("sphere", optional(leaf->sphere, sphere))
        .set("poly_ids", numbers(leaf->poly_ids))
        .done();
  }
  if (const dat::InternalNode* n = node.internal()) {
    return Fields("BspInternalNode")
        .set("type", text(std::string(n->node_type.data(), n->node_type.size())))
        .set("plane", plane(n->plane))
        .set("pos_child", child(n->pos_child))
        .set("neg_child", child(n->neg_child))
        .set("sphere", optional(n->sphere, sphere))
        .set("poly_ids", numbers(n->poly_ids))
        .done();
  }
  // Reached only when the node is neither a leaf nor an internal node.
  const dat::BspPortal& p = *node.portal();
  return Fields("BspPortal")
      .set("type", py::str("PORT"))
      .set("plane", plane(p.plane))
      .set("pos_child", child(p.pos_child))
      .set("neg_child", child(p.neg_child))
      .set("sphere", optional(p.sphere, sphere))
      .set("poly_ids", numbers(p.poly_ids))
      .set("portals", list_of(p.portals,
                              [](const dat::PortalPoly& pp) {
                                return Fields("PortalPoly")
                                    .set("portal_index", num(pp.portal_index))
                                    .set("poly_id", num(pp.poly_id))
                                    .done();
                              }))
      .done();
}

// Gives the visitor in `to_python(AnyRecord)` a `record` overload for Region, forwarding to the
// public converter.
py::object record(const dat::Region& r) { return to_python(r); }

py::object record(const dat::Scene& scene) {
  return Fields("Scene").set("id", num(scene.id)).set("objects", list_of(scene.objects, object_desc)).done();
}

py::object record(const dat::SetupModel& s) {
  return Fields("SetupModel")
      .set("id", num(s.id))
      .set("flags", num(s.flags))
      .set("parts", numbers(s.parts))
      .set("part_values", numbers(s.part_values))
      .set("part_vectors", list_of(s.part_vectors, vector3))
      .set("locations_a", by_key(s.locations_a, location))
      .set("locations_b", by_key(s.locations_b, location))
      .set("placements", by_key(s.placements, placement))
      .set("cyl_spheres", list_of(s.cyl_spheres,
                                  [](const dat::CylSphere& c) {
                                    return Fields("CylSphere")
                                        .set("origin", vector3(c.origin))
                                        .set("radius", num(c.radius))
                                        .set("height", num(c.height))
                                        .done();
                                  }))
      .set("spheres", list_of(s.spheres, sphere))
      .set("params", numbers(s.params))
      .set("extra_spheres", list_of(s.extra_spheres, sphere))
      .set("lights", by_key(s.lights, light))
      .set("linked_ids",
           list_of(s.linked_ids,
                   [](const std::optional<std::uint32_t>& id) { return id ? num(*id) : py::object(py::none()); }))
      .done();
}

py::object record(const dat::GfxObj& g) {
  return Fields("GfxObj")
      .set("id", num(g.id))
      .set("flags", num(g.flags))
      .set("surface_ids", numbers(g.surface_ids))
      .set("vertex_array", Fields("CVertexArray")
                               .set("vertex_type", num(g.vertex_array.vertex_type))
                               .set("vertices", by_key(g.vertex_array.vertices, vertex))
                               .done())
      .set("physics_polygons", by_key(g.physics_polygons, polygon))
      .set("physics_bsp", optional(g.physics_bsp, bsp_node))
      .set("center", vector3(g.center))
      .set("drawing_polygons", by_key(g.drawing_polygons, polygon))
      .set("drawing_bsp", optional(g.drawing_bsp, bsp_node))
      .set("extra_id", g.extra_id ? num(*g.extra_id) : py::object(py::none()))
      .done();
}

py::object record(const dat::CellLandblock& t) {
  return Fields("CellLandblock")
      .set("id", num(t.id))
      .set("has_objects", num(t.has_objects))
      .set("terrain", numbers(t.terrain))
      .set("height", numbers(t.height))
      .done();
}

py::object record(const dat::LandblockInfo& info) {
  // Reused for every building's portals; the building lambda captures it by reference.
  const auto portal = [](const dat::PortalInternal& p) {
    return Fields("PortalInternal")
        .set("flags", num(p.flags))
        .set("other_cell_id", num(p.other_cell_id))
        .set("other_portal_id", num(p.other_portal_id))
        .set("stab_list", numbers(p.stab_list))
        .done();
  };
  return Fields("LandblockInfo")
      .set("id", num(info.id))
      .set("num_cells", num(info.num_cells))
      .set("objects", list_of(info.objects,
                              [](const dat::Stab& s) {
                                return Fields("Stab").set("id", num(s.id)).set("frame", frame(s.frame)).done();
                              }))
      .set("pack_mask", num(info.pack_mask))
      .set("buildings", list_of(info.buildings,
                                [&](const dat::BuildInfo& b) {
                                  return Fields("BuildInfo")
                                      .set("model_id", num(b.model_id))
                                      .set("frame", frame(b.frame))
                                      .set("num_leaves", num(b.num_leaves))
                                      .set("portals", list_of(b.portals, portal))
                                      .done();
                                }))
      .set("restriction_tables", optional(info.restriction_tables,
                                          [](const dat::RestrictionTable& t) {
                                            // Each table becomes a dict of int to int, sorted by
                                            // key like every other keyed section.
                                            return by_key(t.tables, [](std::uint32_t v) { return num(v); });
                                          }))
      .done();
}

// A Record and what it holds as plain dicts and lists.
py::object plain(const py::handle& value) {
  // Records become dicts and lists and dicts are rebuilt, each recursing into its values. Dict
  // keys are kept as they are.
  if (py::isinstance<Record>(value)) {
    py::dict out;
    for (const auto& [key, field] : value.cast<const Record&>().fields()) out[key] = plain(field);
    return out;
  }
  if (py::isinstance<py::list>(value)) {
    py::list out;
    for (const auto& item : value.cast<py::list>()) out.append(plain(item));
    return out;
  }
  if (py::isinstance<py::dict>(value)) {
    py::dict out;
    for (const auto& [key, item] : value.cast<py::dict>()) out[key] = plain(item);
    return out;
  }
  // Anything else, including tuples, bytes and None, is returned as is. The borrow adds a
  // reference, because a handle does not own one.
  return py::reinterpret_borrow<py::object>(value);
}

}  // namespace

py::str text(const std::string& utf8) {
  PyObject* decoded = PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "replace");
  if (decoded == nullptr) throw py::error_already_set();
  // `PyUnicode_DecodeUTF8` returns a new reference, which is stolen here so that it is released
  // exactly once.
  return py::reinterpret_steal<py::str>(decoded);
}

py::object to_python(const dat::Region& r) {
  return Fields("Region")
      .set("id", num(r.id))
      .set("region_number", num(r.region_number))
      .set("version", num(r.version))
      .set("name", text(r.name))
      .set("land_parameters", Fields("LandParameters")
                                  .set("params", numbers(r.land_parameters.params))
                                  .set("land_height_table", numbers(r.land_parameters.land_height_table))
                                  .done())
      .set("game_time", game_time(r.game_time))
      .set("section_mask", num(r.section_mask))
      .set("sky_desc", optional(r.sky_desc, sky))
      .set("sound_desc", optional(r.sound_desc, sound))
      .set("scene_desc", optional(r.scene_desc, scene_desc))
      .set("terrain_desc", terrain_desc(r.terrain_desc))
      .set("region_misc", optional(r.region_misc, [](const dat::RegionMisc& m) { return numbers(m.params); }))
      .done();
}

py::object to_python(const dat::AnyRecord& any) {
  // The overload is chosen at compile time for each alternative, so every type in AnyRecord needs
  // a `record` overload above.
  return std::visit([](const auto& r) { return record(r); }, any);
}

void bind_record(py::module_& m) {
  py::class_<Record>(m, "Record",
                     "A record of an archive, or a structure within one: one attribute per field, in record order "
                     "and under the names of `quillmoor-dat show`'s JSON.")
      .def_property_readonly("type_name", &Record::type_name, "The structure's name, e.g. 'Scene' or 'Frame'.")
      .def_property_readonly(
          "field_names", [](const Record& r) { return py::list(r.fields().attr("keys")()); },
          "The fields' names in record order.")
      .def("__getattr__",
           [](const Record& r, const std::string& name) -> py::object {
             // Python calls `__getattr__` only after normal lookup fails, so a field named
             // type_name, field_names or to_dict is hidden by the member of that name. Raising
             // AttributeError keeps hasattr() and getattr() with a default working.
             if (r.fields().contains(name)) return r.fields()[py::str(name)];
             throw py::attribute_error("'" + r.type_name() + "' record has no field '" + name + "'");
           })
      .def("__dir__",
           [](const Record& r) {
             // Lists the fields first and then the three members, so tab completion offers both.
             py::list names = py::list(r.fields().attr("keys")());
             for (const char* own : {"type_name", "field_names", "to_dict"}) names.append(own);
             return names;
           })
      .def(
          "to_dict", [](const Record& r) { return plain(py::cast(r, py::return_value_policy::reference)); },
          "The record as plain dicts and lists, nested records included.")
      .def("__eq__",
           [](const Record& a, const py::object& b) -> py::object {
             // Returning NotImplemented lets Python try the other operand's `__eq__` and then fall
             // back to identity, giving False for non-Records.
             if (!py::isinstance<Record>(b)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
             const Record& other = b.cast<const Record&>();
             // Dict equality ignores order, so records with the same fields set in a different
             // order still compare equal. Nested Records compare through this same method.
             return py::bool_(a.type_name() == other.type_name() && a.fields().equal(other.fields()));
           })
      .def("__repr__", [](const Record& r) {
        // The type name, then each field as key=repr, separated by commas.
        std::string out = r.type_name() + "(";
        bool first = true;
        for (const auto& [key, value] : r.fields()) {
          // The repr of a nested Record calls this method recursively, so it is built in full and
          // only shortened as part of this item.
          std::string item = py::str(key).cast<std::string>() + "=" + py::repr(value).cast<std::string>();
          // An item longer than 60 characters is cut to exactly 60. For example, a 75-character
          // item keeps its first 57 characters and gains "...", giving 57 + 3 = 60.
          if (item.size() > 60) item = item.substr(0, 57) + "...";
          out += (first ? "" : ", ") + item;
          first = false;
        }
        return out + ")";
      });
}

}  // namespace quillmoor::python
