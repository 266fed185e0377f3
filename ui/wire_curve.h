// A wire of the Assembly Board: one cubic Bezier curve, and the point on it
// at a parameter t in 0..1.
#pragma once

#include "platform/drawbot.h"

struct WireCurve {
    DRAWBOT_PointF32 p0, p1, p2, p3;
};

// B(t) = (1-t)³·p0 + 3(1-t)²t·p1 + 3(1-t)t²·p2 + t³·p3.
DRAWBOT_PointF32 WirePoint(const WireCurve& wire, float t);
