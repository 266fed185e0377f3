#include "records/record_params.h"

#include <cstring>

void ReadRecordParam(PF_InData* in_data, PF_ParamDef* params[], PF_ParamIndex index, void* record, size_t size)
{
    if (!in_data || !in_data->utils || !params || index < 0 || !params[index]) return;
    const PF_UtilCallbacks* utils = in_data->utils;
    PF_Handle h = static_cast<PF_Handle>(params[index]->u.arb_d.value);
    if (!h || !utils->host_lock_handle || !utils->host_unlock_handle) return;
    // A handle shorter than the record is foreign: reading it would run past its end.
    if (utils->get_handle_size && utils->get_handle_size(h) < size) return;
    const void* p = utils->host_lock_handle(h);
    if (!p) return;
    std::memcpy(record, p, size);
    utils->host_unlock_handle(h);
}
