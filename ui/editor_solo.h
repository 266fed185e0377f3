// A double click on a look's chip (mix editor) or a modifier's chip (modifier
// strip): with "Auto Solo" on the panel shows only that item's group; with it
// off the item only becomes the selection and every panel is asked to
// refresh its highlight.
#pragma once

#include "platform/ae_effect.h"

void SoloFromChip(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], bool modifier, A_long index);
