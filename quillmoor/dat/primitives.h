// Primitive readers shared by the hand-written format readers:
// length-prefixed strings, compact integers, counted id lists, alignment.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "quillmoor/dat/bin_reader.h"

namespace quillmoor::dat {

// A string with a 1-, 2- or 4-byte length prefix, decoded by the Encoding
// Standard (UTF-8/UTF-16 byte-order marks, windows-1252 otherwise). Any
// other width fails with "Unsupported PString length size" without
// consuming anything. Does not align.
BinResult<std::string> read_pstring(BinReader& reader, int width);

// Moves the position to the next multiple of 4 (relative to the file's
// first byte), without reading or checking the skipped bytes.
BinResult<common::Ok> align_to_4(BinReader& reader);

// One, two or four bytes; the top bits of the first byte give the width.
BinResult<std::uint32_t> read_compressed_u32(BinReader& reader);

// A compact count followed by that many unsigned 32-bit values.
BinResult<std::vector<std::uint32_t>> read_smart_vec(BinReader& reader);

// Fills every element of a fixed-size array with `read_one`, in order; the
// first failure is returned as it is (the elements before it stay read).
template <class T, std::size_t N, class F>
BinResult<common::Ok> read_array(std::array<T, N>& out, F&& read_one) {
  for (T& value : out) {
    QM_ASSIGN_OR_RETURN(value, read_one());
  }
  return common::Ok{};
}

// Reads `count` elements with `read_one`, in order; the first failure is
// returned as it is. The list reserves min(count, remaining bytes /
// `min_size`), where `min_size` is the fewest bytes an element takes: a
// count the remaining bytes cannot back sizes nothing in advance. Every
// counted list of the format readers is read through this one helper.
template <class T, class F>
BinResult<std::vector<T>> read_counted(BinReader& reader, std::uint64_t count, std::size_t min_size, F&& read_one) {
  std::vector<T> out;
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, reader.max_elements(min_size))));
  for (std::uint64_t i = 0; i < count; ++i) {
    QM_ASSIGN_OR_RETURN(T value, read_one());
    out.push_back(std::move(value));
  }
  return out;
}

}  // namespace quillmoor::dat
