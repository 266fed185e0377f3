// The host's side of the look blocks and the depth tables: each look slot's
// values, curves and gradient read at the frame time and turned into its
// LookBlock; the CAMERA group's two depth curves prepared into tables that
// the renderer evaluates by depth.
#pragma once

#include <cstdint>

#include "records/curve_record.h"
#include "records/gradient_record.h"
#include "scene/look_block.h"

// One look slot as read at the frame time.
struct LookReads {
    LookValues values;
    CurveRecord size_by_age;        // as stored; prepared when the block is filled
    CurveRecord opacity_by_age;
    GradientRecord gradient;        // "Color Gradient"
};

// The declared defaults of a look slot (the curves constant 1, the gradient white).
void InitLookReads(LookReads* reads);

// Reads look slot `slot` (0..3) at in_data's current time, in the order
// "Color", "Size", ... "Mass Variation". The first read that fails ends the
// call with its error; values not read keep theirs.
PF_Err ReadLookValues(PF_InData* in_data, A_long slot, LookReads* reads);

// The block of a look: its values converted (FillLookBlock), its "Size by
// Age" and "Opacity by Age" curves and its "Color Gradient" prepared.
void FillLookBlockFromReads(const LookReads& reads, uint8_t present, LookBlock* block);

// Bakes the atlas of every present look that is not a Rod. The textured
// looks (present, not a Rod, with a "Texture Layer" set) share the 64 MiB
// budget; returns each one's share.
uint64_t BakeLookTextures(PF_InData* in_data, LookBlock looks[kLookSlots], uint16_t bit_depth);

// A depth curve prepared for evaluation: normalised, its tangents, and
// whether it is the constant 1 (every point at y = 1).
struct DepthTable {
    CurveRecord curve;
    CurveTangentTable table;
    uint8_t constant;
};

// The CAMERA group's depth terms for the frame.
struct DepthTables {
    DepthTable visibility;      // "Visibility by Depth"
    DepthTable size;            // "Size by Depth"
    float inv_depth_range;      // 1 / (far − near), 0 without a range
};

void PrepareDepthTable(const CurveRecord& raw, DepthTable* table);

// "Visibility by Depth" and "Size by Depth" read at in_data's current time
// (the defaults when no record is there) and prepared, with the depth range
// of "Far" and "Near". Returns the first read error.
PF_Err ReadDepthTables(PF_InData* in_data, float far_depth, float near_depth, DepthTables* tables);

// The table's value at a depth: its place between near (0) and far (1),
// clamped, through the curve; exactly 1 for a constant curve or without a
// depth range.
float EvaluateDepthTable(const DepthTable& table, float inv_depth_range, float near_depth, float depth);
