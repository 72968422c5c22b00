// The Python module quillmoor._quillmoor: archives, their records and the
// bake, over the same libraries as the tools. Errors arrive here as values
// and leave as exceptions of one family (quillmoor.Error) that carry the
// error chain as the tools print it. The GIL is released while archives
// open, while files are read or checked and while bakes run.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "python/record_objects.h"
#include "quillmoor/common/error_chain.h"
#include "quillmoor/common/hex.h"
#include "quillmoor/common/json.h"
#include "quillmoor/common/text_encoding.h"
#include "quillmoor/dat/archive.h"
#include "quillmoor/dat/directory_stats.h"
#include "quillmoor/dat/error.h"
#include "quillmoor/dat/record.h"
#include "quillmoor/dat/region.h"
#include "quillmoor/dat/verify.h"
#include "quillmoor/scenery_bake/bake.h"
#include "quillmoor/world_bake/world.h"

namespace py = pybind11;

namespace quillmoor::python {

namespace {

// ---- Errors ----

// The exception classes, made once when the module is imported and kept
// for the life of the interpreter.
struct ErrorClasses {
  // Filled once in module initialisation; raise reads them, so no error can be raised before they
  // are set.
  py::handle error;
  py::handle not_found;
  py::handle corrupt;
};
ErrorClasses g_errors;

// NotFound and Corrupt map to subclasses of quillmoor.Error, so `except quillmoor.Error` catches
// all three families.
enum class Family { kError, kNotFound, kCorrupt };

// Raises the exception of `family` for `chain`: its message is the report
// the inspector prints (each cause once, and the hint; without the last
// newline), `report` the whole report and `chain` its lines, headline first.
[[noreturn]] void raise(Family family, const common::ErrorChain& chain, const std::string& hint = {}) {
  const py::handle cls = family == Family::kNotFound  ? g_errors.not_found
                         : family == Family::kCorrupt ? g_errors.corrupt
                                                      : g_errors.error;
  // The message drops the trailing newlines: find_last_not_of gives npos on a report of only
  // newlines, and npos + 1 wraps to 0, which leaves an empty message.
  std::string report = dat::render_report_once(chain, hint);
  py::list lines;
  lines.append(text(chain.headline()));
  for (const std::string& cause : chain.causes()) lines.append(text(cause));
  py::object message = text(report.substr(0, report.find_last_not_of('\n') + 1));
  // The instance is built first so that report and chain can be attached. It is then set as the
  // pending Python error, and error_already_set carries it through pybind11 unchanged.
  py::object exception = cls(message);
  exception.attr("report") = text(report);
  exception.attr("chain") = std::move(lines);
  PyErr_SetObject(cls.ptr(), exception.ptr());
  throw py::error_already_set();
}

// What kind of failure an archive error is, for a caller: a path or file
// id that is not there, bytes that do not read, or anything else (the
// operating system refusing a read, say).
Family family_of(const dat::DatError& error) {
  // A PathError whose OS code is ENOENT or ENOTDIR counts as not found, and any other OS code as a
  // plain error. An Io error from the OS is plain, while other Io kinds mean the bytes are bad.
  // Every kind not listed is treated as corrupt.
  switch (error.kind()) {
    case dat::DatError::Kind::NotFound: return Family::kNotFound;
    case dat::DatError::Kind::PathError: {
      const int os = error.io_error().os_error();
      return os == ENOENT || os == ENOTDIR ? Family::kNotFound : Family::kError;
    }
    case dat::DatError::Kind::Io:
      return error.io_error().kind() == common::IoError::Kind::kOs ? Family::kError : Family::kCorrupt;
    case dat::DatError::Kind::Other: return Family::kError;
    default: return Family::kCorrupt;
  }
}

// Lossy conversion, so that a path that is not valid UTF-8 still appears in messages instead of
// failing.
std::string display(const std::filesystem::path& path) { return common::lossy_utf8(path.native()); }

// Opens an archive without the GIL; `context` heads the error chain.
dat::DatDatabase open_database(const std::filesystem::path& path, const std::string& context, unsigned threads) {
  // The result is held in an optional so that it can be built inside the GIL-free scope and read
  // after it. raise runs only once the GIL is back, because it creates Python objects.
  std::optional<dat::DatResult<dat::DatDatabase>> db;
  {
    py::gil_scoped_release unlocked;
    db.emplace(dat::DatDatabase::open(path, threads));
  }
  if (!db->ok()) raise(family_of(db->error()), db->error().to_chain().context(context));
  return std::move(*db).value();
}

std::uint32_t file_id_of(std::int64_t id) {
  // Out-of-range ids raise ValueError instead of wrapping: -1 would otherwise become 0xFFFFFFFF.
  if (id < 0 || id > 0xFFFFFFFFll) throw py::value_error("a file id is a 32-bit unsigned number");
  return static_cast<std::uint32_t>(id);
}

std::uint16_t landblock_of(std::int64_t id) {
  if (id < 0 || id > 0xFFFF) throw py::value_error("a landblock id is a 16-bit unsigned number (0xXXYY)");
  return static_cast<std::uint16_t>(id);
}

// ---- Archive ----

class Archive {
 public:
  // path_ is declared before db_, so it is set first and is the one used when opening. Swapping
  // the two fields would open a moved-from path. The archive is always opened with one thread.
  explicit Archive(std::filesystem::path path)
      : path_(std::move(path)), db_(open_database(path_, "open " + display(path_), 1)) {}

  const std::filesystem::path& path() const { return path_; }
  const dat::DatDatabase& db() const { return db_; }

 private:
  std::filesystem::path path_;
  dat::DatDatabase db_;
};

// The summary's JSON as a dict: hexadecimal fields as numbers, the version
// string as its bytes.
py::object summary_value(const std::string& key, const common::Json& value) {
  // Strings starting with 0x are parsed as hexadecimal integers, so "0x00000400" becomes 1024.
  // version_string goes through bytes.fromhex, other strings stay text, and numbers are read with
  // stoull. Any other JSON kind raises ValueError.
  if (value.kind() == common::Json::Kind::kString) {
    const std::string& s = value.text();
    if (s.rfind("0x", 0) == 0) return py::int_(std::stoull(s.substr(2), nullptr, 16));
    if (key == "version_string") return py::module_::import("builtins").attr("bytes").attr("fromhex")(s);
    return text(s);
  }
  if (value.kind() == common::Json::Kind::kNumber) return py::int_(std::stoull(value.text()));
  throw py::value_error("unexpected value in the archive summary: " + key);
}

py::dict archive_info(const Archive& archive) {
  std::optional<common::Result<common::Json, common::ErrorChain>> summary;
  {
    py::gil_scoped_release unlocked;
    summary.emplace(dat::archive_summary(archive.db()));
  }
  // A summary that cannot be built means the archive's contents did not read, hence the corrupt
  // family.
  if (!summary->ok()) raise(Family::kCorrupt, summary->error());
  py::dict out;
  for (const auto& [key, value] : summary->value().members()) out[text(key)] = summary_value(key, value);
  return out;
}

py::array_t<std::uint32_t> archive_ids(const Archive& archive, std::optional<std::int64_t> kind) {
  // kind filters on the top byte: kind 0x12 keeps ids 0x12000000 through 0x12FFFFFF.
  if (kind && (*kind < 0 || *kind > 0xFF)) throw py::value_error("kind is the id's top byte, 0 to 0xFF");
  std::vector<std::uint32_t> out;
  {
    py::gil_scoped_release unlocked;
    out.reserve(archive.db().file_count());
    for (const auto [id, entry] : archive.db().entries()) {
      if (!kind || (id >> 24) == static_cast<std::uint32_t>(*kind)) out.push_back(id);
    }
    // Sorted, so the result does not depend on the order entries() yields.
    std::sort(out.begin(), out.end());
  }
  py::array_t<std::uint32_t> array(static_cast<py::ssize_t>(out.size()));
  // The copy into NumPy happens only after the GIL is back. It is skipped when there are no ids,
  // so memcpy never sees a null pointer.
  if (!out.empty()) std::memcpy(array.mutable_data(), out.data(), out.size() * sizeof(std::uint32_t));
  return array;
}

py::bytes archive_read(const Archive& archive, std::int64_t file_id) {
  const std::uint32_t id = file_id_of(file_id);
  std::optional<dat::DatResult<std::vector<std::uint8_t>>> bytes;
  {
    py::gil_scoped_release unlocked;
    bytes.emplace(archive.db().get_file(id));
  }
  if (!bytes->ok()) {
    const dat::DatError& e = bytes->error();
    // Only a missing id gets a hint, and that hint depends on whether the archive is a portal one.
    raise(family_of(e), e.to_chain().context("fetch file " + common::hex_id(id) + " from " + display(archive.path())),
          e.kind() == dat::DatError::Kind::NotFound ? dat::missing_file_hint(id, dat::is_portal_archive(archive.db()))
                                                    : std::string());
  }
  const auto& data = bytes->value();
  return py::bytes(reinterpret_cast<const char*>(data.data()), data.size());
}

py::object archive_parse(const Archive& archive, std::int64_t file_id, std::optional<std::string> as) {
  const std::uint32_t id = file_id_of(file_id);
  std::optional<dat::RecordKind> forced;
  if (as) {
    // An unknown as_ name fails with ValueError before anything is read.
    forced = dat::parse_record_kind(*as);
    if (!forced) throw py::value_error("as_ takes region, scene, setup, gfx, terrain or info, not '" + *as + "'");
  }
  std::optional<common::Result<dat::AnyRecord, common::ErrorChain>> record;
  {
    py::gil_scoped_release unlocked;
    record.emplace(dat::read_record(archive.db(), id, forced));
  }
  if (!record->ok()) {
    Family family = Family::kCorrupt;
    std::string hint;
    // The family is worked out after the failure. An absent id is not found. An id with no reader,
    // when as_ was not given, is a plain error. Anything else means the bytes failed to parse.
    if (archive.db().find(id) == nullptr) {
      family = Family::kNotFound;
      hint = dat::missing_file_hint(id, dat::is_portal_archive(archive.db()));
    } else if (!forced && !dat::record_kind_for(id, dat::is_portal_archive(archive.db()))) {
      family = Family::kError;  // no reader for such an id: not a fault of the bytes
    }
    // As the inspector: a fetch names the archive.
    const common::ErrorChain& e = record->error();
    // When the headline is exactly "fetch file <id>", it is rebuilt with the archive's path added
    // and the causes kept; other chains pass through as they are.
    const std::string fetch = "fetch file " + common::hex_id(id);
    raise(family,
          e.headline() == fetch ? common::ErrorChain(fetch + " from " + display(archive.path()), e.causes()) : e, hint);
  }
  return to_python(record->value());
}

// The inspector's check of the whole archive, as its list of problems. The
// one place that reads a VerifyReport.
std::vector<dat::VerifyProblem> archive_verify(const Archive& archive) {
  std::optional<dat::VerifyReport> report;
  {
    py::gil_scoped_release unlocked;
    // The check reads the file again by its path rather than through the already opened database.
    report.emplace(dat::verify_archive(archive.path()));
  }
  if (report->not_an_archive) {
    raise(Family::kCorrupt,
          common::ErrorChain(*report->not_an_archive).context("not an archive: " + display(archive.path())));
  }
  return std::move(report->problems);
}

// ---- World and the bake ----

// The rows of World.bake are the placements exactly as the bake lays them
// out in memory; those of bake_many put the landblock in front.
using scenery_bake::SceneryPlacement;
static_assert(sizeof(SceneryPlacement) == 48, "the placement row is 12 packed 32-bit fields");
// 2 + 2 + 48 = 52 bytes with no padding, placement at offset 4. The constructor zeroes unused, so
// every byte of an exported row is set.
struct LandblockRow {
  // Rows are copied in whole, never zeroed first.
  LandblockRow() {}  // NOLINT(modernize-use-equals-default)
  LandblockRow(std::uint16_t id, const SceneryPlacement& p) : landblock(id), unused(0), placement(p) {}

  std::uint16_t landblock;
  std::uint16_t unused;
  SceneryPlacement placement;
};
static_assert(sizeof(LandblockRow) == 52 && offsetof(LandblockRow, placement) == 4, "the bake_many row");

// NumPy's dtype of a placement row, fields at the struct's offsets.
py::list placement_fields(std::size_t base) {
  // base shifts every offset, so the same twelve fields can sit at 0 in a bare placement row or at
  // 4 after the landblock.
  const auto field = [&](const char* name, const char* format, std::size_t offset) {
    return py::make_tuple(name, format, base + offset);
  };
  py::list out;
  out.append(field("obj_id", "<u4", offsetof(SceneryPlacement, obj_id)));
  out.append(field("x", "<f4", offsetof(SceneryPlacement, x)));
  out.append(field("y", "<f4", offsetof(SceneryPlacement, y)));
  out.append(field("z", "<f4", offsetof(SceneryPlacement, z)));
  out.append(field("qw", "<f4", offsetof(SceneryPlacement, qw)));
  out.append(field("qx", "<f4", offsetof(SceneryPlacement, qx)));
  out.append(field("qy", "<f4", offsetof(SceneryPlacement, qy)));
  out.append(field("qz", "<f4", offsetof(SceneryPlacement, qz)));
  out.append(field("scale", "<f4", offsetof(SceneryPlacement, scale)));
  out.append(field("source_cell_x", "<u4", offsetof(SceneryPlacement, source_cell_x)));
  out.append(field("source_cell_y", "<u4", offsetof(SceneryPlacement, source_cell_y)));
  out.append(field("source_obj_idx", "<u4", offsetof(SceneryPlacement, source_obj_idx)));
  return out;
}

// Uses NumPy's dict form of a dtype, with names, formats, offsets and itemsize. itemsize fixes the
// row stride to the C++ struct's size.
py::dtype make_dtype(const py::list& fields, std::size_t itemsize) {
  py::list names, formats, offsets;
  for (const auto& f : fields) {
    const auto t = f.cast<py::tuple>();
    names.append(t[0]);
    formats.append(t[1]);
    offsets.append(t[2]);
  }
  py::dict layout;
  layout["names"] = names;
  layout["formats"] = formats;
  layout["offsets"] = offsets;
  layout["itemsize"] = itemsize;
  layout["aligned"] = true;
  return py::dtype::from_args(layout);
}

const py::dtype& placement_dtype() {
  // Built on first use, which happens with the GIL held inside a bound call. It is kept through a
  // pointer that is never deleted, so no py::dtype destructor runs at process exit.
  static const py::dtype* dtype = new py::dtype(make_dtype(placement_fields(0), sizeof(SceneryPlacement)));
  return *dtype;
}

const py::dtype& landblock_placement_dtype() {
  static const py::dtype* dtype = [] {
    py::list fields;
    fields.append(py::make_tuple("landblock", "<u2", offsetof(LandblockRow, landblock)));
    for (const auto& f : placement_fields(offsetof(LandblockRow, placement))) fields.append(f);
    return new py::dtype(make_dtype(fields, sizeof(LandblockRow)));
  }();
  return *dtype;
}

// An array over rows that the array then owns.
template <class Row>
py::array array_of(std::vector<Row>&& rows, const py::dtype& dtype) {
  // The rows move to the heap, and the array points straight at them without copying. The capsule
  // deletes the vector when NumPy frees the array.
  auto* owned = new std::vector<Row>(std::move(rows));
  py::capsule owner(owned, [](void* p) { delete static_cast<std::vector<Row>*>(p); });
  return py::array(dtype, {static_cast<py::ssize_t>(owned->size())}, {static_cast<py::ssize_t>(sizeof(Row))},
                   owned->data(), owner);
}

// Holds the baking world built from both archives. region() converts the region record on first
// access and returns the cached object afterwards.
class World {
 public:
  World(const std::filesystem::path& portal, const std::filesystem::path& cell, unsigned threads)
      : world_(open(portal, cell, threads)) {}

  const world_bake::World& world() const { return world_; }

  const py::object& region() {
    if (!region_) region_ = to_python(world_.region());
    return region_;
  }

 private:
  // As World::open, with the archives' errors told apart.
  static world_bake::World open(const std::filesystem::path& portal, const std::filesystem::path& cell,
                                unsigned threads) {
    // Zero threads is refused before either archive opens. The portal always opens with one
    // thread, and only the cell archive uses the caller's count.
    if (threads == 0) throw py::value_error("threads must be at least 1");
    dat::DatDatabase p = open_database(portal, "open portal " + display(portal), 1);
    dat::DatDatabase c = open_database(cell, "open cell " + display(cell), threads);
    // Checked before the databases are moved into from(). A failure is reported as not found when
    // the portal has no region file, and as corrupt otherwise.
    const bool has_region = p.find(dat::kRegionFileId) != nullptr;
    auto world = world_bake::World::from(std::move(p), std::move(c));
    if (!world.ok()) raise(has_region ? Family::kCorrupt : Family::kNotFound, world.error());
    return std::move(world).value();
  }

  world_bake::World world_;
  py::object region_;
};

py::array_t<std::uint16_t> landblocks_with_terrain(const World& world) {
  std::vector<std::uint16_t> ids;
  {
    py::gil_scoped_release unlocked;
    ids = world.world().landblocks_with_terrain();
  }
  py::array_t<std::uint16_t> out(static_cast<py::ssize_t>(ids.size()));
  if (!ids.empty()) std::memcpy(out.mutable_data(), ids.data(), ids.size() * sizeof(std::uint16_t));
  return out;
}

py::array bake(const World& world, std::int64_t landblock, bool slope) {
  const std::uint16_t id = landblock_of(landblock);
  std::vector<SceneryPlacement> rows;
  {
    py::gil_scoped_release unlocked;
    // Only the placements are kept; the rest of the bake's result is dropped.
    rows = world.world().bake(id, slope).placements;
  }
  return array_of(std::move(rows), placement_dtype());
}

py::array bake_many(const World& world, const std::vector<std::int64_t>& landblocks, unsigned threads, bool slope) {
  if (threads == 0) throw py::value_error("threads must be at least 1");
  std::vector<std::uint16_t> ids;
  ids.reserve(landblocks.size());
  // Every id is range-checked before any baking starts, so one bad id raises ValueError and no
  // work is done.
  for (const std::int64_t id : landblocks) ids.push_back(landblock_of(id));
  const py::dtype& dtype = landblock_placement_dtype();

  world_bake::BakeSettings settings;
  settings.bilinear_with_slope = slope;
  settings.threads = threads;
  // Each worker lays its landblock's rows out in the result's text, used
  // here as a byte buffer, so that the sink only appends them.
  settings.finish = [](world_bake::BakedLandblock& out, const world_bake::LandblockBake& baked) {
    // Runs in the worker threads, packing 52-byte rows into out.text. The sink then only has to
    // copy whole rows, never convert them.
    out.text.resize(baked.placements.size() * sizeof(LandblockRow));
    char* at = out.text.data();
    for (const SceneryPlacement& p : baked.placements) {
      const LandblockRow row(baked.landblock, p);
      std::memcpy(at, &row, sizeof row);
      at += sizeof row;
    }
  };
  std::vector<LandblockRow> rows;
  bool interrupted = false;
  {
    py::gil_scoped_release unlocked;
    std::size_t handed = 0;
    // The sink appends each landblock's rows as it arrives. Every 1024th call, it takes the GIL
    // back to run Python signal handlers. Once a handler raises, such as KeyboardInterrupt, it
    // returns false, and that exception stays set for the throw below.
    world.world().bake_many(ids, settings, [&](world_bake::BakedLandblock&& baked) {
      // The row count comes from the byte length: 5200 bytes of text are 100 rows of 52.
      const std::size_t n = baked.text.size() / sizeof(LandblockRow);
      const std::size_t at = rows.size();
      rows.resize(at + n);
      if (n != 0) std::memcpy(static_cast<void*>(rows.data() + at), baked.text.data(), n * sizeof(LandblockRow));
      // Now and then, let Ctrl-C stop a long bake.
      if (++handed % 1024 == 0) {
        py::gil_scoped_acquire locked;
        if (PyErr_CheckSignals() != 0) interrupted = true;
      }
      return !interrupted;
    });
  }
  if (interrupted) throw py::error_already_set();
  return array_of(std::move(rows), dtype);
}

}  // namespace

}  // namespace quillmoor::python

PYBIND11_MODULE(_quillmoor, m) {
  using namespace quillmoor::python;
  namespace dat = quillmoor::dat;
  m.doc() = "Archives, their records and the scenery bake (the extension behind the quillmoor package).";

  PyObject* error = PyErr_NewExceptionWithDoc(
      "quillmoor.Error",
      "Every error of the module. `report` is the error report as the tools print it, `chain` its lines: the "
      "headline, then each cause.",
      PyExc_Exception, nullptr);
  // NotFoundError and CorruptError take Error as their base, which is what makes Error the
  // family's root.
  PyObject* not_found = PyErr_NewExceptionWithDoc("quillmoor.NotFoundError",
                                                  "An archive path or a file id that is not there.", error, nullptr);
  PyObject* corrupt = PyErr_NewExceptionWithDoc("quillmoor.CorruptError",
                                                "Bytes that do not read: a damaged archive or file.", error, nullptr);
  // Checked only after all three are made; any null means the pending Python error is raised from
  // import.
  if (error == nullptr || not_found == nullptr || corrupt == nullptr) throw py::error_already_set();
  // Set before any class is bound, so every method after this can raise into the family.
  g_errors = {error, not_found, corrupt};
  m.attr("Error") = py::handle(error);
  m.attr("NotFoundError") = py::handle(not_found);
  m.attr("CorruptError") = py::handle(corrupt);

  bind_record(m);

  py::class_<dat::VerifyProblem>(m, "Problem", "One problem the integrity check found.")
      .def_readonly("file_id", &dat::VerifyProblem::file_id, "The file's id; None for the header or a directory node.")
      .def_readonly("what", &dat::VerifyProblem::what,
                    "The part that failed: 'header', 'block chain', a record name ...")
      .def_readonly("detail", &dat::VerifyProblem::detail, "The error chain on one line.")
      .def("__str__", &dat::problem_line)
      .def("__repr__", [](const dat::VerifyProblem& p) { return "<Problem " + dat::problem_line(p) + ">"; });

  py::class_<Archive>(m, "Archive", "An archive, opened once; its files read by id. Safe to share between threads.")
      .def(py::init<std::filesystem::path>(), py::arg("path"))
      .def_property_readonly("path", &Archive::path)
      .def("info", &archive_info)
      .def("ids", &archive_ids, py::arg("kind") = py::none())
      .def("read", &archive_read, py::arg("file_id"))
      .def("parse", &archive_parse, py::arg("file_id"), py::arg("as_") = py::none())
      .def("verify", &archive_verify)
      .def("__len__", [](const Archive& a) { return a.db().file_count(); })
      .def("__contains__",
           [](const Archive& a, std::int64_t id) {
             // Out-of-range ids simply give False here, whereas read and parse raise ValueError
             // for them.
             return id >= 0 && id <= 0xFFFFFFFFll && a.db().find(static_cast<std::uint32_t>(id)) != nullptr;
           })
      .def("__repr__", [](const Archive& a) {
        return "<quillmoor.Archive " + display(a.path()) + ", " + std::to_string(a.db().file_count()) + " files>";
      });

  py::class_<World>(m, "World",
                    "A world's two archives and its region, opened once. Immutable: any number of threads may bake "
                    "from one World at once.")
      .def(py::init<const std::filesystem::path&, const std::filesystem::path&, unsigned>(), py::arg("portal"),
           py::arg("cell"), py::arg("threads") = 1)
      .def_property_readonly("region", &World::region)
      .def("landblocks_with_terrain", &landblocks_with_terrain)
      .def("bake", &bake, py::arg("landblock"), py::arg("slope") = false)
      .def("bake_many", &bake_many, py::arg("landblocks"), py::arg("threads") = 1, py::arg("slope") = false);

  // Each call hands back the one cached dtype.
  m.def("placement_dtype", [] { return placement_dtype(); });
  m.def("landblock_placement_dtype", [] { return landblock_placement_dtype(); });
}
