// The composition camera as the host gives it to the effect at one time.
#pragma once

#include "host/suite_holder.h"
#include "scene/camera.h"

// Reads the effect's camera at the effect time value / scale: the host's
// camera matrix (camera space to world), its distance to the image plane and
// the image plane's size. view = the inverse of the matrix, position = its
// translation row, valid = 1. Returns false, `out` untouched, when the host
// gives no camera or the matrix cannot be inverted. A failed conversion to
// composition time leaves the time zero. The "AEGP PF Interface Suite" comes
// from `suites` (which throws 516 when the host refuses it).
bool ReadEffectCamera(SuiteHolder& suites, PF_ProgPtr effect_ref, A_long time, A_u_long scale, CameraRecord* out);
