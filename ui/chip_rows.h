// Chip rows: popups whose choices are emitters, looks or colliders, shown in
// the Effect Controls panel as one row of toggle chips offering only the
// choices that exist at the moment. Also the routing predicates that tell a
// chip row and a gradient parameter from the other custom controls.
#pragma once

#include "platform/ae_custom_ui.h"

// "Flow Around", each emitter's "Parent" and "Parent Particle", and the
// twelve affected-emitters popups of the modifiers.
bool IsChipRowParam(A_long index);
// The looks' and zones' "Color Gradient".
bool IsGradientParam(A_long index);

enum : A_long { ChipRowMaxChips = 4 };

// The chips of a row, in ascending order of their values (an emitter, look or
// collider slot); returns their count, 0 for a parameter that is no chip row.
A_long ChipRowChoices(PF_InData* in_data, PF_ParamDef* params[], A_long index, A_long values[ChipRowMaxChips]);

// The geometry of a row of `count` chips in a control rectangle, shared by
// the drawing, the clicks and the cursor: one row from `top` to `bottom`,
// chip i spanning x0 + i·(width + gap) .. that + width, edges included.
struct ChipRowGeometry {
    float x0, top, bottom;
    float width, gap;
    A_long count;
};
ChipRowGeometry ChipRowLayout(const PF_Rect& frame, A_long count);
// The chip under a point, or -1.
A_long ChipRowChipAt(const ChipRowGeometry& row, float x, float y);

// PF_Event_DO_CLICK and PF_Event_DRAW of a chip row.
PF_Err ChipRowClick(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_EventExtra* extra);
PF_Err DrawChipRow(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_EventExtra* extra);
