// Text for XML and HTML: the pictures' labels and titles, which may come
// from files of another machine.
#pragma once

#include <string>
#include <string_view>

namespace quillmoor::common {

// `text` (taken as UTF-8, invalid bytes replaced) with &, <, >, " and '
// as entities, so that it stands as text in an element or an attribute
// value and never as markup; control characters other than tab, line feed
// and carriage return, which XML cannot hold, become U+FFFD.
std::string xml_escape(std::string_view text);

}  // namespace quillmoor::common
