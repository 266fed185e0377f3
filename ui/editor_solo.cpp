#include "ui/editor_solo.h"

#include "controls/preferences.h"
#include "host/suite_holder.h"

// The panel's solo and the selection are not part of the effect yet: until
// they are, a double click only asks the panels to refresh.
void SoloFromChip(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], bool, A_long)
{
    SuiteHolder suites(in_data->pica_basicP);
    if (ReadAutoSoloPref(suites)) return;
    if (out_data) out_data->out_flags |= PF_OutFlag_REFRESH_UI;
}
