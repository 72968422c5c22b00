/*
 * Renders baked map tiles as one SVG picture. The layers are terrain coloured by height band,
 * roads, faint landblock borders, building footprints, placement dots coloured by how common their
 * model is, and a legend on the right. render_map first scans every tile for the landblock bounds,
 * the finite height range, counts and per-model tallies. It then sizes the picture from the grid
 * of landblocks and writes each layer in turn into one string through appendf. Detail drops with
 * size: beyond kFullDetailLandblocks tiles, each landblock becomes one averaged cell without
 * roads, and marks or footprints past their limits are left out and only counted in the legend.
 */
#include "apps/bake_tool/svg_map.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "quillmoor/common/xml_escape.h"
namespace quillmoor::bake_tool {

namespace {

// px and py add local mark coordinates to multiples of this value directly, so local x and y are
// taken to run from 0 to 192 within a landblock.
constexpr int kLandblockUnits = 192;
// Heights are split into this many equal bands between the lowest and highest finite cell height.
constexpr int kHeightLevels = 24;

struct Rgb {
  double r, g, b;
};

std::string hex_colour(Rgb c) {
  const auto channel = [](double v) {
    const double clamped = std::clamp(v, 0.0, 1.0);
    // Each channel is clamped to 0..1 and scaled to 0..255 with rounding: 0.15 gives
    // lround(38.25), which is 38 and prints as 26.
    return static_cast<int>(std::lround(clamped * 255.0));
  };
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", channel(c.r), channel(c.g), channel(c.b));
  return buf;
}

int height_level(float height, float low, float high) {
  // A range that is not increasing, such as the 0,0 that render_map falls back to, and any NaN or
  // infinite height give level 0. Example: low 0, high 240, height 100 gives t 0.4167 and level
  // 10; height 240 gives 24, which is clamped to 23.
  if (!(high > low) || !std::isfinite(height)) return 0;
  const double t = (static_cast<double>(height) - low) / (static_cast<double>(high) - low);
  const double level = std::floor(t * kHeightLevels);
  return static_cast<int>(std::clamp(level, 0.0, static_cast<double>(kHeightLevels - 1)));
}

std::string level_colour(int level) {
  // Dark green through olive to a light grey.
  const Rgb stops[] = {{0.15, 0.32, 0.15}, {0.45, 0.55, 0.30}, {0.62, 0.60, 0.50}, {0.88, 0.88, 0.86}};
  // Each level takes the colour at the middle of its band across three segments: level 0 gives
  // t=0.0625, near the first stop, and level 23 gives t=2.9375, so i=2 and f=0.9375. min(2, …)
  // keeps stops[i + 1] inside the array.
  const double t = (level + 0.5) / kHeightLevels * 3.0;
  const int i = std::min(2, static_cast<int>(t));
  const double f = t - i;
  const Rgb a = stops[i], b = stops[i + 1];
  return hex_colour({a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f});
}

// printf into `out`, however long the text.
void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The copy is needed because the first vsnprintf consumes args, and the second attempt must
  // start again from the first argument.
  va_list again;
  va_copy(again, args);
  char buf[512];
  const int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  // vsnprintf returns the full length the text needs, so a result of 512 or more is formatted
  // again straight into out. The extra byte holds the NUL and is trimmed off afterwards. A
  // zero-length result or an error appends nothing.
  if (n > 0 && static_cast<std::size_t>(n) < sizeof buf) {
    out.append(buf, static_cast<std::size_t>(n));
  } else if (n > 0) {
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out.data() + at, static_cast<std::size_t>(n) + 1, format, again);
    out.resize(at + static_cast<std::size_t>(n));
  }
  va_end(again);
}

}  // namespace

std::string model_colour(std::size_t rank) {
  // The Okabe-Ito palette: eight colours that stay apart for every common
  // kind of colour blindness and at small sizes.
  static constexpr const char* kOkabeIto[kModelColours] = {"#e69f00", "#56b4e9", "#009e73", "#f0e442",
                                                           "#0072b2", "#d55e00", "#cc79a7", "#000000"};
  // Ranks below kModelColours index the palette. Higher ranks, which render_map gives to every
  // less common model, all get white.
  return rank < kModelColours ? kOkabeIto[rank] : "#ffffff";
}

std::string model_name(std::uint32_t obj_id) {
  char id[16];
  std::snprintf(id, sizeof id, "0x%08X", obj_id);
  // The top byte of the id picks the wording: 0x01000005 becomes "0x01000005 graphics object" and
  // 0x02000010 becomes "0x02000010 setup". Any other id prints as hex alone.
  switch (obj_id >> 24) {
    case 0x01: return std::string(id) + " graphics object";
    case 0x02: return std::string(id) + " setup";
    default: return id;
  }
}

std::string height_colour(float height, float low, float high) { return level_colour(height_level(height, low, high)); }

std::string render_map(std::span<const world_bake::MapTile> tiles, const std::string& title) {
  std::string svg;
  if (tiles.empty()) {
    svg +=
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"40\" viewBox=\"0 0 400 40\">"
        "<text x=\"10\" y=\"25\" font-family=\"sans-serif\" font-size=\"16\">no landblocks baked</text></svg>\n";
    return svg;
  }
  // The bounds start inverted so the first tile sets them. x is the id's high byte and y its low
  // byte, each 0..255.
  int x0 = 255, x1 = 0, y0 = 255, y1 = 0;
  float low = INFINITY, high = -INFINITY;
  std::size_t marks = 0, footprints = 0, with_terrain = 0;
  std::map<std::uint32_t, std::size_t> per_model;  // ordered: ties rank by id
  for (const world_bake::MapTile& t : tiles) {
    const int x = t.landblock >> 8, y = t.landblock & 0xFF;
    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    marks += t.marks.size();
    footprints += t.footprints.size();
    for (const world_bake::MapMark& m : t.marks) ++per_model[m.obj_id];
    if (!t.has_terrain) continue;
    ++with_terrain;
    for (const float h : t.cell_height) {
      if (!std::isfinite(h)) continue;
      low = std::min(low, h), high = std::max(high, h);
    }
  }
  // If no tile had a finite height, low is still +inf and high -inf. Both become 0, so the legend
  // prints 0 at each end and every level is 0.
  if (!(low <= high)) low = high = 0;
  // Models ranked by their number of placements; the first kModelColours
  // have a colour each, the rest share white.
  std::vector<std::pair<std::uint32_t, std::size_t>> models(per_model.begin(), per_model.end());
  std::stable_sort(models.begin(), models.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::pair<std::uint32_t, std::size_t>> ranks;  // by id
  // Ranks past kModelColours are clamped to it, so all rarer models share the white group. ranks
  // is re-sorted by id so rank_of can binary-search. Every mark's id has an entry, because
  // per_model counted every mark.
  for (std::size_t i = 0; i < models.size(); ++i) ranks.emplace_back(models[i].first, std::min(i, kModelColours));
  std::sort(ranks.begin(), ranks.end());
  const auto rank_of = [&](std::uint32_t id) {
    return std::lower_bound(ranks.begin(), ranks.end(), std::make_pair(id, std::size_t{0}))->second;
  };
  // Each limit is checked on its own, so a large map can still draw its marks while leaving out
  // footprints, or the other way round.
  const bool full_detail = tiles.size() <= kFullDetailLandblocks;
  const bool draw_marks = marks <= kMaxMarks;
  const bool draw_footprints = footprints <= kMaxFootprints;

  const int width = (x1 - x0 + 1) * kLandblockUnits;
  const int height = (y1 - y0 + 1) * kLandblockUnits;
  // The legend and margins scale with the picture: a 10 by 5 landblock map is 1920 by 960 units,
  // so unit is 32 and the legend is 800 units wide.
  const double unit = std::max(width, height) / 60.0;  // legend spacing
  const double legend_width = 25.0 * unit;
  // Margins for the landblock ids: y on the left, x along the bottom.
  const double left = 2.6 * unit;
  const double bottom = 2.8 * unit;
  const double total_width = left + width + legend_width;
  // The height is at least 34 units so the legend fits beside a short, wide map.
  const double total_height = std::max<double>(height + bottom, 34.0 * unit);
  // Landblock space to picture space, north up.
  const auto px = [&](int lb_x, float x) { return (lb_x - x0) * kLandblockUnits + static_cast<double>(x); };
  const auto py = [&](int lb_y, float y) {
    return (y1 - lb_y) * kLandblockUnits + (kLandblockUnits - static_cast<double>(y));
  };

  // The displayed width is fixed at 1600 pixels, and the height keeps the viewBox's aspect ratio.
  appendf(svg,
          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %.0f %.0f\" "
          "font-family=\"sans-serif\">\n",
          1600, static_cast<int>(std::lround(1600.0 * total_height / total_width)), total_width, total_height);
  appendf(svg, "<rect width=\"%.0f\" height=\"%.0f\" fill=\"#f4f4f0\"/>\n", total_width, total_height);
  // The landblock ids along two edges, every `step`-th when there are many.
  {
    const double font = 1.0 * unit;
    appendf(svg, "<g id=\"ids\" font-size=\"%.1f\" fill=\"#202020\" text-anchor=\"middle\">\n", font);
    const int columns = x1 - x0 + 1, rows = y1 - y0 + 1;
    // Each edge gets at most about 26 labels: for 60 columns, step is (60+25)/26 = 3, so every
    // third id is labelled.
    const int step = std::max(1, (std::max(columns, rows) + 25) / 26);
    for (int x = 0; x < columns; x += step) {
      appendf(svg, "<text x=\"%.1f\" y=\"%.1f\">%02X</text>\n", left + (x + 0.5) * kLandblockUnits, height + 1.2 * unit,
              x0 + x);
    }
    for (int y = 0; y < rows; y += step) {
      appendf(svg, "<text x=\"%.1f\" y=\"%.1f\">%02X</text>\n", left / 2,
              (rows - 1 - y + 0.5) * kLandblockUnits + 0.35 * font, y0 + y);
    }
    appendf(svg, "<text x=\"%.1f\" y=\"%.1f\" font-size=\"%.1f\">landblock id XXYY: XX below, YY at the left</text>\n",
            left + width / 2.0, height + 2.4 * unit, 0.8 * unit);
    svg += "</g>\n";
  }
  appendf(svg, "<g id=\"map\" transform=\"translate(%.1f,0)\">\n", left);
  appendf(svg, "<rect width=\"%d\" height=\"%d\" fill=\"#303030\"/>\n", width, height);

  // Terrain and roads, one row of cells at a time, equal neighbours joined.
  const int cells = full_detail ? 8 : 1;
  // At full detail each landblock splits into 8 by 8 cells of 24 units; otherwise it is a single
  // 192-unit cell.
  const double cell_units = static_cast<double>(kLandblockUnits) / cells;
  std::vector<const world_bake::MapTile*> by_position(static_cast<std::size_t>((x1 - x0 + 1) * (y1 - y0 + 1)), nullptr);
  for (const world_bake::MapTile& t : tiles) {
    // by_position is column-major, with index (x - x0) * rows + (y - y0), which is the layout
    // tile_at reads back. Grid positions with no tile stay null.
    by_position[static_cast<std::size_t>(((t.landblock >> 8) - x0) * (y1 - y0 + 1) + ((t.landblock & 0xFF) - y0))] = &t;
  }
  const auto tile_at = [&](int gx, int gy) -> const world_bake::MapTile* {
    const int lx = gx / cells, ly = gy / cells;
    const world_bake::MapTile* t = by_position[static_cast<std::size_t>(lx * (y1 - y0 + 1) + ly)];
    return t != nullptr && t->has_terrain ? t : nullptr;
  };
  // -1 means no terrain: such cells are skipped and the dark background shows through. At reduced
  // detail the 64 cell heights are averaged. At full detail gx % 8 picks the cell's x and gy % 8
  // its y, in x-major order.
  const auto level_at = [&](int gx, int gy) -> int {
    const world_bake::MapTile* t = tile_at(gx, gy);
    if (t == nullptr) return -1;
    if (!full_detail) {
      double sum = 0;
      for (const float h : t->cell_height) sum += h;
      return height_level(static_cast<float>(sum / 64.0), low, high);
    }
    return height_level(t->cell_height[static_cast<std::size_t>((gx % 8) * 8 + gy % 8)], low, high);
  };
  // The road bit uses the same x-major index as cell_height, bit (x*8 + y) of road_cells, and is
  // only read at full detail.
  const auto road_at = [&](int gx, int gy) -> bool {
    const world_bake::MapTile* t = tile_at(gx, gy);
    return t != nullptr && full_detail && ((t->road_cells >> ((gx % 8) * 8 + gy % 8)) & 1) != 0;
  };
  const int columns = (x1 - x0 + 1) * cells, rows = (y1 - y0 + 1) * cells;
  std::string roads;
  svg += "<g id=\"terrain\" shape-rendering=\"crispEdges\">\n";
  for (int gy = 0; gy < rows; ++gy) {
    // Row gy 0 is the southernmost, so row gy is drawn from the top at (rows-1-gy)*cell_units.
    const double top = (rows - 1 - gy) * cell_units;
    for (int gx = 0; gx < columns;) {
      const int level = level_at(gx, gy);
      // Runs of equal level along a row become one rect: levels 3,3,3,-1,5 give a three-cell rect,
      // a skipped gap and a one-cell rect.
      int end = gx + 1;
      while (end < columns && level_at(end, gy) == level) ++end;
      if (level >= 0) {
        appendf(svg, "<rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" fill=\"%s\"/>\n", gx * cell_units, top,
                (end - gx) * cell_units, cell_units, level_colour(level).c_str());
      }
      gx = end;
    }
    for (int gx = 0; gx < columns;) {
      if (!road_at(gx, gy)) {
        ++gx;
        continue;
      }
      int end = gx + 1;
      while (end < columns && road_at(end, gy)) ++end;
      // Roads gather in a separate string so their whole group is written after all the terrain
      // and is drawn above it.
      appendf(roads, "<rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\"/>\n", gx * cell_units, top,
              (end - gx) * cell_units, cell_units);
      gx = end;
    }
  }
  svg += "</g>\n<g id=\"roads\" fill=\"#8b5a2b\" fill-opacity=\"0.85\" shape-rendering=\"crispEdges\">\n";
  svg += roads;
  svg += "</g>\n";

  // Landblock borders, faint.
  svg += "<g id=\"grid\" stroke=\"#000\" stroke-opacity=\"0.35\" stroke-width=\"1.5\">\n";
  // Only interior borders are drawn, from 1 to count-1; the map rectangle itself forms the outer
  // edge.
  for (int x = 1; x <= x1 - x0; ++x)
    appendf(svg, "<line x1=\"%d\" y1=\"0\" x2=\"%d\" y2=\"%d\"/>\n", x * kLandblockUnits, x * kLandblockUnits, height);
  for (int y = 1; y <= y1 - y0; ++y)
    appendf(svg, "<line x1=\"0\" y1=\"%d\" x2=\"%d\" y2=\"%d\"/>\n", y * kLandblockUnits, width, y * kLandblockUnits);
  svg += "</g>\n";

  if (draw_footprints) {
    svg += "<g id=\"footprints\" fill=\"#ffffff\" fill-opacity=\"0.35\" stroke=\"#101010\" stroke-width=\"2\">\n";
    for (const world_bake::MapTile& t : tiles) {
      for (const auto& r : t.footprints) {
        if (!(r.min_x <= r.max_x && r.min_y <= r.max_y)) continue;  // a mesh of NaN points only
        // A footprint's top-left corner in the picture is its min x and max y, because py flips
        // the y axis.
        appendf(svg, "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>\n", px(t.landblock >> 8, r.min_x),
                py(t.landblock & 0xFF, r.max_y), static_cast<double>(r.max_x - r.min_x),
                static_cast<double>(r.max_y - r.min_y));
      }
    }
    svg += "</g>\n";
  }

  if (draw_marks) {
    // One group per colour, in rank order (the shared white last), marks
    // in bake order.
    std::vector<std::string> groups(kModelColours + 1);
    // groups has one more entry than there are palette colours, and the last entry is the shared
    // white group. Within each group, marks keep the tiles' order.
    for (const world_bake::MapTile& t : tiles) {
      for (const world_bake::MapMark& m : t.marks) {
        appendf(groups[rank_of(m.obj_id)], "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"5\"/>\n", px(t.landblock >> 8, m.x),
                py(t.landblock & 0xFF, m.y));
      }
    }
    svg += "<g id=\"placements\" stroke=\"#000\" stroke-width=\"1\">\n";
    for (std::size_t rank = 0; rank < groups.size(); ++rank) {
      // Colours with no marks get no group at all.
      if (groups[rank].empty()) continue;
      appendf(svg, "<g fill=\"%s\">\n", model_colour(rank).c_str());
      svg += groups[rank];
      svg += "</g>\n";
    }
    svg += "</g>\n";
  }
  svg += "</g>\n";  // the map

  // The legend.
  const double lx = left + width + unit;
  // After each legend line, ly moves down by a fixed multiple of unit.
  double ly = 1.5 * unit;
  const double font = 0.8 * unit;
  appendf(svg, "<g id=\"legend\" font-size=\"%.1f\" fill=\"#202020\">\n", font);
  appendf(svg, "<text x=\"%.1f\" y=\"%.1f\" font-weight=\"bold\">%s</text>\n", lx, ly,
          common::xml_escape(title).c_str());
  ly += 1.2 * unit;
  char line[256];
  std::snprintf(line, sizeof line, "%zu landblocks (%zu with terrain), %zu placements", tiles.size(), with_terrain,
                marks);
  appendf(svg, "<text x=\"%.1f\" y=\"%.1f\">%s</text>\n", lx, ly, line);
  ly += 1.6 * unit;
  appendf(svg, "<text x=\"%.1f\" y=\"%.1f\">terrain height, in the archive's height units</text>\n", lx, ly);
  ly += 1.4 * unit;
  const double swatch = 0.8 * unit;
  // The 24 swatches share a bar 12 units wide, and each is widened by half a unit so no gaps show
  // between neighbours.
  for (int i = 0; i < kHeightLevels; ++i) {
    appendf(svg, "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\"/>\n",
            lx + i * (12.0 * unit / kHeightLevels), ly - swatch, 12.0 * unit / kHeightLevels + 0.5, swatch,
            level_colour(i).c_str());
  }
  ly += 1.0 * unit;
  // The rounded low and high heights label the two ends of the bar.
  appendf(svg, "<text x=\"%.1f\" y=\"%.1f\">%ld</text>\n", lx, ly, std::lround(static_cast<double>(low)));
  appendf(svg, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%ld</text>\n", lx + 12.0 * unit, ly,
          std::lround(static_cast<double>(high)));
  ly += 1.4 * unit;
  // key draws the shape given, prints the text beside it and then advances ly. That is why each
  // shape in buf is formatted from the current ly just before its key call.
  const auto key = [&](const std::string& shape, const std::string& text) {
    svg += shape;
    appendf(svg, "<text x=\"%.1f\" y=\"%.1f\">%s</text>\n", lx + 1.4 * unit, ly, common::xml_escape(text).c_str());
    ly += 1.2 * unit;
  };
  char buf[256];
  std::snprintf(buf, sizeof buf, "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#8b5a2b\"/>\n", lx,
                ly - swatch, swatch, swatch);
  key(buf, full_detail ? "road cell (as the bake tests it)" : "roads not drawn at this size");
  std::snprintf(buf, sizeof buf,
                "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#ffffff\" fill-opacity=\"0.35\" "
                "stroke=\"#101010\" stroke-width=\"2\"/>\n",
                lx, ly - swatch, swatch, swatch);
  key(buf, draw_footprints ? "building footprint" : "footprints left out (" + std::to_string(footprints) + ")");
  std::snprintf(buf, sizeof buf, "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#303030\"/>\n", lx,
                ly - swatch, swatch, swatch);
  key(buf, "no terrain (missing or unreadable)");
  // An empty shape gives a legend line with text only.
  if (!draw_marks) key("", "placements left out (" + std::to_string(marks) + ")");
  ly += 0.6 * unit;
  appendf(svg, "<text x=\"%.1f\" y=\"%.1f\" font-weight=\"bold\">placements by model (Okabe-Ito colours)</text>\n", lx,
          ly);
  ly += 1.3 * unit;
  const auto dot = [&](std::size_t rank) {
    std::snprintf(buf, sizeof buf,
                  "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"%.1f\" fill=\"%s\" stroke=\"#000\" stroke-width=\"0.6\"/>\n",
                  lx + swatch / 2, ly - swatch / 2, swatch / 2, model_colour(rank).c_str());
    return std::string(buf);
  };
  // Only the top kModelColours models are named one by one. With eleven models and kModelColours
  // 8, the legend shows eight lines and then "3 other models" followed by their total count of
  // placements.
  const std::size_t shown = std::min(models.size(), kModelColours);
  for (std::size_t i = 0; i < shown; ++i)
    key(dot(i), model_name(models[i].first) + "  " + std::to_string(models[i].second));
  if (models.size() > shown) {
    std::size_t rest = 0;
    for (std::size_t i = shown; i < models.size(); ++i) rest += models[i].second;
    key(dot(kModelColours), std::to_string(models.size() - shown) + " other models  " + std::to_string(rest));
  }
  svg += "</g>\n</svg>\n";
  return svg;
}

}  // namespace quillmoor::bake_tool
