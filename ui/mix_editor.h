// The mix editor of each emitter's "Set Particles": a chip per active look
// with a checkbox, and under it a share bar split into one segment per look
// in use with draggable dividers. Every edit also touches the board record,
// whose wires show the same weights. A divider drag carries the divider in
// continue_refcon[0].
#pragma once

#include "platform/ae_custom_ui.h"
#include "records/mix_record.h"

// "Set Particles" of emitter 1..4 (8, 59, 110, 161); -1 for any other index.
A_long MixEditorEmitter(A_long index);

// Active looks in look order; returns the count.
A_long ActiveLookList(PF_ParamDef* const params[], A_long looks[4]);
// The active looks whose weight is above 0, in look order.
A_long MixShareList(const MixRecord& mix, const A_long* active, A_long active_count, A_long shares[4]);
// Position k = (w_0 + .. + w_k) / S over the shares; the last is exactly 1.
void MixDividerPositions(const MixRecord& mix, const A_long* shares, A_long count, float positions[4]);

struct MixEditorGeometry {
    bool chips_shown;        // the control is at least 56 pixels tall
    float chip_top;          // chip row, 16 pixels tall
    float chip_x0, chip_width;
    A_long chip_count;
    float bar_x0, bar_x1, bar_y0, bar_y1, bar_width;
};
MixEditorGeometry MixLayout(const PF_Rect& frame, A_long chip_count);
// The chip under a point, or -1.
A_long MixChipAt(const MixEditorGeometry& g, float x, float y);
// The divider within 5 pixels of x (the later one on a tie), or -1.
A_long MixDividerAt(const MixEditorGeometry& g, const float* positions, A_long share_count, float x);

PF_Err StoreMixEdit(PF_InData* in_data, PF_ParamDef* params[], PF_EventExtra* extra, const MixRecord& mix);

PF_Err MixEditorCursor(PF_InData* in_data, PF_ParamDef* params[], PF_EventExtra* extra);
PF_Err MixEditorClick(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_EventExtra* extra);
PF_Err MixEditorDrag(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_EventExtra* extra);
PF_Err DrawMixEditor(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_EventExtra* extra);
