// Typed reads of one parameter at an explicit time (checkout at that time with
// in_data's time step and time scale, convert, checkin): the values frame
// preparation needs at shutter open and close, at the steps of an emitter's
// grid and at the sample times of animated zones and colliders.
#pragma once

#include "platform/ae_effect.h"

// Each returns the checkout's error unchanged, leaving `out` as it was; else 0.
// `time` is in in_data's time units.
PF_Err CheckoutFloatParamAt(PF_InData* in_data, A_long index, A_long time, double* out);
// Angles in degrees (the host's 16.16 fixed value / 65536).
PF_Err CheckoutAngleParamAt(PF_InData* in_data, A_long index, A_long time, double* out_degrees);
// Popups (1-based), sliders, checkboxes and colours: the first 32 bits of the value.
PF_Err CheckoutIntParamAt(PF_InData* in_data, A_long index, A_long time, A_long* out);
// A 3-D point as the host gives it (already scaled by the downsample factors).
PF_Err CheckoutPointParamAt(PF_InData* in_data, A_long index, A_long time, double out[3]);
