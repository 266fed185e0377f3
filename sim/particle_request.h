// ParticleRequest: one born particle, or one part of its shutter interval,
// as the simulation hands it to the renderer's per-particle evaluation. The
// frame walk fills one for every visible particle and the offspring spawner
// one for every child; the renderer evaluates it and keeps nothing of it.
#pragma once

#include <cstdint>

struct LookBlock;
struct EmitterSummary;
struct PathSummary;

// One particle, or one part of its shutter interval, to evaluate.
struct ParticleRequest {
    uint32_t particle_id;
    const LookBlock* look_block;
    const EmitterSummary* emitter;
    float position[3];            // birth position
    float velocity[3];            // birth velocity
    float pin_centre[3];          // the point the displacement is pinned to
    double birth_time;            // host time units
    double age;                   // at the frame time, host time units of simulation time
    double age_clamped;           // age clamped to [0, lifetime] (>= 0 when lifetime <= 0)
    float age_seconds;            // age_clamped / time_scale
    double lifetime;              // host time units
    double life_cycles;
    const float* half_acceleration;  // the emitter's, 3 floats
    float parent_position[3];     // a child's parent birth position; 0 otherwise
    float parent_velocity[3];
    uint32_t parent_id;           // the particle's own id; a child's parent id
    double parent_span;           // a child: its parent's age at the child's birth, seconds
    const PathSummary* path;      // null for the plain closed form
    float shutter_start, shutter_end;  // 0 and 1 unless narrowed
};
