// Bytes built in code by a few writer calls, for reader tests: every
// table of hostile inputs builds its cases this way.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "quillmoor/authoring/byte_writer.h"

namespace quillmoor::test_support {

// The bytes that `fill(writer)` writes.
template <class Fill>
std::vector<std::uint8_t> bytes_of(Fill fill) {
  authoring::ByteWriter writer;
  fill(writer);
  return std::move(writer).bytes();
}

}  // namespace quillmoor::test_support
