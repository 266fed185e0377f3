// The curve editor: the custom control of the six curve parameters (each
// look's "Opacity by Age" and "Size by Age", the camera's "Visibility by
// Depth" and "Size by Depth"). A box with a quarter grid in which points are
// added, dragged, made corners and deleted, and a row of six presets under
// it. It keeps nothing between events: a point drag carries the point's slot
// in continue_refcon[0].
#pragma once

#include "platform/ae_custom_ui.h"
#include "records/curve_record.h"

bool IsCurveParam(A_long index);

// The editor's geometry from its control rectangle: the curve box (a point
// (x, y) of the record lies at (left + width·x, bottom - height·y)) and the
// six preset buttons under it.
struct CurveEditorGeometry {
    float left, top, right, bottom;  // the box
    float width, height;             // at least 4 each
    float button_width;
    float button_top, button_bottom;
};
CurveEditorGeometry CurveEditorLayout(const PF_Rect& frame);

enum CurvePreset : A_long {
    CurvePresetFlat = 0,
    CurvePresetIn = 1,
    CurvePresetOut = 2,
    CurvePresetInOut = 3,
    CurvePresetFlipV = 4,
    CurvePresetFlipH = 5,
    CurvePresetCount = 6,
};

// The preset button under a point, or -1.
A_long CurvePresetButtonAt(const CurveEditorGeometry& g, float x, float y);
// The point within 7 pixels of (x, y), the highest index first; -1 for none.
A_long PickCurvePoint(const CurveRecord& curve, const CurveEditorGeometry& g, float x, float y);
// Applies a preset to a normalised curve and normalises the result.
void ApplyCurvePreset(CurveRecord* curve, A_long preset);

// The parameter's curve: the default, or its value's bytes, normalised.
void ReadCurveParam(PF_InData* in_data, PF_ParamDef* params[], A_long index, CurveRecord* curve);
// Writes an edited curve into the parameter in place, flagged changed, and
// asks for the control to be repainted.
PF_Err StoreCurveEdit(PF_InData* in_data, PF_ParamDef* params[], PF_EventExtra* extra, const CurveRecord& curve);

PF_Err CurveEditorCursor(PF_InData* in_data, PF_ParamDef* params[], PF_EventExtra* extra);
PF_Err CurveEditorClick(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_EventExtra* extra);
PF_Err CurveEditorDrag(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_EventExtra* extra);
PF_Err DrawCurveEditor(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_EventExtra* extra);
