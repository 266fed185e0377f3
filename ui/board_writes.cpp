/*
 * Carries the board's edits into the project along two separate routes. The stream route opens a
 * parameter's effect stream, reads or sets one value and disposes of the stream again;
 * SetParamsUndoable strings such writes together and ends with the board record, so one undo step
 * covers them all. The in-place route locks a record inside the event's parameter array, edits it,
 * unlocks it and flags the parameter as changed. Resets take their values from ParamDefTable, and
 * the interface update borrows the array with trial values and then puts it back.
 */
#include "ui/board_writes.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "controls/controls_commands.h"
#include "host/effect_globals.h"
#include "host/suites.h"
#include "params/param_setup.h"
#include "params/stream_queries.h"
#include "platform/ae_custom_ui.h"
#include "platform/aegp_project_suites.h"
#include "platform/pf_suites.h"
#include "records/record_handles.h"

namespace {

// Every stream read of the board is made at layer time 0, before expressions.
constexpr A_Time kReadTime{0, 1};

// Calls `use` with the value parameter `index`'s stream holds at layer time
// 0, before expressions, when the stream and its value can be had.
template <class Use>
void WithStreamValue(SuiteHolder& suites, AEGP_EffectRefH effect, A_long index, Use use)
{
    // The stream is disposed of on each path that obtained it, and the value only after a
    // successful read.
    const AEGP_StreamSuite10* streams = StreamSuite(suites);
    AEGP_StreamRefH stream = nullptr;
    if (!effect || streams->AEGP_GetNewEffectStreamByIndex(AegpPluginId, effect, index, &stream) != 0 || !stream) {
        return;
    }
    AEGP_StreamValue2 value{};
    if (streams->AEGP_GetNewStreamValue(AegpPluginId, stream, AEGP_LTimeMode_LayerTime, &kReadTime, 1, &value) == 0) {
        // `use` runs while the value is still held, so anything behind a handle in it has to be
        // copied out before `use` returns.
        use(value);
        streams->AEGP_DisposeStreamValue(&value);
    }
    streams->AEGP_DisposeStream(stream);
}

bool IsParamIndex(A_long index)
{
    return index >= 0 && index < ParamCount;
}

// The board record in the event's board parameter, locked through the basic
// suite saved at GLOBAL_SETUP; null when there is none to edit.
struct BoardInPlace {
    // `record` is set only once the lock has succeeded, and then `handles` and `param` are set as
    // well. Callers and the destructor therefore test `record` alone.
    PF_ParamDef* param = nullptr;
    const PF_HandleSuite2* handles = nullptr;
    BoardRecord* record = nullptr;

    BoardInPlace(SuiteHolder& suites, PF_ParamDef* params[])
    {
        if (!params || !params[AssemblyBoard] || params[AssemblyBoard]->param_type != PF_Param_ARBITRARY_DATA) return;
        auto h = static_cast<PF_Handle>(params[AssemblyBoard]->u.arb_d.value);
        if (!h) return;
        handles = HandleSuite(suites);
        // The size is checked before the cast, because validation and the callers treat the block
        // as a whole BoardRecord.
        if (handles->host_get_handle_size(h) < sizeof(BoardRecord)) return;
        record = static_cast<BoardRecord*>(handles->host_lock_handle(h));
        if (!record) return;
        param = params[AssemblyBoard];
        ValidateBoardRecord(record);
    }
    ~BoardInPlace()
    {
        // The handle is read from the parameter again here, so the parameter's value must not be
        // replaced while this object lives.
        if (record) handles->host_unlock_handle(static_cast<PF_Handle>(param->u.arb_d.value));
    }
    // A copy would unlock the same handle a second time.
    BoardInPlace(const BoardInPlace&) = delete;
    BoardInPlace& operator=(const BoardInPlace&) = delete;
};

// The value of parameter `index` (a stream value) as its declaration's default.
bool DefaultStreamValue(SuiteHolder& suites, A_long index, A_long layer_width, A_long layer_height,
                        AEGP_StreamVal2* val, PF_Handle* made)
{
    const PF_ParamDef& def = ParamDefTable[index];
    const PF_ParamDefUnion& u = def.u;
    // Both outputs are cleared first, so a caller can test `made` whatever the result.
    std::memset(val, 0, sizeof *val);
    *made = nullptr;
    switch (def.param_type) {
    case PF_Param_LAYER:
        // Only a layer default of 0 is turned into a stream value; with another default the stream
        // keeps the layer it has.
        if (u.ld.dephault != 0) return false;
        val->layer_id = 0;
        return true;
    case PF_Param_SLIDER: val->one_d = u.sd.dephault; return true;
    // Angles are declared in 16.16 fixed point: 5898240 / 65536 gives 90 degrees.
    case PF_Param_ANGLE: val->one_d = u.ad.dephault / 65536.0; return true;
    case PF_Param_CHECKBOX: val->one_d = u.bd.dephault ? 1 : 0; return true;
    case PF_Param_COLOR:
        // Colour channels go from 0..255 to 0..1, so 51 becomes 0.2.
        val->color = {u.cd.dephault.alpha / 255.0, u.cd.dephault.red / 255.0, u.cd.dephault.green / 255.0,
                      u.cd.dephault.blue / 255.0};
        return true;
    case PF_Param_POPUP: val->one_d = u.pd.dephault; return true;
    case PF_Param_FLOAT_SLIDER: val->one_d = u.fs_d.dephault; return true;
    case PF_Param_POINT_3D:
        // The x and y defaults are percentages of the layer size, while z is taken as it stands:
        // an x of 50 on a layer 1920 wide gives 960.
        val->three_d = {u.point3d_d.x_dephault * 0.01 * layer_width, u.point3d_d.y_dephault * 0.01 * layer_height,
                        u.point3d_d.z_dephault};
        return true;
    case PF_Param_ARBITRARY_DATA: {
        // The refcon carries a small tag rather than a pointer to data, hence the cast through an
        // integer.
        const auto tag = A_u_long(reinterpret_cast<std::uintptr_t>(u.arb_d.refconPV));
        // The error starts out set, so a tag that matches none of the three kinds returns false
        // with no handle made.
        PF_Err err = PF_Err_INTERNAL_STRUCT_DAMAGED;
        if (tag == ArbTag_Curve) err = NewCurveHandle(suites, made);
        if (tag == ArbTag_Gradient) err = NewGradientHandle(suites, made);
        if (tag == ArbTag_Mix) err = NewMixHandle(suites, made);
        if (err != PF_Err_NONE) return false;
        // The value only borrows the handle. The caller disposes of `made` after the stream has
        // been set.
        val->arbH = *made;
        return true;
    }
    default: return false;  // groups and buttons hold no value; the board keeps its record
    }
}

}  // namespace

// Halves round upwards: 2.5 gives 3 and -2.5 gives -2. The range is tested before the cast because
// converting a double outside the integer range is undefined in C++.
bool RoundStreamNumber(double value, A_long* out)
{
    if (!std::isfinite(value) || value < -2147483648.0 || value > 2147483646.0) return false;
    *out = A_long(std::floor(value + 0.5));
    return true;
}

bool GetEffectRef(PF_InData* in_data, SuiteHolder& suites, EffectEditScope* scope)
{
    OpenEffectEditScope(in_data, suites, scope);
    return scope->effect != nullptr;
}

void SetParamsUndoable(PF_InData* in_data, SuiteHolder& suites, const A_long* indices, const double* values,
                       A_long count, const char* undo_name, const BoardRecord* record)
{
    // Every suite is held before the group opens, so nothing can leave it open.
    const auto* util = UtilitySuite(suites);
    // The results are dropped on purpose: WriteStreamValue and WriteBoardRecord ask for the same
    // suites again inside the group, and by then they must not be refused.
    StreamSuite(suites);
    HandleSuite(suites);
    ScopedEffectEdit edit(in_data, suites);
    if (!edit.scope.effect) return;
    util->AEGP_StartUndoGroup(undo_name);
    for (A_long i = 0; i < count; ++i) {
        if (indices[i] >= 0) WriteStreamValue(suites, edit.scope.effect, indices[i], values[i], nullptr);
    }
    // This comes after the values but inside the same group. With a count of 0 the loop writes
    // nothing and the record is still rewritten.
    WriteBoardRecord(suites, edit.scope.effect, record);
    util->AEGP_EndUndoGroup();
}

void WriteBoardRecord(SuiteHolder& suites, AEGP_EffectRefH effect, const BoardRecord* record)
{
    const PF_HandleSuite2* handles = HandleSuite(suites);
    if (!effect) return;
    // The current record; a failed read or a damaged value counts as the default.
    BoardRecord current;
    // The default has to be in place before the read, because ReadStreamRecord writes to `current`
    // only when it succeeds.
    InitDefaultBoard(&current);
    ReadStreamRecord(suites, effect, AssemblyBoard, &current, sizeof current);
    ValidateBoardRecord(&current);

    PF_Handle fresh = nullptr;
    if (NewBoardHandle(suites, &fresh) != PF_Err_NONE || !fresh) return;
    if (auto* next = static_cast<BoardRecord*>(handles->host_lock_handle(fresh))) {
        next->flags = current.flags;  // the board never changes them
        // Flags and counter come from the stream and never from `record`, so an older copy passed
        // in for its orders cannot set the counter back. A stored counter of 7 becomes 8.
        next->change_counter = current.change_counter + 1;
        const BoardRecord& orders = record ? *record : current;
        std::memcpy(next->look_order, orders.look_order, sizeof next->look_order);
        std::memcpy(next->emitter_order, orders.emitter_order, sizeof next->emitter_order);
        // The handle is unlocked before the host is asked to read it.
        handles->host_unlock_handle(fresh);
        WriteStreamValue(suites, effect, AssemblyBoard, 0, fresh);
    }
    // Reached whether or not the lock succeeded. The host has its own copy by now, so the new
    // handle is still ours to dispose of.
    handles->host_dispose_handle(fresh);
}

void TouchBoardRecord(PF_ParamDef* params[])
{
    if (!SavedBasicSuite) return;
    SuiteHolder suites(SavedBasicSuite);
    BoardInPlace board(suites, params);
    if (!board.record) return;
    ++board.record->change_counter;
    // The bytes changed behind the same handle, and this flag is what tells the host to take them
    // as a new value.
    board.param->uu.change_flags |= PF_ChangeFlag_CHANGED_VALUE;
}

void StoreBoardOrders(PF_ParamDef* params[], const BoardRecord& record)
{
    if (!SavedBasicSuite) return;
    SuiteHolder suites(SavedBasicSuite);
    BoardInPlace board(suites, params);
    if (!board.record) return;
    // Validation in BoardInPlace ran on the old contents, so the caller passes orders that are
    // already valid. A TouchBoardRecord on the same array reports the edit to the host.
    std::memcpy(board.record->look_order, record.look_order, sizeof record.look_order);
    std::memcpy(board.record->emitter_order, record.emitter_order, sizeof record.emitter_order);
}

void StoreMixParam(PF_InData* in_data, PF_ParamDef* params[], A_long index, const MixRecord& mix)
{
    if (!in_data || !in_data->utils || !params || !IsParamIndex(index) || !params[index]) return;
    PF_ParamDef* param = params[index];
    auto h = static_cast<PF_Handle>(param->u.arb_d.value);
    if (param->param_type != PF_Param_ARBITRARY_DATA || !h) return;
    const PF_UtilCallbacks* utils = in_data->utils;
    // A smaller block is left alone, since the assignment below writes a full MixRecord.
    if (utils->get_handle_size(h) < sizeof(MixRecord)) return;
    auto* stored = static_cast<MixRecord*>(utils->host_lock_handle(h));
    if (!stored) return;
    *stored = mix;
    // Normalising works on the stored copy, so the caller's `mix` keeps its own weights.
    NormaliseMix(stored);
    utils->host_unlock_handle(h);
    param->uu.change_flags |= PF_ChangeFlag_CHANGED_VALUE;
    // Reached only after the mix has been stored, so the early returns above leave the board's
    // counter as it was.
    TouchBoardRecord(params);
}

void ApplyValuesAndUpdateUi(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], const A_long* indices,
                            const double* values, A_long count)
{
    if (!params) return;
    // The array goes back to the host as it came, whatever the update does.
    struct Saved {
        PF_ParamDef* param = nullptr;
        PF_ParamDefUnion value{};
    };
    // Restoring in a destructor also covers an exception thrown by the update. Only the value
    // union is put back, not the change flags.
    struct Restore {
        Saved saved[4];
        ~Restore()
        {
            for (Saved& s : saved) {
                if (s.param) s.param->u = s.value;
            }
        }
    } restore;
    // There is room to save four parameters, so with a count of 6 the last two pairs are ignored.
    const A_long n = count < 4 ? count : 4;
    for (A_long i = 0; i < n; ++i) {
        if (!IsParamIndex(indices[i]) || !params[indices[i]]) continue;
        PF_ParamDef* p = params[indices[i]];
        // The value is saved before it is changed. The indices must differ from each other: a
        // repeated one would save the trial value and restore that.
        restore.saved[i] = {p, p->u};
        A_long rounded = 0;
        switch (p->param_type) {
        case PF_Param_CHECKBOX: p->u.bd.value = values[i] != 0 ? 1 : 0; break;  // NaN counts as on
        case PF_Param_POPUP:
            // A number that cannot be rounded leaves the popup at the value the array came with.
            if (RoundStreamNumber(values[i], &rounded)) p->u.pd.value = rounded;
            break;
        case PF_Param_FLOAT_SLIDER: p->u.fs_d.value = values[i]; break;
        default: break;
        }
    }
    HandleUpdateParamsUi(in_data, out_data, params, nullptr);
}

void ApplyTwoValuesAndUpdateUi(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], A_long index_a,
                               double value_a, A_long index_b, double value_b)
{
    if (index_a < 0 || index_b < 0) return;
    const A_long indices[2] = {index_a, index_b};
    const double values[2] = {value_a, value_b};
    ApplyValuesAndUpdateUi(in_data, out_data, params, indices, values, 2);
}

bool ReadStreamNumber(SuiteHolder& suites, AEGP_EffectRefH effect, A_long index, double* out)
{
    bool ok = false;
    // The stream's type is not looked at, so the index has to name a parameter whose value is a
    // single number.
    WithStreamValue(suites, effect, index, [&](const AEGP_StreamValue2& value) {
        *out = value.val.one_d;
        ok = true;
    });
    return ok;
}

bool ReadStreamRecord(SuiteHolder& suites, AEGP_EffectRefH effect, A_long index, void* out, size_t size)
{
    // Taken before the stream is opened, so a refused suite raises with no stream or value left to
    // dispose of.
    const PF_HandleSuite2* handles = HandleSuite(suites);
    bool ok = false;
    WithStreamValue(suites, effect, index, [&](const AEGP_StreamValue2& value) {
        PF_Handle h = value.val.arbH;
        if (!h || handles->host_get_handle_size(h) < size) return;
        if (const void* p = handles->host_lock_handle(h)) {
            // The copy is made here because WithStreamValue disposes of the value as soon as this
            // function returns.
            std::memcpy(out, p, size);
            handles->host_unlock_handle(h);
            ok = true;
        }
    });
    return ok;
}

void WriteStreamValue(SuiteHolder& suites, AEGP_EffectRefH effect, A_long index, double number, PF_Handle record)
{
    const AEGP_StreamSuite10* streams = StreamSuite(suites);
    AEGP_StreamRefH stream = nullptr;
    if (!effect || streams->AEGP_GetNewEffectStreamByIndex(AegpPluginId, effect, index, &stream) != 0 || !stream) {
        return;
    }
    AEGP_StreamValue2 value{};
    value.streamH = stream;
    // `record` decides which member is set; with a record, `number` is ignored.
    if (record) value.val.arbH = record;
    else value.val.one_d = number;
    streams->AEGP_SetStreamValue(AegpPluginId, stream, &value);
    streams->AEGP_DisposeStream(stream);
}

void SetStreamIfValue(SuiteHolder& suites, const EffectEditScope& scope, A_long index, A_long expected, double value)
{
    // Index 0 is the effect's input layer, so the writable parameters begin at 1.
    if (index < 1 || index >= ParamCount) return;
    double now = 0;
    A_long rounded = 0;
    // An `expected` of 3 matches values from 2.5 up to, but not including, 3.5. A failed read or a
    // value that is not finite writes nothing.
    if (ReadStreamNumber(suites, scope.effect, index, &now) && RoundStreamNumber(now, &rounded) && rounded == expected) {
        WriteStreamValue(suites, scope.effect, index, value, nullptr);
    }
}

void EffectLayerSize(PF_InData* in_data, SuiteHolder& suites, A_long* width, A_long* height)
{
    *width = in_data ? in_data->width : 0;
    *height = in_data ? in_data->height : 0;
    const auto* iface = PFInterfaceSuite(suites);
    const auto* layers = LayerSuite(suites);
    const auto* items = ItemSuite(suites);
    AEGP_LayerH layer = nullptr;
    AEGP_ItemH item = nullptr;
    // The size goes into temporaries first, so `width` and `height` change together, and only when
    // both are positive.
    A_long w = 0, h = 0;
    if (!in_data || iface->AEGP_GetEffectLayer(in_data->effect_ref, &layer) != 0 || !layer) return;
    if (layers->AEGP_GetLayerSourceItem(layer, &item) != 0 || !item) return;
    if (items->AEGP_GetItemDimensions(item, &w, &h) != 0 || w <= 0 || h <= 0) return;
    *width = w;
    *height = h;
}

void ResetParamRange(PF_InData* in_data, SuiteHolder& suites, const EffectEditScope& scope, A_long first,
                     A_long last)
{
    // The declared count leaves out index 0, so 778 declared parameters match a ParamCount of 779.
    // Any other count would mean that table entries and host indices may not line up.
    if (!scope.effect || first < 0 || DeclaredParamCount != ParamCount - 1) return;
    A_long width = 0, height = 0;
    EffectLayerSize(in_data, suites, &width, &height);
    // `last` is included. Indices that ResetParamToDefault refuses, such as 0, are passed over.
    for (A_long i = first; i <= last; ++i) ResetParamToDefault(suites, scope.effect, i, width, height);
}

void ResetParamToDefault(SuiteHolder& suites, AEGP_EffectRefH effect, A_long index, A_long layer_width,
                         A_long layer_height)
{
    if (!effect || index < 1 || index >= ParamCount || index > DeclaredParamCount) return;
    const AEGP_StreamSuite10* streams = StreamSuite(suites);
    const PF_HandleSuite2* handles = HandleSuite(suites);
    // Held before the stream is opened, so a refusal raises while there is nothing to dispose of.
    KeyframeSuite(suites);
    AEGP_StreamRefH stream = nullptr;
    if (streams->AEGP_GetNewEffectStreamByIndex(AegpPluginId, effect, index, &stream) != 0 || !stream) return;
    AEGP_StreamType type = AEGP_StreamType_NO_DATA;
    // Streams without data, such as those of groups, have nothing to reset and go straight to
    // disposal.
    if (streams->AEGP_GetStreamType(stream, &type) == 0 && type != AEGP_StreamType_NO_DATA) {
        A_Boolean can_vary = 0;
        // Expression and keyframes go before the value is set, because the host takes a constant
        // value only for a stream without keyframes.
        if (streams->AEGP_CanVaryOverTime(stream, &can_vary) == 0 && can_vary) {
            const A_u_short empty[1] = {0};
            streams->AEGP_SetExpressionState(AegpPluginId, stream, 0);
            streams->AEGP_SetExpression(AegpPluginId, stream, empty);
            DeleteAllKeyframes(suites, stream);
        }
        AEGP_StreamValue2 value{};
        value.streamH = stream;
        PF_Handle made = nullptr;
        if (DefaultStreamValue(suites, index, layer_width, layer_height, &value.val, &made)) {
            streams->AEGP_SetStreamValue(AegpPluginId, stream, &value);
        }
        // Only arbitrary-data defaults make a handle. It has to last until the stream has been
        // set, so it is disposed of here.
        if (made) handles->host_dispose_handle(made);
    }
    streams->AEGP_DisposeStream(stream);
}
