#include "apps/drift_tool/drift_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>

#include "quillmoor/common/xml_escape.h"

namespace quillmoor::drift_tool {

namespace {

// Widths of text in the sans-serif fonts a viewer picks, estimated from
// above: 0.6 of the font size per character (digits and capitals are the
// widest of the text drawn here).
constexpr double kCharWidth = 0.6;
constexpr double kTitleFont = 13.0;
constexpr double kFont = 11.0;
constexpr double kIdFont = 10.0;
constexpr double kMargin = 8.0;

// `text` broken at spaces into lines of at most `columns` characters (a
// longer word stays whole on a line of its own). Characters are counted as
// code points: the summary holds a dash of three bytes.
std::vector<std::string> wrap(const std::string& text, std::size_t columns) {
  const auto length = [](const std::string& s) {
    std::size_t n = 0;
    for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
  };
  std::vector<std::string> lines;
  std::string line;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    if (!line.empty() && length(line) + 1 + length(word) > columns) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    start = end + 1;
  }
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

void appendf(std::string& out, const char* format, double a, double b, const char* text) {
  char buf[160];
  std::snprintf(buf, sizeof buf, format, a, b);
  out += buf;
  out += common::xml_escape(text);
  out += "</text>\n";
}

}  // namespace

std::string drift_colour(double shade) {
  // Green (identical), then yellow to red as the drift grows.
  int r = 60, g = 170, b = 80;
  if (shade > 0.0) {
    const double s = std::clamp(shade, 0.0, 1.0);
    r = 240;
    g = static_cast<int>(220.0 * (1.0 - s));
    b = 40;
  }
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", r, g, b);
  return buf;
}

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
  // Every id that fits: two digits take about 13 px across and 11 down.
  const unsigned step_x = (16 + cell - 1) / cell, step_y = (12 + cell - 1) / cell;

  // The legend's widest line sets the least width; the title is wrapped to
  // the width.
  const char* const kRampLabel = "drifted: the farthest field's distance in ulps (log scale)";
  const char* const kBeyondLabel = "drifted beyond a distance: lines added, removed or moved, or by digest";
  const double legend_width = 22.0 + kCharWidth * kFont * static_cast<double>(std::string(kBeyondLabel).size());
  const double left = kMargin + 3.0 * kCharWidth * kIdFont;  // the y ids
  const double grid_width = values.empty() ? 0.0 : static_cast<double>(columns * cell);
  const double grid_height = values.empty() ? 0.0 : static_cast<double>(rows * cell);
  const double width = std::ceil(std::max({left + grid_width + kMargin, kMargin + legend_width + kMargin, 360.0}));
  const std::vector<std::string> title_lines =
      wrap(title, static_cast<std::size_t>(std::max(1.0, (width - 2.0 * kMargin) / (kCharWidth * kTitleFont))));
  const double title_height = 6.0 + 17.0 * static_cast<double>(title_lines.size());
  const double top = title_height + 6.0;
  const double axis_bottom = top + grid_height + (values.empty() ? 0.0 : 30.0);
  const double legend_top = axis_bottom + 10.0;
  // Landblocks inside the grid that neither input holds.
  const bool gaps = !values.empty() && std::size_t{columns} * rows > values.size();
  const double height = std::ceil(legend_top + (gaps ? 104.0 : 84.0) + kMargin);

  std::string svg;
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" "
                "font-family=\"sans-serif\">\n",
                width, height, width, height);
  svg += buf;
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  svg += "<g id=\"title\" font-size=\"13\">\n";
  for (std::size_t i = 0; i < title_lines.size(); ++i) {
    appendf(svg, "<text x=\"%.0f\" y=\"%.0f\">", kMargin, 18.0 + 17.0 * static_cast<double>(i), title_lines[i].c_str());
  }
  svg += "</g>\n";

  if (!values.empty()) {
    // The landblocks that neither input holds stay grey.
    std::snprintf(buf, sizeof buf, "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.0f\" height=\"%.0f\" fill=\"#d8d8d8\"/>\n",
                  left, top, grid_width, grid_height);
    svg += buf;
    // Thin white borders where the squares are large enough to count.
    svg += cell >= 8 ? "<g id=\"landblocks\" shape-rendering=\"crispEdges\" stroke=\"#ffffff\" stroke-width=\"1\">\n"
                     : "<g id=\"landblocks\" shape-rendering=\"crispEdges\">\n";
    for (const auto& [id, shade] : values) {
      const unsigned x = (id >> 8) - min_x, y = (id & 0xFF) - min_y;
      // y grows northwards: the highest row is drawn at the top.
      std::snprintf(buf, sizeof buf,
                    "<rect x=\"%.1f\" y=\"%.1f\" width=\"%u\" height=\"%u\" fill=\"%s\"><title>0x%04X</title></rect>\n",
                    left + x * cell, top + (rows - 1 - y) * cell, cell, cell, drift_colour(shade).c_str(), id);
      svg += buf;
    }
    svg += "</g>\n";

    // The landblock ids: x along the bottom, y at the left.
    svg += "<g id=\"ids\" font-size=\"10\" fill=\"#202020\">\n";
    for (unsigned x = 0; x < columns; x += step_x) {
      std::snprintf(buf, sizeof buf, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%02X</text>\n",
                    left + (x + 0.5) * cell, top + grid_height + 12.0, min_x + x);
      svg += buf;
    }
    for (unsigned y = 0; y < rows; y += step_y) {
      std::snprintf(buf, sizeof buf, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%02X</text>\n", left - 3.0,
                    top + (rows - 1 - y + 0.5) * cell + 3.5, min_y + y);
      svg += buf;
    }
    appendf(svg, "<text x=\"%.1f\" y=\"%.1f\">", left, top + grid_height + 25.0,
            "landblock id XXYY: XX below, YY at the left");
    svg += "</g>\n";
  }

  // The legend: every colour the map uses.
  svg += "<defs><linearGradient id=\"ramp\">";
  svg += "<stop offset=\"0\" stop-color=\"" + drift_colour(1e-9) + "\"/>";
  svg += "<stop offset=\"1\" stop-color=\"" + drift_colour(1.0) + "\"/>";
  svg += "</linearGradient></defs>\n";
  svg += "<g id=\"legend\" font-size=\"11\" fill=\"#202020\">\n";
  double y = legend_top;
  const auto swatch = [&](const std::string& fill, const char* label) {
    std::snprintf(buf, sizeof buf,
                  "<rect x=\"%.0f\" y=\"%.1f\" width=\"14\" height=\"14\" fill=\"%s\" stroke=\"#808080\"/>\n", kMargin,
                  y, fill.c_str());
    svg += buf;
    appendf(svg, "<text x=\"%.0f\" y=\"%.1f\">", kMargin + 22.0, y + 11.0, label);
    y += 20.0;
  };
  swatch(drift_colour(0.0), "identical");
  appendf(svg, "<text x=\"%.0f\" y=\"%.1f\">", kMargin, y + 11.0, kRampLabel);
  y += 16.0;
  std::snprintf(buf, sizeof buf,
                "<rect x=\"%.0f\" y=\"%.1f\" width=\"240\" height=\"10\" fill=\"url(#ramp)\" stroke=\"#808080\"/>\n",
                kMargin, y);
  svg += buf;
  for (const auto& [at, text, anchor] :
       {std::tuple{0.0, "1 ulp", "start"}, std::tuple{0.5, "2^12", "middle"}, std::tuple{1.0, "2^24 or more", "end"}}) {
    std::snprintf(buf, sizeof buf, "<text x=\"%.0f\" y=\"%.1f\" text-anchor=\"%s\">", kMargin + 240.0 * at, y + 22.0,
                  anchor);
    svg += buf;
    svg += std::string(text) + "</text>\n";
  }
  y += 28.0;
  swatch(drift_colour(1.0), kBeyondLabel);
  if (gaps) swatch("#d8d8d8", "in neither input");
  svg += "</g>\n</svg>\n";
  return svg;
}

}  // namespace quillmoor::drift_tool
