// "AEGP Layer Suite" version 14: the layers of a composition, their switches,
// span, source, names, parents and layer-to-world matrices. A layer handle is
// the project's layer; handles of deleted or unknown layers are refused (516).
#pragma once

#include "headless/project_services.h"
#include "platform/aegp_project_suites.h"

namespace headless {

const AEGP_LayerSuite14* LayerSuite();

// Handle conversions shared by the project suites.
inline AEGP_LayerH ToHandle(Layer* l) { return reinterpret_cast<AEGP_LayerH>(l); }
inline AEGP_CompH ToHandle(Composition* c) { return reinterpret_cast<AEGP_CompH>(c); }
inline AEGP_ItemH ToHandle(Item* i) { return reinterpret_cast<AEGP_ItemH>(i); }
// The project object behind a handle, or null when the project does not hold it.
Layer* FromHandle(ProjectServices* s, AEGP_LayerH h);
Composition* FromHandle(ProjectServices* s, AEGP_CompH h);
Item* FromHandle(ProjectServices* s, AEGP_ItemH h);
// The composition that holds a layer.
Composition* LayerComp(ProjectServices* s, const Layer* layer);

}  // namespace headless
