#pragma once

#include <string_view>

namespace qel::app {

// The product's web page as the build names it (TAVRIN_SITE_ADDRESS); empty
// when it names none, and the menu then offers no site.
std::string_view builtSiteAddress();

}  // namespace qel::app
