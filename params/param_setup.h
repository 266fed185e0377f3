// PARAMS_SETUP: the declaration of the effect's 778 parameters to the host,
// their default records, the custom controls and the parameter count.
#pragma once

#include "params/param_index.h"
#include "platform/ae_effect.h"

// Definitions given to the host by the last PARAMS_SETUP, indexed by the
// parameter's index (its disk id); entry 0 and entries of parameters that
// were not declared stay zero. Trust it only when ParamDefTableComplete().
extern PF_ParamDef ParamDefTable[ParamCount];
// Definitions handed to add_param since PARAMS_SETUP began (778 after a
// complete run), the failing one included.
extern A_long DeclaredParamCount;

// True when the last PARAMS_SETUP declared all 778 parameters.
bool ParamDefTableComplete();

PF_Err HandleParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output);

// Counts the definition, gives it to the host's add_param (index -1: append)
// and, when the host took it, keeps a copy in ParamDefTable. Returns the
// host's result.
PF_Err AddParam(PF_InData* in_data, PF_ParamIndex index, PF_ParamDef* def);

// Declare one emitter block (51 parameters), one look block (49) or the WORLD
// group. `indices` holds the block's parameter indices by offset. Each
// returns the first error: the host's, or 4 when a default record cannot be
// made (the block then stops as PARAMS_SETUP does).
PF_Err AddEmitterParams(PF_InData* in_data, PF_OutData* out_data, const A_long* indices, const char* group_name,
                        const char* tag, A_long parent_choice_count, const char* parent_choices);
PF_Err AddLookParams(PF_InData* in_data, PF_OutData* out_data, const A_long* indices, const char* group_name,
                     const char* tag);
PF_Err AddWorldParams(PF_InData* in_data);
