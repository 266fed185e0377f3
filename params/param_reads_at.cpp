/*
 * Samples a parameter at a moment the caller picks instead of the current time. Each public
 * function checks the definition out through CheckoutAt, converts the value in the union and
 * checks it in again. A failed checkout returns early with no checkin, since there is no
 * definition to give back.
 */
#include "params/param_reads_at.h"

#include <cstring>

namespace {

// Zeroes `def` and checks the parameter out at `time`.
PF_Err CheckoutAt(PF_InData* in_data, A_long index, A_long time, PF_ParamDef* def)
{
    std::memset(def, 0, sizeof *def);
    // This test also covers Checkin, which dereferences in_data without one of its own.
    if (!in_data || !in_data->inter.checkout_param) return PF_Err_BAD_CALLBACK_PARAM;
    return in_data->inter.checkout_param(in_data->effect_ref, index, time, in_data->time_step, in_data->time_scale,
                                         def);
}

void Checkin(PF_InData* in_data, PF_ParamDef* def)
{
    // Its result changes nothing: the value has been read.
    if (in_data->inter.checkin_param) in_data->inter.checkin_param(in_data->effect_ref, def);
}

A_long FirstLong(const PF_ParamDef& def)
{
    A_long v;
    std::memcpy(&v, &def.u, sizeof v);
    return v;
}

}  // namespace

PF_Err CheckoutFloatParamAt(PF_InData* in_data, A_long index, A_long time, double* out)
{
    PF_ParamDef def;
    if (PF_Err err = CheckoutAt(in_data, index, time, &def)) return err;
    std::memcpy(out, &def.u, sizeof *out);
    Checkin(in_data, &def);
    return PF_Err_NONE;
}

// The fixed value is signed, so -2949120 comes out as -45.0 degrees.
PF_Err CheckoutAngleParamAt(PF_InData* in_data, A_long index, A_long time, double* out_degrees)
{
    PF_ParamDef def;
    if (PF_Err err = CheckoutAt(in_data, index, time, &def)) return err;
    *out_degrees = FirstLong(def) * (1.0 / 65536.0);
    Checkin(in_data, &def);
    return PF_Err_NONE;
}

PF_Err CheckoutIntParamAt(PF_InData* in_data, A_long index, A_long time, A_long* out)
{
    PF_ParamDef def;
    if (PF_Err err = CheckoutAt(in_data, index, time, &def)) return err;
    *out = FirstLong(def);
    Checkin(in_data, &def);
    return PF_Err_NONE;
}

PF_Err CheckoutPointParamAt(PF_InData* in_data, A_long index, A_long time, double out[3])
{
    PF_ParamDef def;
    if (PF_Err err = CheckoutAt(in_data, index, time, &def)) return err;
    // Read by field because FirstLong would see only 32 bits of x, and copied before the checkin,
    // while the definition is still held.
    out[0] = def.u.point3d_d.x_value;
    out[1] = def.u.point3d_d.y_value;
    out[2] = def.u.point3d_d.z_value;
    Checkin(in_data, &def);
    return PF_Err_NONE;
}
