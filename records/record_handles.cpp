#include "records/record_handles.h"

#include <cstring>

#include "platform/pf_suites.h"

// Placeholders until the record kinds land: a zero-filled handle of each
// record's stored size.
namespace {

PF_Err NewZeroedHandle(SuiteHolder& suites, A_u_longlong size, PF_Handle* out_handle)
{
    const auto* handles = AcquireSuite<PF_HandleSuite2>(suites, kPFHandleSuite, kPFHandleSuiteVersion2);
    PF_Handle h = handles->host_new_handle(size);
    if (!h) return PF_Err_OUT_OF_MEMORY;
    void* p = handles->host_lock_handle(h);
    if (!p) {
        handles->host_dispose_handle(h);
        return PF_Err_OUT_OF_MEMORY;
    }
    std::memset(p, 0, size);
    handles->host_unlock_handle(h);
    *out_handle = h;
    return PF_Err_NONE;
}

}  // namespace

PF_Err NewBoardHandle(SuiteHolder& suites, PF_Handle* out_handle)
{
    return NewZeroedHandle(suites, 32, out_handle);
}
PF_Err NewCurveHandle(SuiteHolder& suites, PF_Handle* out_handle)
{
    return NewZeroedHandle(suites, 272, out_handle);
}
PF_Err NewGradientHandle(SuiteHolder& suites, PF_Handle* out_handle)
{
    return NewZeroedHandle(suites, 336, out_handle);
}
PF_Err NewMixHandle(SuiteHolder& suites, PF_Handle* out_handle)
{
    return NewZeroedHandle(suites, 80, out_handle);
}
