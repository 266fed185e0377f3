/*
 * Checks a 3-D point parameter out of the host at the current time, undoes the downsampling of its
 * coordinates and checks it in again, leaving the output untouched when the checkout is missing or
 * fails.
 */
#include "scene/param_points.h"

#include <cstring>

namespace {

// num / den in single precision; 1 when that is not above 0.
float DownsampleFactor(const PF_RationalScale& s)
{
    const float f = s.den != 0 ? float(s.num) / float(s.den) : 0.0f;
    return f > 0.0f ? f : 1.0f;
}

}  // namespace

void ReadScaledPoint(PF_InData* in_data, A_long index, float out[3])
{
    if (!in_data || !in_data->inter.checkout_param) return;
    PF_ParamDef def;
    std::memset(&def, 0, sizeof def);
    if (in_data->inter.checkout_param(in_data->effect_ref, index, in_data->current_time, in_data->time_step,
                                      in_data->time_scale, &def) != PF_Err_NONE) {
        return;
    }
    const float fx = DownsampleFactor(in_data->downsample_x);
    const float fy = DownsampleFactor(in_data->downsample_y);
    // At half resolution fx is 0.5, so a host x of 100 becomes 200.
    out[0] = float(def.u.point3d_d.x_value) / fx;
    out[1] = float(def.u.point3d_d.y_value) / fy;
    out[2] = float(def.u.point3d_d.z_value) / fy;
    if (in_data->inter.checkin_param) in_data->inter.checkin_param(in_data->effect_ref, &def);
}
