// Emission windows: for one frame and one emitter, which particle indices can
// be alive at some moment of the shutter (the alive window), on which steps
// the emitter's animated settings must be sampled to rebuild them (the step
// grid), and the terms of the emission schedule (constant interval, rate
// integral or bursts).
//
// Sections:
//   1. Frame timing
//   2. Past parameter values (the source the host reads come through)
//   3. Particle history
//   4. The window, the grid and the schedule
//
// The computations here never call the host: values at past times arrive
// through a ParamValueSource, and the answers of the host's time-variation
// queries through EmissionWindowInputs. Integer arithmetic on times, step and
// burst indices is done in 64 bits and limited before it is stored.
#pragma once

#include <cstdint>

#include "scene/emitter_records.h"

// --- 1. Frame timing ----------------------------------------------------------------

// What the host reports about the frame, and the two values of the effect
// that shape the timing.
struct FrameTimingInputs {
    int32_t time_step;          // host units per frame (raised to 1)
    double time_scale;          // host units per second
    double current_time;        // host units
    uint8_t motion_blur;        // "Motion Blur"
    double shutter_angle;       // fraction of a frame
    double shutter_phase;       // fraction of a frame
    double time_multiplier;     // "Time Multiplier" at the frame time
    uint16_t bit_depth;
    int32_t downsample_x_num, downsample_x_den;
    int32_t downsample_y_num, downsample_y_den;
};

// The frame's shutter in host units: duration and phase are 0 unless motion
// blur is on and the shutter angle is above 0.
struct ShutterTimes {
    double duration;
    double phase;   // from the frame time to shutter open
};

ShutterTimes ComputeShutterTimes(const FrameTimingInputs& in);

// The FrameTiming of a frame: shutter offsets min(phase, 0) and
// max(duration + phase, 0), history limit 4092 × time step. A zero
// downsample denominator gives the factor 1.
FrameTiming ComputeFrameTiming(const FrameTimingInputs& in);

// --- 2. Past parameter values ---------------------------------------------------------

// A float parameter's value at a host time: returns false when the host
// cannot give it. Frame preparation implements it with the host's parameter
// checkout at that time; tests implement it with tables.
struct ParamValueSource {
    bool (*fetch)(const void* context, int32_t param_index, int64_t time, double* value);
    const void* context;
};

// The value at max(0, time), the fallback when it cannot be fetched, raised to 0.
double ParamValueAtStep(const ParamValueSource& source, int32_t param_index, int64_t time, double fallback);

// --- 3. Particle history --------------------------------------------------------------

// The terms of the history walk of one emitter.
struct HistoryWalk {
    int32_t lifetime_index;     // parameter index of "Lifetime"
    int32_t multiplier_index;   // parameter index of "Time Multiplier"
    double shutter_start;       // t_s, host units
    int32_t time_step;
    double time_scale;
    double lifetime_bound;      // L, host units
    double extra_look_back;     // X, host units
    double frame_multiplier;    // m
    uint8_t lifetime_varies;
    uint8_t multiplier_varies;
    int32_t step_limit;         // always 4092
};

// The step index from which particles can still be alive (or have living
// offspring) at the shutter start, walking back from it over the simulated
// time that the "Time Multiplier" makes of each step. Sets *remapped when the
// multiplier is not 1 at the frame or at a step walked over. 0 without a
// positive time step or lifetime bound.
int64_t ParticleHistorySteps(const ParamValueSource& source, const HistoryWalk& walk, uint8_t* remapped);

// --- 4. Window, grid and schedule -------------------------------------------------------

// The answers of the host's queries that the window needs besides the settings.
struct EmissionWindowInputs {
    uint8_t lifetime_varies;       // "Lifetime" varies in time
    uint8_t multiplier_varies;     // "Time Multiplier"
    uint8_t life_cycles_vary;      // "Life Cycles"
    uint8_t rate_varies;           // "Rate"
    int32_t rate_first_key_step;   // step of the first keyframe of "Rate" (used when it varies)
    uint8_t emits_from_keyed;      // "Emits From" has keyframes
    int32_t lifetime_index;        // parameter indices of the emitter's "Lifetime", "Time Multiplier", "Rate"
    int32_t multiplier_index;
    int32_t rate_index;
};

// What the caller still has to do with the host after the window is known.
struct EmissionWindowFollowUp {
    uint8_t list_lights;           // list the composition's lights into the settings (capacity 16)
    uint8_t prepare_layer_frames;  // set up the emitter's layer frames (the settings' record is cleared)
};

// Fills the window, grid and schedule of one emitter's summary from its
// settings at the frame time, and the settings' time-variation fields.
// Sets *time_remapped when the history walk finds a multiplier other than 1;
// never clears it. The light count and layer samples are left 0: the caller
// lists the lights and prepares the layer frames as the follow-up asks, then
// sets summary.light_count and summary.layer_samples.
//
// Where the grid would need more than 4096 steps it keeps the 4096 steps that
// end two steps past the shutter end, so that the newest particles always
// sample the settings of their own time.
EmissionWindowFollowUp ComputeEmissionWindowFromValues(const ParamValueSource& source,
                                                       const EmissionWindowInputs& inputs,
                                                       const FrameTiming& timing, EmitterSettings* settings,
                                                       EmitterSummary* summary, uint8_t* time_remapped);
