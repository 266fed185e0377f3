// "PF World Transform Suite" version 1: the host's world copy.
#pragma once

#include "platform/pf_suites.h"

namespace headless {

// The suite table. `copy` fails as the call "copy" is told to (failure
// injection), else copies the overlap of the two worlds' rectangles (whole
// worlds when null) pixel for pixel; both worlds must have the same depth
// (PF_WorldFlag_DEEP), or the call answers 516.
const PF_WorldTransformSuite1* WorldTransformSuite();

}  // namespace headless
