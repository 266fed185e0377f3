/*
 * Sends a double click on a chip to the solo functions when the auto-solo preference is on, else
 * stores it in CurrentSolo for the panels to highlight.
 */
#include "ui/editor_solo.h"

#include "controls/preferences.h"
#include "controls/solo.h"
#include "host/suite_holder.h"

void SoloFromChip(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], bool modifier, A_long index)
{
    bool auto_solo = false;
    {
        // The holder's scope ends before either solo function runs.
        SuiteHolder suites(in_data->pica_basicP);
        auto_solo = ReadAutoSoloPref(suites);
    }
    if (auto_solo) {
        if (modifier) SoloModifier(in_data, params, index);
        else SoloLook(in_data, params, index);
        return;
    }
    // Only the selection: every panel redraws its highlight.
    CurrentSolo = {modifier ? SoloModifierKind : SoloLookKind, index};
    if (out_data) out_data->out_flags |= PF_OutFlag_REFRESH_UI;
}
