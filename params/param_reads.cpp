/*
 * Gives typed access to parameter values by two routes. The Checkout functions borrow a definition
 * from the host at the current time, convert the value held in its union and return the definition
 * before they finish. The mask, number and modifier functions read a caller's parameter array
 * instead, where a missing entry becomes a default rather than an error.
 */
#include "params/param_reads.h"

#include <cstring>

namespace {

// Zeroes `def` and checks the parameter out at in_data's current time.
PF_Err Checkout(PF_InData* in_data, A_long index, PF_ParamDef* def)
{
    // Clearing first means a field the host leaves unset reads as zero, for instance a null record
    // handle.
    std::memset(def, 0, sizeof *def);
    if (!in_data || !in_data->inter.checkout_param) return PF_Err_BAD_CALLBACK_PARAM;
    return in_data->inter.checkout_param(in_data->effect_ref, index, in_data->current_time, in_data->time_step,
                                         in_data->time_scale, def);
}

// Call only after a successful Checkout, which has already ruled out a null in_data.
void Checkin(PF_InData* in_data, PF_ParamDef* def)
{
    // Its result changes nothing: the value has been read.
    if (in_data->inter.checkin_param) in_data->inter.checkin_param(in_data->effect_ref, def);
}

A_long FirstLong(const PF_ParamDef& def)
{
    A_long v;
    // Copies raw bytes, so one helper serves each kind whose value is a 32-bit field at the start
    // of the union.
    std::memcpy(&v, &def.u, sizeof v);
    return v;
}

PF_Err CheckoutRecord(PF_InData* in_data, A_long index, void* out, size_t size)
{
    PF_ParamDef def;
    if (PF_Err err = Checkout(in_data, index, &def)) return err;
    PF_Handle h = static_cast<PF_Handle>(def.u.arb_d.value);
    if (h && in_data->utils && in_data->utils->host_lock_handle) {
        // The pointer holds only while the handle is locked, so the copy comes before the unlock,
        // and both before the checkin.
        if (const void* p = in_data->utils->host_lock_handle(h)) {
            std::memcpy(out, p, size);
            if (in_data->utils->host_unlock_handle) in_data->utils->host_unlock_handle(h);
        }
    }
    Checkin(in_data, &def);
    return PF_Err_NONE;
}

A_long PopupValue(PF_ParamDef* const params[], A_long index, A_long fallback)
{
    return params && params[index] ? params[index]->u.pd.value : fallback;
}

}  // namespace

// Turns 16.16 fixed point into degrees: a stored 5898240 gives 90.0, and 32768 gives 0.5.
PF_Err CheckoutAngleParam(PF_InData* in_data, A_long index, double* out_degrees)
{
    PF_ParamDef def;
    if (PF_Err err = Checkout(in_data, index, &def)) return err;
    *out_degrees = FirstLong(def) * (1.0 / 65536.0);
    Checkin(in_data, &def);
    return PF_Err_NONE;
}

PF_Err CheckoutCheckboxParam(PF_InData* in_data, A_long index, bool* out)
{
    PF_ParamDef def;
    if (PF_Err err = Checkout(in_data, index, &def)) return err;
    *out = FirstLong(def) != 0;
    Checkin(in_data, &def);
    return PF_Err_NONE;
}

PF_Err CheckoutIntParam(PF_InData* in_data, A_long index, A_long* out)
{
    PF_ParamDef def;
    if (PF_Err err = Checkout(in_data, index, &def)) return err;
    *out = FirstLong(def);
    Checkin(in_data, &def);
    return PF_Err_NONE;
}

PF_Err CheckoutFloatParam(PF_InData* in_data, A_long index, double* out)
{
    PF_ParamDef def;
    if (PF_Err err = Checkout(in_data, index, &def)) return err;
    // The value is a double at the start of the union; FirstLong would take only half of its eight
    // bytes.
    std::memcpy(out, &def.u, sizeof *out);
    Checkin(in_data, &def);
    return PF_Err_NONE;
}

PF_Err CheckoutCurveParam(PF_InData* in_data, A_long index, CurveRecord* out)
{
    return CheckoutRecord(in_data, index, out, CurveRecordBytes);
}

PF_Err CheckoutGradientParam(PF_InData* in_data, A_long index, GradientRecord* out)
{
    return CheckoutRecord(in_data, index, out, GradientRecordBytes);
}

A_u_long ActiveEmitterMask(PF_ParamDef* const params[])
{
    return ActiveSlotMask(PopupValue(params, EmitterCount, 1), PopupValue(params, RemovedEmitters, MaskPopupNone));
}

A_u_long ActiveLookMask(PF_ParamDef* const params[])
{
    return ActiveSlotMask(PopupValue(params, LookCount, 1), PopupValue(params, RemovedLooks, MaskPopupNone));
}

double ParamArrayNumber(PF_ParamDef* const params[], A_long index)
{
    if (!params || index < 0 || index >= ParamCount || !params[index]) return 0;
    const PF_ParamDef& def = *params[index];
    switch (def.param_type) {
    case PF_Param_POPUP: return def.u.pd.value;
    case PF_Param_CHECKBOX: return def.u.bd.value != 0 ? 1 : 0;
    case PF_Param_SLIDER: return def.u.sd.value;
    case PF_Param_FLOAT_SLIDER: return def.u.fs_d.value;
    case PF_Param_ANGLE: return def.u.ad.value * (1.0 / 65536.0);
    default: return 0;
    }
}

bool IsModifierOnBoard(PF_ParamDef* const params[], A_long slot)
{
    if (slot < 0 || slot >= ModifierSlotCount) return false;
    if (AddedModifiersMask(ParamArrayNumber(params, AddedModifiers)) >> slot & 1u) return true;
    const A_long affected = PopupValue(params, ModifierSlotTable[slot].affected_emitters, 0);
    // The mask is the choice minus one, so choice 1 links nothing and choice 6 gives 5, binary
    // 101: slots 0 and 2. A choice out of range also links nothing.
    const A_u_long linked = affected >= 1 && affected <= MaskPopupChoiceCount ? A_u_long(affected - 1) : 0u;
    // A link counts only while at least one linked emitter is active.
    return (linked & ActiveEmitterMask(params)) != 0;
}
