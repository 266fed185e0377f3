// Angles: the parameters give them in degrees, the effect computes in radians.
#pragma once

#include <numbers>

// Radians per degree (0.017453292519943295).
constexpr double kDegreesToRadians = std::numbers::pi / 180.0;
