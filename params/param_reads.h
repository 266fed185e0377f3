// Typed reads of one parameter at in_data's current time (checkout, convert,
// checkin) and the active emitter and look slots.
#pragma once

#include <cstddef>

#include "params/param_index.h"
#include "platform/ae_effect.h"

struct CurveRecord;     // 272 bytes, as the host holds it
struct GradientRecord;  // 336 bytes, as the host holds it

enum : size_t { CurveRecordBytes = 272, GradientRecordBytes = 336 };

// Each returns the checkout's error unchanged, leaving `out` as it was; else 0.
PF_Err CheckoutAngleParam(PF_InData* in_data, A_long index, double* out_degrees);
PF_Err CheckoutCheckboxParam(PF_InData* in_data, A_long index, bool* out);
// Popups (1-based), sliders and colours (the four bytes alpha, red, green,
// blue in memory order): the first 32 bits of the value.
PF_Err CheckoutIntParam(PF_InData* in_data, A_long index, A_long* out);
PF_Err CheckoutFloatParam(PF_InData* in_data, A_long index, double* out);
// The current record copied byte for byte; with no record (or one that cannot
// be locked) `out` keeps the caller's default and the result is still 0.
PF_Err CheckoutCurveParam(PF_InData* in_data, A_long index, CurveRecord* out);
PF_Err CheckoutGradientParam(PF_InData* in_data, A_long index, GradientRecord* out);

// Active slots (bit k = slot k) from the count and removed-mask popups of the
// parameter array the host passed with the command.
A_u_long ActiveEmitterMask(PF_ParamDef* const params[]);
A_u_long ActiveLookMask(PF_ParamDef* const params[]);

// The value of parameter `index` in a parameter array as a number, by its
// kind: popups (1-based), checkboxes (0 or 1), integer and float sliders,
// angles (degrees). 0 for a missing entry and for kinds without a number.
double ParamArrayNumber(PF_ParamDef* const params[], A_long index);

// Whether modifier slot `slot` sits on the Assembly Board: its bit is set in
// "Added Modifiers", or its affected-emitters popup names an active emitter.
// False for a slot outside 0..11.
bool IsModifierOnBoard(PF_ParamDef* const params[], A_long slot);
