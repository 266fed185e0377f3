// Emitter step sampling: the per-step records of an emitter's grid built from
// the values fetched at each step, the integrals over the steps (simulated
// time under "Time Multiplier", particles emitted under an animated "Rate"),
// the emitter's velocity, the summary flags, the settings of child emitters
// at each step, composition light records, and the held frames of a layer
// emitter.
//
// Sections:
//   1. Aim cones
//   2. One step from its fetched values
//   3. Passes over all steps
//   4. Child emitter settings at a step
//   5. Light records
//   6. Held frames of a layer emitter
//
// The host reads stay with the caller: each function takes the values read,
// with a flag per value that says whether the read succeeded.
#pragma once

#include <cstdint>

#include "scene/emitter_records.h"

// --- 1. Aim cones ----------------------------------------------------------------------

// The launch cone of an "Aim" mode and a spread fraction: the cosine range of
// launch directions about the emitter's axis, launches both ways along it,
// and the radial sign (+1 Outward, −1 Inward).
struct AimCone {
    float lower_cosine;
    float upper_cosine;
    float both_ways;
    float radial_sign;
};

AimCone AimConeFromMode(int32_t aim, float spread);

// --- 2. One step ----------------------------------------------------------------------------

// Bits of EmitterStepValues::present: the values the host gave at the step.
enum StepValueBits : uint32_t {
    StepHasPosition = 1u << 0,
    StepHasLifetime = 1u << 1,
    StepHasLifeCycles = 1u << 2,
    StepHasRotationX = 1u << 3,
    StepHasRotationY = 1u << 4,
    StepHasRotationZ = 1u << 5,
    StepHasLaunchSpeed = 1u << 6,
    StepHasSpeedVariation = 1u << 7,
    StepHasInheritMotion = 1u << 8,
    StepHasInheritFluidMotion = 1u << 9,
    StepHasAim = 1u << 10,
    StepHasEmitsFrom = 1u << 11,
    StepHasTimeMultiplier = 1u << 12,
    StepHasRate = 1u << 13,
    StepHasWidth = 1u << 14,
    StepHasHeight = 1u << 15,
    StepHasDepth = 1u << 16,
    StepHasLayerDepth = 1u << 17,
    StepHasSphereRadius = 1u << 18,
    StepHasSphereShell = 1u << 19,
    StepHasAimSpread = 1u << 20,
};

// The emitter's values at one step as the host gave them (degrees, percent,
// seconds, composition pixels before the downsample).
struct EmitterStepValues {
    uint32_t present;          // StepValueBits
    double position[3];
    double lifetime;           // seconds
    double life_cycles;
    double rotation[3];        // degrees
    double launch_speed;
    double speed_variation;
    double inherit_motion;
    double inherit_fluid_motion;
    int32_t aim;
    int32_t emits_from;
    double time_multiplier;
    double rate;
    double width, height, depth;
    double layer_depth;
    double sphere_radius;
    double sphere_shell;
    double aim_spread;
};

// Which values a step needs: the caller fetches only these.
struct StepFetchPlan {
    uint8_t lifetime;          // the lifetime varies
    uint8_t life_cycles;       // the life cycles vary
    uint8_t time_multiplier;   // time is remapped
    uint8_t rate;              // the rate is integrated
};
StepFetchPlan PlanStepFetches(const EmitterSummary& summary, uint8_t time_remapped);

// The step's "Emits From" and "Aim" after its fetches.
struct StepKinds {
    int32_t emits_from;
    int32_t aim;
};

// Fills record `r` of a step from the frame-time settings and the values the
// host gave (its position, settings, shape; not its lights, layer sample or
// aim cone). `previous` is the previous step's record, null for step 0: a
// position the host does not give is carried over from it. With remapped time
// the simulation time holds the step's multiplier until IntegrateSimulationTime
// runs; with an integrated rate the rate or count holds the step's rate until
// IntegrateEmittedCount runs. The offspring entries are left as they are.
StepKinds FillEmitterStep(const FrameTiming& timing, const EmitterSettings& settings, const EmitterSummary& summary,
                          const EmitterStepValues& values, const EmitterStepRecord* previous, EmitterStepRecord* r);

// The aim cone of a step: the spread is "Aim Spread" / 100 (the step's value
// when its aim is not Uniform). Outward and Inward on a step with no extent
// (no box, no sphere radius, no layer map) emit in all directions.
void SetStepAimCone(const EmitterSettings& settings, const EmitterStepValues& values, StepKinds kinds,
                    uint8_t has_layer_map, EmitterStepRecord* r);

// --- 3. Passes over all steps ---------------------------------------------------------------

// The host time of step i of a grid: max(0, (first step + i) × time step).
int64_t EmitterStepTime(int32_t first_step, int32_t i, int32_t time_step);

// Turns each step's multiplier into the simulated time from the step to the
// frame: the largest simulated time from the step or any later step (up to the
// frame) to the frame, never decreasing towards earlier steps; steps after the
// frame hold |v| × (T − t), negative.
void IntegrateSimulationTime(EmitterStepRecord* records, int32_t count, int32_t first_step, int32_t time_step,
                             double frame_time, double frame_multiplier);

// Turns each step's rate into the number of particles emitted from step 0.
void IntegrateEmittedCount(EmitterStepRecord* records, int32_t count, int32_t time_step, double time_scale);

// The emitter's movement per step, by differences between the nearest steps
// whose clamped step indices differ.
void ComputeStepVelocities(EmitterStepRecord* records, int32_t count, int32_t first_step);

// The summary's flags over all steps. `any_layer_map`: some step's layer
// sample has an emission map.
void SetStepSummaryFlags(const EmitterStepRecord* records, int32_t count, uint8_t any_layer_map,
                         EmitterSummary* summary);

// The passes after every step is filled, in order: simulated time (only when
// the frame's time is remapped), emitted count (only with an integrated
// rate), velocities, summary flags.
void FinishEmitterSteps(EmitterStepRecord* records, const FrameTiming& timing, uint8_t time_remapped,
                        uint8_t any_layer_map, EmitterSummary* summary);

// --- 4. Child emitter settings ---------------------------------------------------------------

// Bits of OffspringValues::present.
enum OffspringValueBits : uint32_t {
    OffspringHasRate = 1u << 0,
    OffspringHasLifetime = 1u << 1,
    OffspringHasLaunchSpeed = 1u << 2,
    OffspringHasSpeedVariation = 1u << 3,
    OffspringHasInheritMotion = 1u << 4,
    OffspringHasInheritFluidMotion = 1u << 5,
    OffspringHasLifeCycles = 1u << 6,
    OffspringHasBurstCount = 1u << 7,
    OffspringHasBurstStart = 1u << 8,
    OffspringHasBurstEvery = 1u << 9,
    OffspringHasParentShare = 1u << 10,
    OffspringHasAim = 1u << 11,
    OffspringHasAimSpread = 1u << 12,
};

// A child emitter's values at a step of its parent, as the host gave them.
struct OffspringValues {
    uint32_t present;   // OffspringValueBits
    double rate;
    double lifetime;    // seconds
    double launch_speed;
    double speed_variation;
    double inherit_motion;
    double inherit_fluid_motion;
    double life_cycles;
    double burst_count;
    double burst_start; // seconds
    double burst_every; // seconds
    double parent_share;
    int32_t aim;
    double aim_spread;
};

// The child's settings at the step: its frame-time settings, each replaced by
// a value the host gave.
OffspringRecord MakeOffspringRecord(const EmitterSettings& child, const OffspringValues& values, double time_scale,
                                    double history_limit);

// --- 5. Light records ---------------------------------------------------------------------

// What the host gave about one light layer at a step.
struct LightLayerValues {
    int32_t host_light_type;      // 0 parallel, 1 spot, 2 point; others are refused
    double layer_to_world[16];    // row vectors: row 3 the position, row 2 the z axis
    uint8_t has_intensity;
    double intensity;             // percent
    uint8_t has_colour;
    double colour[4];             // alpha, red, green, blue 0..1
    uint8_t has_cone_angle;
    double cone_angle;            // degrees
};

// The light record, or false for a light type that gives none.
bool MakeLightRecord(const LightLayerValues& values, LightRecord* record);

// Whether a light layer is present at time t (seconds): in point ≤ t < in point + duration.
bool LightLayerCoversTime(double t, double in_point, double duration);

// --- 6. Held frames of a layer emitter ----------------------------------------------------------

// The frame step, first held frame and held frames of a layer emitter's
// source: one frame for a static source, else up to 496 frames spread over
// the history. Marks the record valid.
void PlanLayerEmitterFrames(uint8_t static_source, int32_t first_step, int32_t step_count, int32_t history_steps,
                            LayerEmitterFrames* frames);
