// Look choice and light colour: which looks an emitter's mix uses, the
// look each particle takes (a stateless pick keyed by its id, so it keeps
// its look in every frame), and which composition light coloured a particle
// emitted from lights, read from its emitter's light records.
#pragma once

#include <cstdint>

#include "records/mix_record.h"
#include "scene/emitter_records.h"
#include "sim/particle_identity.h"

// The looks an emitter's mix uses: look k + 1 when it is in the active look
// mask (look 1 alone when the mask is empty) and its weight is above 0.
void EmitterLooksInUse(int32_t active_look_mask, const MixRecord& mix, uint8_t used[4]);

// The summary's look list: the looks in use in slot order with the running
// sums of their weights over the total ((i + 1) / count when the total is not
// above 0), the last exactly 1. With no look in use the list is look 0 alone
// and the no-look-in-use flag is set.
void ListEmitterLooks(const MixRecord& mix, const uint8_t used[4], EmitterSummary* summary);

// The look slot (0..3) particle `id` is drawn with: the only listed look, or
// the first whose cumulative weight lies above the particle's look-pick
// random value (stream 42). Always a slot 0..3, whatever the summary holds;
// the one pick of a particle's look for the walk, drawing, mass and
// offspring.
int32_t PickParticleLook(const EmitterSummary summaries[kEmitterSlots], uint32_t seed, ParticleId id);

// PickParticleLook of a frame state (any record with the frame state's
// `emitters` and `seed` fields).
template <class Frame>
int32_t PickParticleLook(const Frame& frame, ParticleId id)
{
    return PickParticleLook(frame.emitters, frame.seed, id);
}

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
