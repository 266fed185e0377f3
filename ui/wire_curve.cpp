/*
 * Evaluates a cubic Bezier as a weighted sum of its four points.
 */
#include "ui/wire_curve.h"

DRAWBOT_PointF32 WirePoint(const WireCurve& wire, float t)
{
    const float u = 1.0f - t;
    // At t = 0.5 the weights are 0.125, 0.375, 0.375, 0.125.
    const float b0 = u * u * u, b1 = 3.0f * u * u * t, b2 = 3.0f * u * t * t, b3 = t * t * t;
    return {b0 * wire.p0.x + b1 * wire.p1.x + b2 * wire.p2.x + b3 * wire.p3.x,
            b0 * wire.p0.y + b1 * wire.p1.y + b2 * wire.p2.y + b3 * wire.p3.y};
}
