// Frame preparation: builds the FrameState of one frame from the effect's
// parameters, the camera, the lights and the composition's layers. It is the
// only writer of the frame state; the simulation and the renderer read it.
#pragma once

#include "platform/ae_effect.h"

// Builds the frame state of the frame at in_data's current time. `bit_depth`
// (8, 16 or 32) is the depth at which layer pixels are asked for. `*out` is
// set to null on entry and, on success, holds the unlocked frame state.
//
// Errors: a parameter read that fails returns its error before anything is
// allocated; a frame state that cannot be allocated or locked returns 4.
// After the allocation host failures fall back to defaults or leave the item
// out, and the camera's depth of field, the composition's lights and the
// occluders are switched off when the host refuses them; only a host suite
// that cannot be acquired elsewhere ends the preparation, with 516. Whenever
// an error is returned nothing is left allocated.
PF_Err PrepareFrame(PF_InData* in_data, A_long bit_depth, PF_Handle* out_handle);
