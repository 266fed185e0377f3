// A stepped-path context built by hand for the simulation tests: base
// motion, step, order and colliders as the test sets them, with force
// callbacks the test supplies. It refers into itself, so it is made in place
// and never copied.
#pragma once

#include <cstdint>
#include <cstring>

#include "sim/stepped_path.h"

// The frame's default step: 1/15 s in single precision.
inline constexpr double kDefaultStep = double(float(1.0 / 15.0));

struct TestStepper {
    SimContext c;

    explicit TestStepper(double step = kDefaultStep, int32_t order = 4)
    {
        std::memset(static_cast<void*>(&c), 0, sizeof c);
        c.base_motion = &c.base_params;
        c.base_params.mass = 1.0f;
        c.velocity_data = &c.fluid_data;
        c.zone_data = &c.zone_force;
        c.max_step = step;
        c.order = order;
        c.random = ParticleRandomCallback;
        c.random_pair = RandomState{1234u, 7u};
        c.random_state = &c.random_pair;
        c.events.kill_time = -1.0;
    }
    TestStepper(const TestStepper&) = delete;
    TestStepper& operator=(const TestStepper&) = delete;

    // The state at birth from (p, v), as tracing sets it.
    ParticleSimState Start(float px, float py, float pz, float vx, float vy, float vz) const
    {
        ParticleSimState s;
        std::memset(static_cast<void*>(&s), 0, sizeof s);
        const float p[3] = {px, py, pz}, v[3] = {vx, vy, vz};
        for (int i = 0; i < 3; ++i) {
            s.position[i] = s.segment.position[i] = p[i];
            s.velocity[i] = s.segment.velocity[i] = v[i];
        }
        s.segment.collider = -1;
        s.step_params.mass = -1.0f;
        s.last_collider = -1;
        return s;
    }

    // The zones' callback replaced by `fn` with its own data.
    void Zones(ForceCallbackFn fn, const void* data)
    {
        c.zone_callback = fn;
        c.zone_data = data;
    }
    // The fluid's callback replaced by `fn` with its own data.
    void Fluid(ForceCallbackFn fn, const void* data)
    {
        c.velocity_callback = fn;
        c.velocity_data = data;
    }
};
