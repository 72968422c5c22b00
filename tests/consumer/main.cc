// Opens a portal archive with the installed library and parses its region
// file: read_region PORTAL_DAT. Prints the region file's size and the region's name.
#include <cstdio>

#include "quillmoor/common/error_chain.h"
#include "quillmoor/dat/archive.h"
#include "quillmoor/dat/region.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: read_region PORTAL_DAT\n", stderr);
    return 2;
  }
  auto portal = quillmoor::dat::DatDatabase::open(argv[1]);
  if (!portal.ok()) {
    std::fputs(quillmoor::common::render_report(portal.error().to_chain().context("open portal")).c_str(), stderr);
    return 1;
  }
  auto bytes = portal->get_file(quillmoor::dat::kRegionFileId);
  if (!bytes.ok()) {
    std::fputs(quillmoor::common::render_report(bytes.error().to_chain().context("fetch Region")).c_str(), stderr);
    return 1;
  }
  quillmoor::dat::BinReader reader(*bytes);
  auto region = quillmoor::dat::Region::unpack(reader);
  if (!region.ok()) {
    std::fputs(quillmoor::common::render_report(region.error().to_chain().context("parse Region")).c_str(), stderr);
    return 1;
  }
  std::printf("region: %zu bytes, %s\n", bytes->size(), region->name.c_str());
  return 0;
}
