#include "apps/drift_tool/drift_map.h"

#include <algorithm>
#include <cstdio>

#include "quillmoor/common/xml_escape.h"

namespace quillmoor::drift_tool {

std::string drift_map_svg(const std::vector<std::pair<std::uint16_t, double>>& values, const std::string& title) {
  unsigned min_x = 255, max_x = 0, min_y = 255, max_y = 0;
  for (const auto& [id, shade] : values) {
    min_x = std::min(min_x, static_cast<unsigned>(id >> 8));
    max_x = std::max(max_x, static_cast<unsigned>(id >> 8));
    min_y = std::min(min_y, static_cast<unsigned>(id & 0xFF));
    max_y = std::max(max_y, static_cast<unsigned>(id & 0xFF));
  }
  if (values.empty()) min_x = max_x = min_y = max_y = 0;
  const unsigned columns = max_x - min_x + 1, rows = max_y - min_y + 1;
  const unsigned cell = std::max(2u, std::min(24u, 768u / std::max(columns, rows)));
  const unsigned top = 28, width = std::max(columns * cell, 360u), height = top + rows * cell + 24;
  std::string svg;
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%u\" height=\"%u\" viewBox=\"0 0 %u %u\">\n", width,
                height, width, height);
  svg += buf;
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  svg +=
      "<text x=\"4\" y=\"18\" font-family=\"sans-serif\" font-size=\"12\">" + common::xml_escape(title) + "</text>\n";
  for (const auto& [id, shade] : values) {
    const unsigned x = (id >> 8) - min_x, y = (id & 0xFF) - min_y;
    // Green (identical), then yellow to red as the drift grows.
    int r = 60, g = 170, b = 80;
    if (shade > 0.0) {
      const double s = std::clamp(shade, 0.0, 1.0);
      r = 240;
      g = static_cast<int>(220.0 * (1.0 - s));
      b = 40;
    }
    // y grows northwards: the highest row is drawn at the top.
    std::snprintf(
        buf, sizeof buf,
        "<rect x=\"%u\" y=\"%u\" width=\"%u\" height=\"%u\" fill=\"#%02x%02x%02x\"><title>0x%04X</title></rect>\n",
        x * cell, top + (rows - 1 - y) * cell, cell, cell, r, g, b, id);
    svg += buf;
  }
  std::snprintf(buf, sizeof buf,
                "<text x=\"4\" y=\"%u\" font-family=\"sans-serif\" font-size=\"11\">green: identical; yellow to red: "
                "1 ulp to 2^24 ulps or no distance</text>\n",
                height - 8);
  svg += buf;
  svg += "</svg>\n";
  return svg;
}

}  // namespace quillmoor::drift_tool
