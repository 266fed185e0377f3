// The arbitrary-data protocol shared by the four record kinds: the host owns
// each value as a handle of exactly the record's size and asks the effect to
// create, dispose, copy, store, load, compare, print and scan it. Every record
// is normalised before it is written out, printed or compared.
#include "records/arb_callbacks.h"

#include <cstring>

#include "host/suites.h"
#include "records/record_handle_ops.h"
#include "records/record_kind.h"

namespace {

// Gives the host a new handle holding the kind's default record. The slot is written only on
// success, so after an error it keeps what the host had in it.
PF_Err NewValue(PF_InData* in_data, const RecordKind& kind, PF_ArbitraryH* slot)
{
    if (!slot) return PF_Err_BAD_CALLBACK_PARAM;
    SuiteHolder suites(in_data->pica_basicP);
    PF_Handle h = nullptr;
    PF_Err err = NewRecordHandle(suites, kind, &h);
    if (!err) *slot = h;
    return err;
}

// Needs no record kind, since the handle is freed whole without looking at its contents. A null
// value counts as already disposed.
PF_Err DisposeValue(PF_InData* in_data, PF_ArbitraryH value)
{
    if (!value) return PF_Err_NONE;
    SuiteHolder suites(in_data->pica_basicP);
    HandleSuite(suites)->host_dispose_handle(static_cast<PF_Handle>(value));
    return PF_Err_NONE;
}

// Makes an independent handle for `slot`; the source stays with its owner. Interpolation uses this
// as well, so its result is also a separate value that must be disposed of.
PF_Err CopyValue(PF_InData* in_data, const RecordKind& kind, PF_ArbitraryH source, PF_ArbitraryH* slot)
{
    if (!slot) return PF_Err_BAD_CALLBACK_PARAM;
    SuiteHolder suites(in_data->pica_basicP);
    PF_Handle h = nullptr;
    PF_Err err = CopyRecordHandle(suites, kind, static_cast<PF_Handle>(source), &h);
    if (!err) *slot = h;
    return err;
}

PF_Err FlattenValue(PF_InData* in_data, const RecordKind& kind, PF_ArbitraryH value, A_u_long buffer_size,
                    void* buffer)
{
    // A buffer larger than the record is accepted; only the first `flat_size` bytes are written.
    if (!buffer || buffer_size < kind.flat_size) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    SuiteHolder suites(in_data->pica_basicP);
    const PF_HandleSuite2* handles = HandleSuite(suites);
    PF_Handle h = static_cast<PF_Handle>(value);
    const void* p = LockRecordHandle(handles, h, kind.flat_size);
    if (!p) return PF_Err_OUT_OF_MEMORY;
    // The work is done on a local copy, so the host's value is not changed by being stored and the
    // handle is locked only while it is read. AnyRecord must be at least `flat_size` bytes for
    // each kind.
    AnyRecord record;
    std::memcpy(&record, p, kind.flat_size);
    handles->host_unlock_handle(h);
    kind.normalise(&record);
    std::memcpy(buffer, &record, kind.flat_size);
    return PF_Err_NONE;
}

// Creates the default value first and hands it over, then overwrites it if the stored bytes
// qualify. Once the handle exists the function reports success, so unusable data yields a default
// parameter and not a load error.
PF_Err UnflattenValue(PF_InData* in_data, const RecordKind& kind, A_u_long size, const void* data,
                      PF_ArbitraryH* slot)
{
    if (!slot) return PF_Err_BAD_CALLBACK_PARAM;
    SuiteHolder suites(in_data->pica_basicP);
    PF_Handle h = nullptr;
    if (PF_Err err = NewRecordHandle(suites, kind, &h)) return err;
    *slot = h;
    // Short, missing or foreign data leaves the default in place.
    if (!data || size < kind.flat_size) return PF_Err_NONE;
    AnyRecord record;
    std::memcpy(&record, data, kind.flat_size);
    // This test has to come before normalising: NormaliseCurve, for one, stamps its own tag and
    // version, after which foreign bytes could no longer be told apart.
    if (!kind.accepted(record)) return PF_Err_NONE;
    kind.normalise(&record);
    const PF_HandleSuite2* handles = HandleSuite(suites);
    // If the lock fails, the handle still holds the default record written when it was created.
    if (void* p = handles->host_lock_handle(h)) {
        std::memcpy(p, &record, kind.flat_size);
        handles->host_unlock_handle(h);
    }
    return PF_Err_NONE;
}

// Compares normalised copies, so two values that differ only in ways normalising removes, such as
// curve points stored in another order, are reported as equal. The result is only ever equal or
// not equal, with no ordering.
PF_Err CompareValues(PF_InData* in_data, const RecordKind& kind, PF_ArbitraryH a, PF_ArbitraryH b,
                     PF_ArbCompareResult* result)
{
    if (!result) return PF_Err_BAD_CALLBACK_PARAM;
    SuiteHolder suites(in_data->pica_basicP);
    const PF_HandleSuite2* handles = HandleSuite(suites);
    PF_Handle ha = static_cast<PF_Handle>(a), hb = static_cast<PF_Handle>(b);
    const void* pa = LockRecordHandle(handles, ha, kind.flat_size);
    const void* pb = LockRecordHandle(handles, hb, kind.flat_size);
    // A value that cannot be locked counts as equal.
    *result = PF_ArbCompare_EQUAL;
    if (pa && pb) {
        AnyRecord ra, rb;
        std::memcpy(&ra, pa, kind.flat_size);
        std::memcpy(&rb, pb, kind.flat_size);
        kind.normalise(&ra);
        kind.normalise(&rb);
        if (!kind.equal(ra, rb)) *result = PF_ArbCompare_NOT_EQUAL;
    }
    // Each handle is unlocked only if its own lock succeeded, as one may have failed without the
    // other.
    if (pb) handles->host_unlock_handle(hb);
    if (pa) handles->host_unlock_handle(ha);
    return PF_Err_NONE;
}

PF_Err PrintValue(PF_InData* in_data, const RecordKind& kind, PF_ArbitraryH value, A_u_long size, char* buffer)
{
    SuiteHolder suites(in_data->pica_basicP);
    const PF_HandleSuite2* handles = HandleSuite(suites);
    PF_Handle h = static_cast<PF_Handle>(value);
    const void* p = LockRecordHandle(handles, h, kind.flat_size);
    if (!p) {
        // A value that cannot be locked prints as an empty string and is still reported as
        // success, so the host never reads an unset buffer.
        if (buffer && size > 0) buffer[0] = 0;
        return PF_Err_NONE;
    }
    if (buffer && size > 0) {
        AnyRecord record;
        std::memcpy(&record, p, kind.flat_size);
        kind.print(record, buffer, size);  // prints a normalised copy
    }
    handles->host_unlock_handle(h);
    return PF_Err_NONE;
}

// Follows the same order as UnflattenValue: the default value is handed over first, then replaced
// by what the text holds. Text that cannot be read is not an error for the host.
PF_Err ScanValue(PF_InData* in_data, const RecordKind& kind, const char* text, A_u_long text_size,
                 PF_ArbitraryH* slot)
{
    if (!slot) return PF_Err_BAD_CALLBACK_PARAM;
    SuiteHolder suites(in_data->pica_basicP);
    PF_Handle h = nullptr;
    if (PF_Err err = NewRecordHandle(suites, kind, &h)) return err;
    *slot = h;
    if (!text) return PF_Err_NONE;
    // The text ends at the host's byte count or its zero byte, whichever comes first.
    AnyRecord record;
    // The result of the scan is ignored, and `record` is not initialised here, so a scan function
    // must fill the whole record even when it fails. ScanBoard and ScanCurve do so by writing the
    // default before they parse.
    kind.scan(text, text_size, &record);
    const PF_HandleSuite2* handles = HandleSuite(suites);
    if (void* p = handles->host_lock_handle(h)) {
        std::memcpy(p, &record, kind.flat_size);
        handles->host_unlock_handle(h);
    }
    return PF_Err_NONE;
}

// Picks the member of the union `u` that belongs to the requested function; reading another member
// would misinterpret the host's arguments. The helpers check their own slots and buffers, while
// the two size queries are answered and checked here.
PF_Err RunArbCallback(const RecordKind& kind, PF_InData* in_data, PF_ArbParamsExtra* extra)
{
    if (!in_data || !extra) return PF_Err_BAD_CALLBACK_PARAM;
    auto& u = extra->u;
    switch (extra->which_function) {
    case PF_Arbitrary_NEW_FUNC: return NewValue(in_data, kind, u.new_func_params.arbPH);
    case PF_Arbitrary_DISPOSE_FUNC: return DisposeValue(in_data, u.dispose_func_params.arbH);
    case PF_Arbitrary_COPY_FUNC:
        return CopyValue(in_data, kind, u.copy_func_params.src_arbH, u.copy_func_params.dst_arbPH);
    case PF_Arbitrary_FLAT_SIZE_FUNC:
        if (!u.flat_size_func_params.flat_data_sizePLu) return PF_Err_BAD_CALLBACK_PARAM;
        *u.flat_size_func_params.flat_data_sizePLu = A_u_long(kind.flat_size);
        return PF_Err_NONE;
    case PF_Arbitrary_FLATTEN_FUNC:
        return FlattenValue(in_data, kind, u.flatten_func_params.arbH, u.flatten_func_params.buf_sizeLu,
                            u.flatten_func_params.flat_dataPV);
    case PF_Arbitrary_UNFLATTEN_FUNC:
        return UnflattenValue(in_data, kind, u.unflatten_func_params.buf_sizeLu, u.unflatten_func_params.flat_dataPV,
                              u.unflatten_func_params.arbPH);
    case PF_Arbitrary_INTERP_FUNC:
        // The left value, whatever the right value and the fraction.
        return CopyValue(in_data, kind, u.interp_func_params.left_arbH, u.interp_func_params.interpPH);
    case PF_Arbitrary_COMPARE_FUNC:
        return CompareValues(in_data, kind, u.compare_func_params.a_arbH, u.compare_func_params.b_arbH,
                             u.compare_func_params.compareP);
    // The host learns the text buffer size here, before printing. It is a fixed figure per kind,
    // not the length of this value's text.
    case PF_Arbitrary_PRINT_SIZE_FUNC:
        if (!u.print_size_func_params.print_sizePLu) return PF_Err_BAD_CALLBACK_PARAM;
        *u.print_size_func_params.print_sizePLu = kind.print_size;
        return PF_Err_NONE;
    case PF_Arbitrary_PRINT_FUNC:
        return PrintValue(in_data, kind, u.print_func_params.arbH, u.print_func_params.print_sizeLu,
                          u.print_func_params.print_bufferPC);
    case PF_Arbitrary_SCAN_FUNC:
        return ScanValue(in_data, kind, u.scan_func_params.bufPC, u.scan_func_params.bytes_to_scanLu,
                         u.scan_func_params.arbPH);
    // An unknown request is reported as success and leaves the host's data untouched.
    default: return PF_Err_NONE;
    }
}

}  // namespace

// The four public handlers differ only in the record kind they pass on; the output data,
// parameters and layer are not used.
PF_Err BoardArbCallback(PF_InData* in_data, PF_OutData*, PF_ParamDef*[], PF_LayerDef*, PF_ArbParamsExtra* extra)
{
    return RunArbCallback(kBoardKind, in_data, extra);
}
PF_Err MixArbCallback(PF_InData* in_data, PF_OutData*, PF_ParamDef*[], PF_LayerDef*, PF_ArbParamsExtra* extra)
{
    return RunArbCallback(kMixKind, in_data, extra);
}
PF_Err GradientArbCallback(PF_InData* in_data, PF_OutData*, PF_ParamDef*[], PF_LayerDef*, PF_ArbParamsExtra* extra)
{
    return RunArbCallback(kGradientKind, in_data, extra);
}
PF_Err CurveArbCallback(PF_InData* in_data, PF_OutData*, PF_ParamDef*[], PF_LayerDef*, PF_ArbParamsExtra* extra)
{
    return RunArbCallback(kCurveKind, in_data, extra);
}
