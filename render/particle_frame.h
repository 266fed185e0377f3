// Per-particle evaluation over the shutter: the entry through which the walk
// and the offspring code hand a born particle to the renderer.
#pragma once

#include <cstdint>

#include "render/render_walk.h"

// Evaluates one born particle over its part of the shutter (the request's
// fractions) and queues a DrawItem or draws it at once. Callers keep nothing
// of the request afterwards.
int32_t PrepareParticleForFrame(const RenderWalkContext& walk, const ParticleRequest& request);
