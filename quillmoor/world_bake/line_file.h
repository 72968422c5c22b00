// A landblock's placement lines as a file: "0x{:04X}.scenery.jsonl", one
// line per placement, each followed by a line feed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quillmoor/common/error_chain.h"
#include "quillmoor/common/result.h"

namespace quillmoor::world_bake {

// "0x{:04X}.scenery.jsonl"
std::string line_file_name(std::uint16_t landblock);

// The landblock a line file's name stands for; nothing for other names.
std::optional<std::uint16_t> parse_line_file_name(std::string_view name);

// The landblock's file in `directory`: each line followed by a line feed,
// nothing else; the file is created or replaced.
common::Result<common::Ok, common::ErrorChain> write_lines(const std::filesystem::path& directory,
                                                           std::uint16_t landblock, std::span<const std::string> lines);

// The lines of a landblock's file, without their line feeds (a last line
// without one still counts). The error names the file.
common::Result<std::vector<std::string>, common::ErrorChain> read_lines(const std::filesystem::path& directory,
                                                                        std::uint16_t landblock);

// Every landblock file in `directory`, by landblock; files of other names
// are passed over. The error names the folder or the file that could not
// be read.
using LinesByLandblock = std::map<std::uint16_t, std::vector<std::string>>;
common::Result<LinesByLandblock, common::ErrorChain> read_line_directory(const std::filesystem::path& directory);

}  // namespace quillmoor::world_bake
