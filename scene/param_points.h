// Reads of 3-D point parameters into frame-state units.
//
// The host hands 3-D points in downsampled layer pixels; the frame state and
// the simulation work in full-resolution composition pixels, so every point
// read for them is divided by the downsample factors: x by the horizontal
// factor, y and z by the vertical one.
#pragma once

#include "platform/ae_effect.h"

// Reads the 3-D point parameter `index` at in_data's current time and writes
// it divided by the downsample factors (each factor its numerator over its
// denominator, in single precision). The parameter is checked in at once.
// Nothing is reported: when the checkout fails `out` keeps its values. A
// factor that is not above 0 counts as 1, so a damaged factor cannot turn
// the point into infinities.
void ReadScaledPoint(PF_InData* in_data, A_long index, float out[3]);
