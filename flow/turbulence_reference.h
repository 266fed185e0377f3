// The "Reference" button of a flow block ("Apply", in the block's developer
// controls): the block's advanced turbulence settings go back to one fixed
// reference set, chosen by the block's model, as one undoable step named
// "Turbulence Reference". The model, strength, scale, "Field Preview" and the
// centres are never touched; a keyframed parameter keeps its animation.
#pragma once

#include "flow/flow_settings.h"
#include "platform/ae_effect.h"

// One write of the reference set: the table entry of the parameter and its value.
struct TurbulenceReferenceWrite {
    FlowParamEntry entry;
    double value;
};

// The writes for a block of `table` whose model number (the popup plus the
// table's offset; 1 Legacy, 2 Curl, 3 Spectral, 4 fBm Direct) is `model`, in
// order, entries the block lacks left out. Returns the count (at most 24).
int TurbulenceReferenceWrites(const FlowParamTable& table, int model, TurbulenceReferenceWrite* out);

// Writes the reference set of the block `table` names through the effect's
// streams inside one undo group, the model read from `params`. Always 0:
// streams that cannot be had or whose keyframes cannot be counted are
// skipped; only a suite the host refuses raises 516. Nothing without the
// effect's plug-in id or an effect reference.
PF_Err ApplyTurbulenceReference(PF_InData* in_data, PF_ParamDef* params[], const FlowParamTable& table);
