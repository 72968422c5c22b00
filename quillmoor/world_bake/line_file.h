// A landblock's placement lines as a file: "0x{:04X}.scenery.jsonl", one
// line per placement, each followed by a line feed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "quillmoor/common/error_chain.h"
#include "quillmoor/common/result.h"

namespace quillmoor::world_bake {

// "0x{:04X}.scenery.jsonl"
std::string line_file_name(std::uint16_t landblock);

// The landblock's file in `directory`: each line followed by a line feed,
// nothing else; the file is created or replaced.
common::Result<common::Ok, common::ErrorChain> write_lines(const std::filesystem::path& directory,
                                                           std::uint16_t landblock, std::span<const std::string> lines);

}  // namespace quillmoor::world_bake
