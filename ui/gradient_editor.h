// The gradient editor: the custom control of the looks' and zones' "Color
// Gradient". A colour bar with the stops as markers under it and a midpoint
// diamond per segment, and three buttons ("Reset", "Even", "Flip"). While the
// gradient is not in use the control is drawn faded and ignores the mouse. A
// drag carries the index in continue_refcon[0] and the kind in [1].
#pragma once

#include "platform/ae_custom_ui.h"
#include "records/gradient_record.h"

struct GradientEditorGeometry {
    float x0, x1, width;     // the bar across; position p lies at x0 + width·p
    float y0, y1;            // the bar down; markers hang under y1, diamonds sit 7 above it
    float button_width;
    float button_top, button_bottom;
};
GradientEditorGeometry GradientEditorLayout(const PF_Rect& frame);

enum GradientHandleKind : A_long { GradientHandleNone = 0, GradientHandleStop = 1, GradientHandleMidpoint = 2 };
enum GradientPreset : A_long { GradientPresetReset = 0, GradientPresetEven = 1, GradientPresetFlip = 2 };

// The button under a point (0..2), or -1.
A_long GradientButtonAt(const GradientEditorGeometry& g, float x, float y);
// The stop or midpoint under a point: its kind, and its index in `*index`.
A_long PickGradientHandle(const GradientRecord& gradient, const GradientEditorGeometry& g, float x, float y,
                          A_long* index);
// Applies a button's preset and normalises.
void ApplyGradientPreset(GradientRecord* gradient, A_long preset);

PF_Err StoreGradientEdit(PF_InData* in_data, PF_ParamDef* params[], PF_EventExtra* extra,
                         const GradientRecord& gradient);

PF_Err GradientEditorCursor(PF_InData* in_data, PF_ParamDef* params[], PF_EventExtra* extra);
PF_Err GradientEditorClick(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_EventExtra* extra);
PF_Err GradientEditorDrag(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_EventExtra* extra);
PF_Err DrawGradientEditor(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_EventExtra* extra);
