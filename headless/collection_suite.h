// "AEGP Collection Suite" version 2: lists of layers, streams, keyframes or
// effects the effect builds (for example a selection). Each collection is in
// the ledger under "collection" until disposed.
#pragma once

#include <vector>

#include "headless/project_services.h"
#include "platform/aegp_project_suites.h"

namespace headless {

const AEGP_CollectionSuite2* CollectionSuite();

// The items of a live collection, or null.
const std::vector<AEGP_CollectionItemV2>* CollectionItems(ProjectServices* s, AEGP_Collection2H collection);
void FreeAllCollections();

}  // namespace headless
