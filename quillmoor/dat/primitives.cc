/*
 * Implements the shared primitive readers on BinReader. They cover strings with a length prefix
 * and a variable-width integer whose first byte's top two bits pick 1, 2 or 4 bytes. They also
 * cover a list counted by that integer and alignment to 4.
 */
#include "quillmoor/dat/primitives.h"

#include "quillmoor/common/text_encoding.h"

namespace quillmoor::dat {

BinResult<std::string> read_pstring(BinReader& reader, int width) {
  std::uint64_t length = 0;
  switch (width) {
    case 1: {
      QM_ASSIGN_OR_RETURN(length, reader.read_u8());
      break;
    }
    case 2: {
      QM_ASSIGN_OR_RETURN(length, reader.read_u16());
      break;
    }
    case 4: {
      QM_ASSIGN_OR_RETURN(length, reader.read_u32());
      break;
    }
    // The width is checked before any read, so an unsupported width consumes nothing and the error
    // carries the untouched position.
    default: return common::Err{BinError::assertion("Unsupported PString length size", reader.position())};
  }
  // A zero length returns before read_bytes or decoding are reached.
  if (length == 0) return std::string();
  QM_ASSIGN_OR_RETURN(auto body, reader.read_bytes(length));
  return common::decode_with_bom_sniffing(body);
}

BinResult<common::Ok> align_to_4(BinReader& reader) {
  const std::uint64_t pos = reader.position();
  if (pos % 4 == 0) return common::Ok{};
  // For example, position 5 skips 3 bytes to reach 8.
  return reader.skip(4 - pos % 4);
}

BinResult<std::uint32_t> read_compressed_u32(BinReader& reader) {
  QM_ASSIGN_OR_RETURN(const std::uint8_t b0, reader.read_u8());
  if ((b0 & 0x80) == 0) return std::uint32_t{b0};
  QM_ASSIGN_OR_RETURN(const std::uint8_t b1, reader.read_u8());
  // Two-byte form (0x80 set, 0x40 clear): b0's low six bits are the high byte, so 0xBF 0xFF gives
  // 0x3FFF.
  if ((b0 & 0x40) == 0) return (std::uint32_t{b0 & 0x3Fu} << 8) | b1;
  QM_ASSIGN_OR_RETURN(const std::uint16_t low, reader.read_u16());
  // Four-byte form: b0's low six bits, then b1, then a 16-bit low half. For example, 0xC1 0x02
  // 0x34 0x12 gives 0x01021234, and the largest value is 0x3FFFFFFF.
  return (std::uint32_t{b0 & 0x3Fu} << 24) | (std::uint32_t{b1} << 16) | low;
}

BinResult<std::vector<std::uint32_t>> read_smart_vec(BinReader& reader) {
  QM_ASSIGN_OR_RETURN(const std::uint32_t count, read_compressed_u32(reader));
  return read_counted<std::uint32_t>(reader, count, 4, [&] { return reader.read_u32(); });
}

}  // namespace quillmoor::dat
