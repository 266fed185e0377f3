// The colour bar of a look as the board draws it: its colour, the gradient
// along the bar when the look's gradient varies, and whether the look takes
// its colour from elsewhere (a light or its parent), which the bar shows as
// stripes.
#pragma once

#include "records/gradient_record.h"

struct LookSwatch {
    float red, green, blue;  // 0..1
    float alpha;             // always 1
    const GradientRecord* gradient;      // the look's gradient when it varies along its length, else null
    const GradientExponents* exponents;  // with `gradient`
    A_u_char colour_from_elsewhere;
};
