// Reading a flow block's parameters (the fluid's "Turbulence" block or the
// "Displacement" block) into its FlowSettings at the frame time.
#pragma once

#include "flow/flow_settings.h"
#include "platform/ae_effect.h"

// Reads the block that `table` names at in_data's current time into
// `settings`, which the caller has filled with DefaultFlowSettings. Float
// sliders, popups, integer sliders and checkboxes are read in a fixed order:
// strength, scale, evolution, detail, model (plus the table's model offset),
// evolution mode, octave scale, octave multiplier, Kolmogorov gain, octave
// rotation, rate exponent, flow advect, particle jitter, spectrum, modes,
// k range, field preview, mask, mask radius, mask softness; then, when the
// block has an obstacle, the obstacle shape, radius, normal x, y, z and skin;
// then distort and distort scale. The first failing read ends the call and
// its error is returned: the fields read before keep their new values, the
// others their defaults. After every value has been read the mask centre and,
// when the block has one, the obstacle centre are read as full-resolution
// points (ReadScaledPoint); a centre that cannot be read keeps its value and
// is not reported. The "Apply" button of the block is never read, and
// `flow_around` is left alone (frame preparation sets it).
PF_Err ReadFlowSettings(PF_InData* in_data, const FlowParamTable& table, FlowSettings* settings);
