// The host's side of an emitter's frame: its parameters read at the frame
// time, the emission window with the host's answers on animation and the
// composition's lights, the held frames of a layer emitter, and the
// per-step records sampled from the parameters at every step of the grid.
//
// Sections:
//   1. Settings at the frame time
//   2. Past parameter values from the host
//   3. Emission window
//   4. Held frames of a layer emitter
//   5. Step sampling and child emitter settings
#pragma once

#include <cstdint>

#include "host/suite_holder.h"
#include "scene/emission_window.h"
#include "scene/emitter_records.h"

// --- 1. Settings at the frame time ------------------------------------------------------

// The cleared settings of emitter `slot` given the declared defaults of its
// parameters (the mix is look 1 only, the time-variation flags are 1, the
// layer frames cleared).
void InitEmitterSettings(A_long slot, EmitterSettings* settings);

// Reads the emitter's block at in_data's current time into `settings`, in
// the declared order from "Emission" to "Inherit Modifiers". The first read
// that fails ends the call with its error; fields not read keep their
// values. Whatever happens, life cycles is raised to 1 and the cycle offset
// (degrees as read) becomes turns exactly once.
PF_Err ReadEmitterParams(PF_InData* in_data, A_long slot, EmitterSettings* settings);

// The emitter's "Set Particles" mix at in_data's current time: the record's
// 80 bytes when its handle locks (else `mix` as it was), normalised in either
// case. Returns the checkout's error, `mix` untouched.
PF_Err ReadEmitterMix(PF_InData* in_data, A_long slot, MixRecord* mix);

// --- 2. Past parameter values -------------------------------------------------------------

// A source of float parameter values at past times through the host's
// parameter checkout (in_data's time step and time scale).
ParamValueSource HostParamValueSource(PF_InData* in_data);

// The float parameter's value at max(0, time) fetched from the host, the
// fallback when the host cannot give it, raised to 0.
double ParamValueAtStep(PF_InData* in_data, A_long index, int64_t time, double fallback);

// --- 3. Emission window ------------------------------------------------------------------------

// Computes the emitter's window, grid and schedule: asks the host whether
// "Lifetime", "Time Multiplier", "Life Cycles" and "Rate" vary in time, the
// step of the first keyframe of an animated "Rate" and whether "Emits From"
// has keyframes; then lists the composition's lights into the settings and
// sets up the layer frames where the window needs them. An exception while
// the layer frames are set up leaves them cleared. Sets *time_remapped when
// the history walk finds a multiplier other than 1; never clears it.
void ComputeEmissionWindow(PF_InData* in_data, SuiteHolder& suites, A_long slot, const FrameTiming& timing,
                           EmitterSettings* settings, EmitterSummary* summary, uint8_t* time_remapped);

// --- 4. Held frames of a layer emitter ------------------------------------------------------

// Finds the layer "Emitter Layer" names at the frame time and plans its held
// frames over the grid. Leaves `frames` invalid without a plug-in id, without
// steps, or when the layer cannot be found.
void EmitterLayerFrames(PF_InData* in_data, SuiteHolder& suites, A_long layer_index, int32_t first_step,
                        int32_t step_count, int32_t history_steps, uint16_t bit_depth, LayerEmitterFrames* frames);

// --- 5. Step sampling ---------------------------------------------------------------------------

// A child emitter's settings at host time `time` of its parent's grid: its
// frame-time settings, each replaced by the value the host gives at that time.
void SampleOffspringSettings(PF_InData* in_data, A_long child_slot, A_long time, const EmitterSettings& child,
                             double time_scale, double history_limit, OffspringRecord* out);

// Samples emitter `slot` on every step of its grid into the frame state whose
// first byte is `frame_base`: the step records, the light records of a light
// emitter, the layer samples of a layer emitter (at the summary's three
// offsets) and the settings of its child emitters at each step; then the
// integrals, velocities and summary flags. `summary` is the emitter's summary
// inside the frame state; `all_settings` the four emitters' settings.
// Reports no error: a value the host cannot give keeps its frame-time value.
PF_Err SampleEmitterSteps(PF_InData* in_data, SuiteHolder& suites, uint8_t* frame_base, A_long slot,
                          const FrameTiming& timing, const EmitterSettings& settings, EmitterSummary* summary,
                          uint8_t time_remapped, const EmitterSettings all_settings[kEmitterSlots]);
