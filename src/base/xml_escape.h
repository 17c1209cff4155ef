#pragma once
// Text placed literally in XML, as element content or an attribute value.
#include <string>
#include <string_view>

namespace vemo::base {

// & < > " ' as their entities; everything else unchanged.
std::string xml_escape(std::string_view text);

}  // namespace vemo::base
