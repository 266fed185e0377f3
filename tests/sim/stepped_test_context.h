// Stepped paths for the simulation tests and benchmarks: a context built by
// hand (base motion, step, order and colliders as the test sets them, with
// force callbacks the test supplies), and a frame whose emitter a Curl fluid
// drives. Both refer into themselves, so they are made in place and never
// copied.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "scene/frame_state.h"
#include "sim/collider_set.h"
#include "sim/stepped_path.h"
#include "tests/flow/flow_test_fields.h"
#include "tests/sim/sim_frame.h"

// The frame's default step: 1/15 s in single precision.
inline constexpr double kDefaultStep = double(float(1.0 / 15.0));

// Sideways pushes for the zones' callback (an acceleration along x). Under
// the one that grows with time the step's forces change at every step, as a
// fluid's or a Force zone's do.

// Growing so slowly that friction holds a resting particle at rest.
inline void Nudge(const void*, const float*, double time, float out[3])
{
    out[0] = 1e-4f * float(time);
    out[1] = out[2] = 0.0f;
}
// Strong enough to slide a particle along a surface without friction.
inline constexpr float kSlidingPush = 4.0f;
inline void SlidingPush(const void*, const float*, double, float out[3])
{
    out[0] = kSlidingPush;
    out[1] = out[2] = 0.0f;
}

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

// A frame whose emitter 0 a Curl fluid of the given strength and scale (no
// field at strength 0) drives with drag 2 under gravity, with an empty
// collider set the caller may fill.
struct FluidFrame {
    static constexpr int32_t kSteps[kEmitterSlots] = {2, 0, 0, 0};
    SimFrame frame{kSteps};
    std::unique_ptr<EmitterColliderSet> set = std::make_unique<EmitterColliderSet>();
    const double keyed[3] = {0.0, 0.0, 0.0};
    const float start_position[3] = {400.0f, 300.0f, 0.0f};
    const float start_velocity[3] = {80.0f, -120.0f, 30.0f};

    explicit FluidFrame(float strength, double scale = 300.0)
    {
        FrameState& fs = *frame.fs;
        fs.max_step = float(1.0 / 15.0);
        fs.integrator_order = 4;
        fs.fluid_stepped = 1;
        EmitterSummary& e = fs.emitters[0];
        e.fluid_affects = 1;
        e.drag_rate = 2.0f;
        e.drag_on = 1;
        e.half_acceleration[1] = 150.0f;
        if (strength > 0.0f) {
            FlowSettings settings = flow_test::Settings(FlowModelCurl, strength);
            settings.scale = scale;
            const auto field = flow_test::Build(settings);
            fs.fluid_field.model = FlowModelCurl;
            fs.fluid_field.strength = strength;
            fs.fluid_field.particle_jitter = 0.3f;
            std::memcpy(&fs.fluid_field.field, field.get(), sizeof(FlowField));
        }
        std::memset(static_cast<void*>(set.get()), 0, sizeof(EmitterColliderSet));
    }
    FluidFrame(const FluidFrame&) = delete;
    FluidFrame& operator=(const FluidFrame&) = delete;

    // Particle 42, born 3 s into the composition, traced to the given ages.
    SteppedPathStart Start(double earliest_seconds, double latest_seconds, bool keep) const
    {
        SteppedPathStart in{};
        in.frame = frame.fs;
        in.summary = &frame.fs->emitters[0];
        in.colliders = set.get();
        in.keyed_times = keyed;
        in.id = 42;
        in.start_position = start_position;
        in.start_velocity = start_velocity;
        in.pin_centre = start_position;
        in.fluid_drives = 1;
        in.birth_time = 600.0 * 3.0;
        in.earliest_age = 600.0 * earliest_seconds;
        in.latest_age = 600.0 * latest_seconds;
        in.time_scale = 600.0;
        in.keep_snapshots = keep ? 1 : 0;
        return in;
    }
};
