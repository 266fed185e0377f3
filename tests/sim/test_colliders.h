// Colliders built by hand for the simulation tests: a record whose transform
// track points at samples the helper owns, so the helper is made in place and
// never copied.
#pragma once

#include <cstdint>

#include "scene/transform.h"
#include "scene/zones.h"

// A ground plane's basis: local z (the normal) points up the screen, −y.
inline void SetGroundBasis(TransformSample* s)
{
    const float ground[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
    for (int k = 0; k < 9; ++k) s->basis[k] = ground[k];
}

struct TestCollider {
    static constexpr int32_t kMostSamples = 16;
    TransformSample samples[kMostSamples];
    ColliderRecord c{};

    explicit TestCollider(int32_t type, float x = 0.0f, float y = 0.0f, float z = 0.0f)
    {
        for (TransformSample& s : samples) {
            s = IdentityTransform();
            s.translation[0] = x;
            s.translation[1] = y;
            s.translation[2] = z;
        }
        c.type = type;
        c.response = ResponseReflect;
        c.surface_velocity_factor = 1.0f;
        c.track.samples = samples;
        c.track.count = 1;
        c.track.start = 0.0;
        c.track.interval = 0.0;
    }
    TestCollider(const TestCollider&) = delete;
    TestCollider& operator=(const TestCollider&) = delete;

    // A ground plane (normal −y) through (x, y, z).
    static void Ground(TestCollider* t)
    {
        for (TransformSample& s : t->samples) SetGroundBasis(&s);
    }

    // `n` equally spaced samples from `start`, `interval` apart, which the
    // caller then moves; the speed bounds follow from them.
    void Track(int32_t n, double start, double interval)
    {
        c.track.count = n;
        c.track.start = start;
        c.track.interval = interval;
    }
    void Bound()
    {
        TrackMaxSpeeds(c.track, &c.max_linear_speed, &c.max_angular_speed);
    }
};
