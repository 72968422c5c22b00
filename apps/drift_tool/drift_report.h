// The drift report to look at (quillmoor-drift A B --html FILE): one
// self-contained HTML file, with no network access and no other file. It
// holds the map of the compared landblocks coloured by drift, with their
// ids on the axes; the summary and the two sides' provenance side by side;
// and, a click on a drifted landblock away (on the map or in the list),
// its differing lines and fields with their ulps and the first stage of
// the bake that computed something else.
//
// Everything taken from the inputs (lines, ids, provenance, file names) is
// data: it travels as JSON inside a script element that never runs, every
// '<', '>' and '&' written as a \u escape so that no text can close that
// element, and the page puts it on screen as text only. A content security
// policy forbids every fetch.
#pragma once

#include <string>

#include "quillmoor/compare/drift.h"

namespace quillmoor::drift_tool {

// The report of `comparison` between `a` and `b`; `summary` is the line
// the text report ends with.
std::string drift_report_html(const compare::Comparison& comparison, const compare::BakeInput& a,
                              const compare::BakeInput& b, const std::string& summary);

}  // namespace quillmoor::drift_tool
