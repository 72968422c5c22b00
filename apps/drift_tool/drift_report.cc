/*
 * Builds one self-contained HTML drift report. report_data turns the Comparison and the two inputs
 * into a single JSON object. drift_report_html joins the page head, the escaped title, the style
 * and body markup, that JSON made script-safe inside an application/json script element, and the
 * script that parses it. In the browser the script fills the provenance and stage tables and draws
 * the landblock map on a canvas. It shows one landblock's detail when the user clicks the map,
 * uses "go to", or presses a list button. The key names set in report_data are exactly the ones
 * the script reads.
 */
#include "apps/drift_tool/drift_report.h"

#include "quillmoor/common/hex.h"
#include "quillmoor/common/json.h"
#include "quillmoor/common/xml_escape.h"

namespace quillmoor::drift_tool {

using common::Json;
using compare::BakeInput;
using compare::Comparison;
using compare::Distance;

namespace {

const char* kind_name(BakeInput::Kind kind) {
  switch (kind) {
    case BakeInput::Kind::kDirectory: return "folder of line files";
    case BakeInput::Kind::kStream: return "stream";
    case BakeInput::Kind::kDigest: return "digest";
    case BakeInput::Kind::kTrace: return "trace";
  }
  // Reached only for a value outside the four enumerators.
  return "?";
}

// With no distance the value is null. The script then shows an empty cell, or leaves out "largest
// distance".
Json distance_json(const std::optional<Distance>& d) {
  if (!d) return Json();
  return Json::string(compare::describe(*d));
}

Json side_json(const BakeInput& input) {
  // Provenance is an array of [key, value] pairs, which keeps the order of digest.totals. The
  // script merges the keys of both sides in first-seen order and marks a row when the two values
  // differ or one side lacks the key.
  Json provenance = Json::array();
  for (const auto& [key, value] : input.digest.totals) {
    provenance.push(Json::array().push(Json::string(key)).push(Json::string(value)));
  }
  return Json::object()
      .set("path", Json::string(input.path))
      .set("kind", Json::string(kind_name(input.kind)))
      .set("provenance", std::move(provenance));
}

// The comparison as the page's data.
Json report_data(const Comparison& c, const BakeInput& a, const BakeInput& b, const std::string& summary) {
  Json cells = Json::array();
  unsigned x0 = 255, x1 = 0, y0 = 255, y1 = 0;
  // Each cell is [id, shade]. The id's high byte is x and its low byte is y, so 0xA9B4 is at x
  // 0xA9, y 0xB4. The loop also tracks the bounding box of all ids.
  for (const auto& [id, shade] : c.shades) {
    cells.push(Json::array().push(Json::number(std::uint64_t{id})).push(Json::number(shade)));
    x0 = std::min(x0, static_cast<unsigned>(id >> 8));
    x1 = std::max(x1, static_cast<unsigned>(id >> 8));
    y0 = std::min(y0, static_cast<unsigned>(id & 0xFF));
    y1 = std::max(y1, static_cast<unsigned>(id & 0xFF));
  }
  // With no cells the bounds would stay at 255/0. The script would then compute 0 − 255 + 1
  // columns. Zeroes give it a single-cell grid instead.
  if (c.shades.empty()) x0 = x1 = y0 = y1 = 0;
  Json drifted = Json::object();
  for (const auto& d : c.drifted) {
    Json fields = Json::array();
    for (const auto& f : d.fields) {
      fields.push(Json::array()
                      .push(Json::string(f.field))
                      .push(Json::string(f.a))
                      .push(Json::string(f.b))
                      .push(distance_json(f.distance)));
    }
    Json only_a = Json::array(), only_b = Json::array();
    for (const auto& line : d.only_a) only_a.push(Json::string(line));
    for (const auto& line : d.only_b) only_b.push(Json::string(line));
    Json entry =
        Json::object()
            .set("lines_a", Json::number(d.lines_a))
            .set("lines_b", Json::number(d.lines_b))
            .set("missing_a", Json::boolean(d.missing_a))
            .set("missing_b", Json::boolean(d.missing_b))
            .set("first_stage", d.first_stage ? Json::string(scenery_bake::stage_name(*d.first_stage)) : Json());
    // Line-level keys exist only when lines are known. The script returns before reading any of
    // them when lines_known is false.
    if (c.lines_known) {
      // first_line is zero-based here and shown one-based, so index 0 is written as 1. Null means
      // no differing line, and the script then skips that table.
      entry.set("first_line", d.first_line ? Json::number(std::uint64_t{*d.first_line + 1}) : Json())
          .set("a", Json::string(d.first_a))
          .set("b", Json::string(d.first_b))
          .set("fields", std::move(fields))
          .set("drifted_lines", Json::number(d.drifted_lines))
          .set("other_numbers", Json::number(d.renumbered))
          .set("only_a", std::move(only_a))
          .set("only_a_count", Json::number(d.only_a_count))
          .set("only_b", std::move(only_b))
          .set("only_b_count", Json::number(d.only_b_count))
          .set("moved", Json::number(d.moved))
          .set("largest", distance_json(d.largest));
    }
    // The script looks entries up by "0x" plus four upper-case hex digits (its hex4), for example
    // "0x00A9". This key has to read the same way, or show() and the hover text treat the
    // landblock as identical.
    drifted.set(common::hex_id(d.landblock, 4), std::move(entry));
  }
  Json differing = Json::array();
  // Only the names of the differing provenance fields go in; the values come from each side's own
  // provenance.
  for (const auto& f : c.provenance) differing.push(Json::string(f.field));
  // std::map iterates in Stage order, so the stage names come out in that order. The script shows
  // the union of both objects' names, but only when stages_known is true.
  const auto counts = [](const std::map<scenery_bake::Stage, std::uint64_t>& by) {
    Json out = Json::object();
    for (const auto& [stage, n] : by) out.set(scenery_bake::stage_name(stage), Json::number(n));
    return out;
  };
  return Json::object()
      .set("summary", Json::string(summary))
      .set("a", side_json(a))
      .set("b", side_json(b))
      .set("differing_provenance", std::move(differing))
      .set("lines_known", Json::boolean(c.lines_known))
      .set("stages_known", Json::boolean(c.stages_known))
      .set("drifted_by_stage", counts(c.drifted_by_stage))
      .set("same_output_by_stage", counts(c.same_output_by_stage))
      .set("grid", Json::array()
                       .push(Json::number(std::uint64_t{x0}))
                       .push(Json::number(std::uint64_t{x1}))
                       .push(Json::number(std::uint64_t{y0}))
                       .push(Json::number(std::uint64_t{y1})))
      .set("cells", std::move(cells))
      .set("drifted", std::move(drifted));
}

// JSON that can stand inside a script element: no '<', '>' or '&' at all.
std::string script_safe(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  for (const char ch : json) {
    switch (ch) {
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default: out += ch;
    }
  }
  return out;
}

// Ends with <title> still open. The Content-Security-Policy allows only inline style and script
// and data: images, so the page fetches nothing.
constexpr const char* kHead = R"HTML(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; img-src data:">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>)HTML";

// Closes the title, then gives the style and a body of empty elements that the script fills by id.
// It ends with the data script element still open.
constexpr const char* kStyle = R"HTML(</title>
<style>
body { font: 14px/1.4 system-ui, sans-serif; margin: 16px 24px; color: #1d1d1d; background: #fafaf7; }
h1 { font-size: 20px; margin: 0 0 4px; }
h2 { font-size: 16px; margin: 18px 0 6px; }
#summary { font-weight: 600; margin: 0 0 12px; }
#top { display: flex; gap: 24px; flex-wrap: wrap; align-items: flex-start; }
#map-box { flex: 0 0 auto; }
#side { flex: 1 1 420px; min-width: 320px; }
table { border-collapse: collapse; font-size: 13px; }
th, td { border-bottom: 1px solid #ddd; padding: 2px 8px; text-align: left; vertical-align: top; }
td.value, td.line { font-family: ui-monospace, monospace; word-break: break-all; }
tr.differs td { background: #fde8d8; }
#legend { display: flex; flex-wrap: wrap; gap: 12px; font-size: 12px; margin-top: 6px; }
#legend span.swatch { display: inline-block; width: 12px; height: 12px; margin-right: 4px; vertical-align: -2px; border: 1px solid #888; }
#detail { border: 1px solid #ccc; background: #fff; padding: 8px 12px; margin-top: 12px; min-height: 60px; }
#detail .stage { font-weight: 600; color: #9b2f00; }
#list button { font-family: ui-monospace, monospace; margin: 2px; border: 1px solid #bbb; background: #fff; cursor: pointer; }
#list button.selected { background: #ffe08a; }
canvas { border: 1px solid #999; cursor: crosshair; }
</style>
</head>
<body>
<h1>Drift report</h1>
<p id="summary"></p>
<div id="top">
<div id="map-box">
<canvas id="map" width="10" height="10" role="img" aria-label="map of the compared landblocks coloured by drift"></canvas>
<div id="legend"></div>
<p id="hover">Click a landblock for its detail.</p>
</div>
<div id="side">
<h2>The two sides and their provenance</h2>
<table id="provenance"><thead><tr><th></th><th>A</th><th>B</th></tr></thead><tbody></tbody></table>
<h2 id="stages-title" hidden>First differing stage</h2>
<table id="stages" hidden><thead><tr><th>stage</th><th>drifted LBs</th><th>same output, other stage</th></tr></thead><tbody></tbody></table>
</div>
</div>
<h2>Landblock</h2>
<div id="detail">No landblock chosen.</div>
<h2>Drifted landblocks</h2>
<p><label>Go to landblock <input id="goto" size="6" placeholder="A9B4"></label></p>
<div id="list"></div>
<script type="application/json" id="data">)HTML";

// Closes the data element. The script sizes cells as floor(768 / max(columns, rows)) kept within
// 2..24, so 32 columns give 24 and 200 give 3. Rows are drawn with the highest y at the top.
// landblockAt reverses cellBox using the canvas border offsets. Non-positive shades are green, and
// others get green 220·(1 − min(1, shade)), so 0.5 gives rgb(240,110,40). The list shows the first
// 400 drifted ids. window.report exposes cellBox and show.
constexpr const char* kScript = R"HTML(</script>
<script>
"use strict";
const data = JSON.parse(document.getElementById("data").textContent);
const $ = (id) => document.getElementById(id);
function el(tag, text, cls) {
  const e = document.createElement(tag);
  if (text !== undefined && text !== null) e.textContent = String(text);
  if (cls) e.className = cls;
  return e;
}
function hex4(n) { return "0x" + n.toString(16).toUpperCase().padStart(4, "0"); }
function hex2(n) { return n.toString(16).toUpperCase().padStart(2, "0"); }
$("summary").textContent = data.summary;

// The two sides: their paths and kinds, then the provenance of digests.
(function provenance() {
  const body = $("provenance").tBodies[0];
  const row = (name, a, b, differs) => {
    const tr = el("tr", undefined, differs ? "differs" : "");
    tr.append(el("th", name), el("td", a, "value"), el("td", b, "value"));
    body.append(tr);
  };
  row("input", data.a.path, data.b.path, false);
  row("kind", data.a.kind, data.b.kind, data.a.kind !== data.b.kind);
  const keys = [];
  const of = (side) => new Map(side.provenance);
  const pa = of(data.a), pb = of(data.b);
  for (const [k] of data.a.provenance.concat(data.b.provenance)) if (!keys.includes(k)) keys.push(k);
  for (const k of keys) row(k, pa.has(k) ? pa.get(k) : "", pb.has(k) ? pb.get(k) : "", pa.get(k) !== pb.get(k));
  if (!keys.length) row("provenance", "none (only digests carry it)", "", false);
})();

(function stages() {
  const names = Object.keys(Object.assign({}, data.drifted_by_stage, data.same_output_by_stage));
  if (!data.stages_known) return;
  $("stages").hidden = false;
  $("stages-title").hidden = false;
  const body = $("stages").tBodies[0];
  for (const s of names) {
    const tr = el("tr");
    tr.append(el("td", s), el("td", data.drifted_by_stage[s] || 0), el("td", data.same_output_by_stage[s] || 0));
    body.append(tr);
  }
})();

// The map: one square per compared landblock, north up, ids on the axes.
const [x0, x1, y0, y1] = data.grid;
const columns = x1 - x0 + 1, rows = y1 - y0 + 1;
const cell = Math.max(2, Math.min(24, Math.floor(768 / Math.max(columns, rows))));
const margin = { left: 44, bottom: 36, top: 8, right: 8 };
const canvas = $("map");
const shades = new Map(data.cells);
function colour(shade) {
  if (shade === undefined) return null;
  if (shade <= 0) return "#3caa50";
  const g = Math.round(220 * (1 - Math.min(1, shade)));
  return "rgb(240," + g + ",40)";
}
function cellBox(id) {
  const x = (id >> 8) - x0, y = (id & 255) - y0;
  return { x: margin.left + x * cell, y: margin.top + (rows - 1 - y) * cell, w: cell, h: cell };
}
function draw(selected) {
  const w = margin.left + columns * cell + margin.right, h = margin.top + rows * cell + margin.bottom;
  if (canvas.width !== w) { canvas.width = w; canvas.height = h; }
  const g = canvas.getContext("2d");
  g.fillStyle = "#ffffff";
  g.fillRect(0, 0, w, h);
  g.fillStyle = "#d8d8d8";
  g.fillRect(margin.left, margin.top, columns * cell, rows * cell);
  for (const [id, shade] of data.cells) {
    const b = cellBox(id);
    g.fillStyle = colour(shade);
    g.fillRect(b.x, b.y, b.w, b.h);
  }
  if (selected !== undefined) {
    const b = cellBox(selected);
    g.strokeStyle = "#000";
    g.lineWidth = 2;
    g.strokeRect(b.x - 1, b.y - 1, b.w + 2, b.h + 2);
  }
  // Landblock ids: x (the high byte) below, y (the low byte) at the left,
  // as many as fit.
  g.fillStyle = "#202020";
  g.font = "11px sans-serif";
  const every = Math.max(1, Math.ceil(22 / cell));
  g.textAlign = "center";
  for (let x = 0; x < columns; x += every) g.fillText(hex2(x0 + x), margin.left + (x + 0.5) * cell, margin.top + rows * cell + 13);
  g.textAlign = "right";
  const everyY = Math.max(1, Math.ceil(14 / cell));
  for (let y = 0; y < rows; y += everyY) g.fillText(hex2(y0 + y), margin.left - 4, margin.top + (rows - 1 - y + 0.5) * cell + 4);
  g.textAlign = "center";
  g.fillText("landblock x (XX of 0xXXYY)", margin.left + columns * cell / 2, margin.top + rows * cell + 30);
  g.save();
  g.translate(10, margin.top + rows * cell / 2);
  g.rotate(-Math.PI / 2);
  g.fillText("landblock y (YY)", 0, 0);
  g.restore();
}
(function legend() {
  const items = [["#3caa50", "identical"], [colour(1 / 24), "1 ulp"], [colour(0.5), "4096 ulps"],
                 [colour(1), "2^24 ulps and more, or no distance (lines or digests differ)"], ["#d8d8d8", "not compared"]];
  for (const [c, text] of items) {
    const span = el("span");
    const sw = el("span", undefined, "swatch");
    sw.style.background = c;
    span.append(sw, document.createTextNode(text));
    $("legend").append(span);
  }
})();

function show(id) {
  draw(id);
  const box = $("detail");
  box.replaceChildren();
  const name = hex4(id);
  const d = data.drifted[name];
  box.append(el("h3", "LB " + name));
  if (!shades.has(id)) { box.append(el("p", "Not compared: in neither input.")); return; }
  if (!d) { box.append(el("p", "Identical on both sides.")); return; }
  box.append(el("p", d.lines_a + " vs " + d.lines_b + " lines" + (d.missing_a ? " (missing in A)" : "") + (d.missing_b ? " (missing in B)" : "")));
  if (data.stages_known) box.append(el("p", "first differing stage: " + (d.first_stage === null ? "none (only the lines differ)" : d.first_stage), "stage"));
  if (!data.lines_known) { box.append(el("p", "Compared by digest: no line detail.")); return; }
  if (d.first_line !== null) {
    box.append(el("p", "first differing line: " + d.first_line));
    const t = el("table");
    const tr = (k, v) => { const r = el("tr"); r.append(el("th", k), el("td", v, "line")); t.append(r); };
    tr("A", d.a === "" ? "(none)" : d.a);
    tr("B", d.b === "" ? "(none)" : d.b);
    box.append(t);
  }
  if (d.fields.length) {
    const t = el("table", undefined, "fields");
    const head = el("tr");
    head.append(el("th", "field"), el("th", "A"), el("th", "B"), el("th", "distance"));
    t.append(head);
    for (const [field, a, b, dist] of d.fields) {
      const r = el("tr");
      r.append(el("td", field), el("td", a, "value"), el("td", b, "value"), el("td", dist === null ? "" : dist));
      t.append(r);
    }
    box.append(t);
  }
  box.append(el("p", d.drifted_lines + " lines differ; " + d.other_numbers + " with other numbers, " + d.only_a_count + " only in A, " +
                      d.only_b_count + " only in B, " + d.moved + " moved" + (d.largest === null ? "" : "; largest distance " + d.largest)));
  for (const [side, lines, count] of [["A", d.only_a, d.only_a_count], ["B", d.only_b, d.only_b_count]]) {
    for (const line of lines) box.append(el("p", "only in " + side + ": " + line, "line"));
    if (count > lines.length) box.append(el("p", "only in " + side + ": … and " + (count - lines.length) + " more"));
  }
  for (const b of document.querySelectorAll("#list button")) b.classList.toggle("selected", b.dataset.id === name);
}

// The landblock under the pointer (inside the canvas's border), if any.
function landblockAt(event) {
  const r = canvas.getBoundingClientRect();
  const x = Math.floor((event.clientX - r.left - canvas.clientLeft - margin.left) / cell);
  const y = rows - 1 - Math.floor((event.clientY - r.top - canvas.clientTop - margin.top) / cell);
  if (x < 0 || x >= columns || y < 0 || y >= rows) return undefined;
  return ((x0 + x) << 8) | (y0 + y);
}
canvas.addEventListener("click", (event) => {
  const id = landblockAt(event);
  if (id !== undefined) show(id);
});
canvas.addEventListener("mousemove", (event) => {
  const id = landblockAt(event);
  if (id === undefined) return;
  $("hover").textContent = "LB " + hex4(id) + (data.drifted[hex4(id)] ? ": drifted" : shades.has(id) ? ": identical" : "");
});
$("goto").addEventListener("change", (event) => {
  const v = parseInt(event.target.value.replace(/^0x/i, ""), 16);
  if (!Number.isNaN(v) && v >= 0 && v <= 0xFFFF) show(v);
});

(function list() {
  const names = Object.keys(data.drifted);
  const shown = names.slice(0, 400);
  for (const name of shown) {
    const b = el("button", name);
    b.dataset.id = name;
    b.addEventListener("click", () => show(parseInt(name, 16)));
    $("list").append(b);
  }
  if (names.length > shown.length) $("list").append(el("p", "… and " + (names.length - shown.length) + " more: click them on the map or go to them by id."));
  if (!names.length) $("list").append(el("p", "None."));
})();

draw();
window.report = { cellBox, show };
</script>
</body>
</html>
)HTML";

}  // namespace

std::string drift_report_html(const Comparison& c, const BakeInput& a, const BakeInput& b, const std::string& summary) {
  // The order is fixed: each constant ends inside the element that the next piece fills.
  std::string html = kHead;
  // The paths are arbitrary text, so they are escaped before going into the title element.
  html += common::xml_escape("quillmoor-drift: " + a.path + " vs " + b.path);
  html += kStyle;
  // Script element content is not entity-decoded, so the JSON is made script-safe here instead of
  // being XML-escaped.
  html += script_safe(report_data(c, a, b, summary).dump());
  html += kScript;
  return html;
}

}  // namespace quillmoor::drift_tool
