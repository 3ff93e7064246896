#pragma once

#include "device/layouts/store_catalog.h"

namespace tavrin::StoreStarter {

// The catalogue built into the app, so the store has something to show
// before any other catalogue is known: five skins, then five keyboards.
// Built once, on first use from any thread; its part ids are fresh in each
// run and fixed within it.
const StoreCatalog& catalog();

}  // namespace tavrin::StoreStarter
