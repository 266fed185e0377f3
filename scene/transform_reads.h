// Readers of the transforms frame preparation needs at any time: the WORLD
// group, a collider's position and rotation, and a zone's state. Each value
// is checked out at the given time (in_data's time units, with its time step
// and time scale) and checked in at once; a value the host cannot give keeps
// the fallback named at each reader. Positions come back in full-resolution
// composition pixels: x divided by the horizontal downsample factor, y and z
// by the vertical one.
#pragma once

#include "platform/ae_effect.h"
#include "scene/transform.h"
#include "scene/zones.h"

// "World X Position", "World X Rotation", "World Y Position", "World Y
// Rotation", "World Z Position", "World Z Rotation", in this order; positions
// as read, rotations in degrees. A failed read leaves that component untouched.
void ReadWorldTransformAt(PF_InData* in_data, A_long time, double position[3], double rotation[3]);

// A collider slot's (0..3) "Position" and rotations: translation = position
// over the downsample factors (untouched when the position cannot be read),
// basis = R = Rz·Ry·Rx of the angles in radians row by row (an angle that
// cannot be read counts as 0).
void ReadColliderTransformAt(PF_InData* in_data, A_long slot, A_long time, float scale_x, float scale_y,
                             TransformSample* out);

// A zone slot's (0..2) state: "Position", the rotations, sizes, "Radius",
// "Falloff" and "Movement Strength". A value that cannot be read falls back
// to position untouched, angles 0, sizes 600, radius 300, falloff 50,
// movement strength 50.
void ReadZoneTransformAt(PF_InData* in_data, A_long slot, A_long time, float scale_x, float scale_y,
                         ZoneSample* out);
