// Look choice and light colour: which composition light coloured a particle
// emitted from lights, read from its emitter's light records.
#pragma once

#include <cstdint>

#include "scene/emitter_records.h"
#include "sim/particle_identity.h"

// The colour of the light that emitted particle `id`, born at `birth_time`
// (host units): the light (index mod the step's light count) of the step
// before the birth, blended towards the same light of the next step when that
// step has as many lights. False, colour untouched, when the emitter does not
// emit from lights, has fewer than two steps or no light at that step.
// `record_base` is the start of the frame state the summaries' offsets count from.
bool EmittingLightColor(const uint8_t* record_base, const EmitterSummary summaries[kEmitterSlots], int32_t time_step,
                        double birth_time, ParticleId id, float colour[3]);

// EmittingLightColor of a frame state (any record with the frame state's
// `emitters` and `time_step` fields, its arrays placed after it).
template <class Frame>
bool EmittingLightColor(const Frame& frame, double birth_time, ParticleId id, float colour[3])
{
    return EmittingLightColor(reinterpret_cast<const uint8_t*>(&frame), frame.emitters, frame.time_step, birth_time, id,
                              colour);
}
