#include "quillmoor/dat/directory_node.h"

namespace quillmoor::dat {

BinResult<common::Ok> DirectoryNode::check_entry_count() const {
  if (entry_count() <= kNodeMaxEntries) return common::Ok{};
  BinReader reader(std::span<const std::uint8_t>(bytes_, kNodeSize));
  reader.set_position(kNodeSize);
  QM_TRY(DatFileEntry::read(reader));
  return common::Ok{};  // not reached: the node has no bytes left
}

}  // namespace quillmoor::dat
