// Records of the archives as Python objects: every record and nested
// structure a `Record` with one attribute per field, in the order and under
// the names of the inspector's JSON (`quillmoor-dat show`), with the values
// exact: floats widened to Python floats without rounding, ids and flags as
// integers, payloads as bytes, keyed sections as dicts by integer key.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "quillmoor/dat/record.h"
#include "quillmoor/dat/region.h"

namespace quillmoor::python {

// One record or nested structure: its type's name ("Scene", "ObjectDesc",
// "Frame", ...) and its fields in record order.
class Record {
 public:
  Record(std::string type_name, pybind11::dict fields) : type_name_(std::move(type_name)), fields_(std::move(fields)) {}

  const std::string& type_name() const { return type_name_; }
  const pybind11::dict& fields() const { return fields_; }

 private:
  std::string type_name_;
  pybind11::dict fields_;
};

// Adds the Record class to the module.
void bind_record(pybind11::module_& m);

// A record read by dat::read_record, and the region a World loaded.
pybind11::object to_python(const dat::AnyRecord& record);
pybind11::object to_python(const dat::Region& region);

// Text of the archives (UTF-8, malformed bytes replaced as the inspector's
// JSON replaces them).
pybind11::str text(const std::string& utf8);

}  // namespace quillmoor::python
