#include "app/tray/site_address.h"

#ifndef TAVRIN_SITE_ADDRESS
#define TAVRIN_SITE_ADDRESS ""
#endif

namespace qel::app {

std::string_view builtSiteAddress() { return TAVRIN_SITE_ADDRESS; }

}  // namespace qel::app
