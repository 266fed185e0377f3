/*
 * Creates and copies host handles that hold one flat record, with the kind table supplying size,
 * default and normalisation. A copy starts as a new default handle and is overwritten only when
 * both handles lock, so the caller gets a valid record even from an unusable source. Locks taken
 * here are released before a successful return, and the new handle then belongs to the caller.
 */
#include "records/record_handles.h"

#include <cstring>

#include "host/suites.h"
#include "records/record_handle_ops.h"

void* LockRecordHandle(const PF_HandleSuite2* handles, PF_Handle h, size_t size)
{
    // Both refusals come before the lock, so a null result leaves the caller nothing to unlock.
    if (!h) return nullptr;
    // A handle shorter than the record is foreign: reading it would run past its end.
    if (handles->host_get_handle_size && handles->host_get_handle_size(h) < size) return nullptr;
    return handles->host_lock_handle(h);
}

PF_Err NewRecordHandle(SuiteHolder& suites, const RecordKind& kind, PF_Handle* out_handle)
{
    const PF_HandleSuite2* handles = HandleSuite(suites);
    PF_Handle h = handles->host_new_handle(kind.flat_size);
    if (!h) return PF_Err_OUT_OF_MEMORY;
    void* p = handles->host_lock_handle(h);
    if (!p) {
        // The caller never sees this handle, so it has to be disposed of here.
        handles->host_dispose_handle(h);
        return PF_Err_OUT_OF_MEMORY;
    }
    AnyRecord record;
    kind.init_default(&record);
    // Copies flat_size, the number of bytes allocated above, and not the size of AnyRecord.
    std::memcpy(p, &record, kind.flat_size);
    handles->host_unlock_handle(h);
    *out_handle = h;
    return PF_Err_NONE;
}

PF_Err CopyRecordHandle(SuiteHolder& suites, const RecordKind& kind, PF_Handle source, PF_Handle* out_handle)
{
    PF_Handle h = nullptr;
    if (PF_Err err = NewRecordHandle(suites, kind, &h)) return err;
    *out_handle = h;
    // From here on the result is PF_Err_NONE: a null, short or unlockable source leaves the
    // default in place. An 80-byte source for the 336-byte gradient kind is such a case when the
    // suite reports sizes.
    if (!source) return PF_Err_NONE;

    const PF_HandleSuite2* handles = HandleSuite(suites);
    const void* src = LockRecordHandle(handles, source, kind.flat_size);
    void* dst = handles->host_lock_handle(h);
    if (src && dst) {
        // Normalising works on a local copy, so the source's bytes stay as they were.
        AnyRecord record;
        std::memcpy(&record, src, kind.flat_size);
        kind.normalise(&record);
        std::memcpy(dst, &record, kind.flat_size);
    }
    // Either lock can fail without the other, so each is released on its own test.
    if (dst) handles->host_unlock_handle(h);
    if (src) handles->host_unlock_handle(source);
    return PF_Err_NONE;
}

PF_Err NewBoardHandle(SuiteHolder& suites, PF_Handle* out_handle)
{
    return NewRecordHandle(suites, kBoardKind, out_handle);
}
PF_Err NewCurveHandle(SuiteHolder& suites, PF_Handle* out_handle)
{
    return NewRecordHandle(suites, kCurveKind, out_handle);
}
PF_Err NewGradientHandle(SuiteHolder& suites, PF_Handle* out_handle)
{
    return NewRecordHandle(suites, kGradientKind, out_handle);
}
PF_Err NewMixHandle(SuiteHolder& suites, PF_Handle* out_handle)
{
    return NewRecordHandle(suites, kMixKind, out_handle);
}

PF_Err CopyBoardHandle(SuiteHolder& suites, PF_Handle source, PF_Handle* out_handle)
{
    return CopyRecordHandle(suites, kBoardKind, source, out_handle);
}
PF_Err CopyCurveHandle(SuiteHolder& suites, PF_Handle source, PF_Handle* out_handle)
{
    return CopyRecordHandle(suites, kCurveKind, source, out_handle);
}
PF_Err CopyGradientHandle(SuiteHolder& suites, PF_Handle source, PF_Handle* out_handle)
{
    return CopyRecordHandle(suites, kGradientKind, source, out_handle);
}
PF_Err CopyMixHandle(SuiteHolder& suites, PF_Handle source, PF_Handle* out_handle)
{
    return CopyRecordHandle(suites, kMixKind, source, out_handle);
}
