/*
 * Carries one emitter's settings from the host's parameters into the records of a frame. The
 * settings start from the declared defaults, are overwritten by the values at the frame time, and
 * then give the emission window, whose first step and step count size the sampling that follows.
 * Sampling walks the steps in time order and writes a step record for each, with light, layer and
 * child data where they apply. The block reads stop at the first error, while the step reads carry
 * on past a failure and mark in a bit mask which values arrived. The window must therefore be
 * computed before the steps are sampled, and the settings initialised before they are read.
 */
#include "scene/emitter_reads.h"

#include <algorithm>
#include <cstring>

#include "host/effect_globals.h"
#include "host/suites.h"
#include "params/param_index.h"
#include "params/param_reads.h"
#include "params/param_reads_at.h"
#include "params/param_table.h"
#include "params/stream_queries.h"
#include "platform/aegp_stream_suites.h"
#include "scene/comp_lights.h"
#include "scene/emitter_steps.h"
#include "scene/layer_emission.h"
#include "scene/layer_inputs.h"

namespace {

A_long Index(A_long slot, EmitterParam offset) { return EmitterParamIndex(slot, offset); }

// The enum value indexes the declaration table directly, so the table has to stay in the order of
// EmitterParam.
double DeclaredDefault(EmitterParam offset) { return kEmitterBlockDecls[offset].dephault; }

// A host time of 64-bit step arithmetic brought into the host's 32 bits.
A_long HostTime(int64_t t)
{
    // The clamp runs in 64 bits before the narrowing cast. A time of 3000000000 becomes
    // 2147483647, where a bare cast to 32 bits would wrap it to -1294967296 and ask for a moment
    // before the composition.
    return A_long(std::clamp<int64_t>(t, INT32_MIN, INT32_MAX));
}

// The reads of one block, stopping at the first error.
struct BlockReader {
    PF_InData* in_data;
    A_long slot;
    // Once set, this turns each later read of the block into a no-op, so the fields after the
    // failing one keep the values they had.
    PF_Err err = PF_Err_NONE;

    void Float(EmitterParam offset, double* out)
    {
        // The checkout writes straight into the field, unlike Int and Checkbox below, which go
        // through a local and store it only on success.
        if (!err) err = CheckoutFloatParam(in_data, Index(slot, offset), out);
    }
    void Angle(EmitterParam offset, double* out)
    {
        if (!err) err = CheckoutAngleParam(in_data, Index(slot, offset), out);
    }
    void Int(EmitterParam offset, int32_t* out)
    {
        // A_long need not be the same type as int32_t, so the field's address cannot be handed to
        // the checkout.
        A_long v = *out;
        if (!err) err = CheckoutIntParam(in_data, Index(slot, offset), &v);
        if (!err) *out = v;
    }
    void Checkbox(EmitterParam offset, uint8_t* out)
    {
        // The local bridges bool and the uint8_t field, and the field ends up as exactly 0 or 1.
        bool v = *out != 0;
        if (!err) err = CheckoutCheckboxParam(in_data, Index(slot, offset), &v);
        if (!err) *out = v ? 1 : 0;
    }
};

// Adapter behind ParamValueSource: the context must be the PF_InData that HostParamValueSource
// stored, and the const_cast only undoes its trip through a const pointer. Any host error becomes
// false, which lets the caller use its fallback instead of ending the frame.
bool FetchFloat(const void* context, int32_t index, int64_t time, double* value)
{
    auto* in_data = static_cast<PF_InData*>(const_cast<void*>(context));
    return CheckoutFloatParamAt(in_data, index, HostTime(time), value) == PF_Err_NONE;
}

// Fetch helpers that set a present bit when the host gives the value.
struct StepFetcher {
    PF_InData* in_data;
    A_long time;
    // Points at the caller's mask. Bits are only ever added, so the mask must start at 0 for each
    // step or child.
    uint32_t* present;

    void Float(A_long index, uint32_t bit, double* out)
    {
        // A failure leaves the bit clear and does not stop the following fetches. Code that uses
        // the value has to test its bit first, because 0 is also a legitimate value.
        if (CheckoutFloatParamAt(in_data, index, time, out) == PF_Err_NONE) *present |= bit;
    }
    void Angle(A_long index, uint32_t bit, double* out)
    {
        if (CheckoutAngleParamAt(in_data, index, time, out) == PF_Err_NONE) *present |= bit;
    }
    void Int(A_long index, uint32_t bit, int32_t* out)
    {
        A_long v = 0;
        if (CheckoutIntParamAt(in_data, index, time, &v) == PF_Err_NONE) {
            *out = v;
            *present |= bit;
        }
    }
    void Point(A_long index, uint32_t bit, double out[3])
    {
        if (CheckoutPointParamAt(in_data, index, time, out) == PF_Err_NONE) *present |= bit;
    }
};

// The lights of step time `t`: each light layer the host accepts at that
// composition time, in the settings' order. 0 when the time cannot be
// converted or the host services throw.
int32_t SampleStepLights(PF_InData* in_data, SuiteHolder& suites, const EmitterSettings& settings, int32_t light_count,
                         A_long t, LightRecord* out)
{
    // An exception must not leave this function, since one failing step would otherwise end the
    // sampling of the whole emitter. Records already written to out are then disregarded, because
    // the count returned is 0.
    try {
        const auto* pf =
            PFInterfaceSuite(suites);
        A_Time comp_time{0, 0};
        if (pf->AEGP_ConvertEffectToCompTime(in_data->effect_ref, t, in_data->time_scale, &comp_time) != 0) return 0;
        int32_t accepted = 0;
        for (int32_t k = 0; k < light_count; ++k) {
            // Accepted lights are packed: a refused layer does not advance the index, so the next
            // one takes its place. With three layers and the second refused, the records land at 0
            // and 1 and the result is 2. The out array still needs room for light_count records.
            if (ReadLightLayer(suites, settings.light_layers[k], comp_time, &out[accepted])) ++accepted;
        }
        return accepted;
    } catch (...) {
        return 0;
    }
}

}  // namespace

// --- 1. Settings at the frame time ------------------------------------------------------

void InitEmitterSettings(A_long slot, EmitterSettings* settings)
{
    // Fields not assigned below start at 0, among them the three rotations and the
    // layer_frames_prepared flag.
    std::memset(static_cast<void*>(settings), 0, sizeof *settings);
    EmitterSettings& s = *settings;
    (void)slot;  // every slot declares the same defaults
    auto d = DeclaredDefault;
    s.emission = int32_t(d(EmitterEmission));
    s.rate = d(EmitterRate);
    s.burst_count = d(EmitterBurstCount);
    s.burst_start = d(EmitterBurstStart);
    s.burst_every = d(EmitterBurstEvery);
    s.lifetime = d(EmitterLifetime);
    s.life_cycles = d(EmitterLifeCycles);
    s.cycle_offset = 0.0;
    s.launch_speed = d(EmitterLaunchSpeed);
    s.launch_speed_variation = d(EmitterLaunchSpeedVariation);
    s.aim = int32_t(d(EmitterAim));
    s.aim_spread = d(EmitterAimSpread);
    s.inherit_motion = d(EmitterInheritMotion);
    s.inherit_fluid_motion = d(EmitterInheritFluidMotion);
    s.emits_from = int32_t(d(EmitterEmitsFrom));
    s.width = d(EmitterWidth);
    s.height = d(EmitterHeight);
    s.depth = d(EmitterDepth);
    s.sphere_radius = d(EmitterSphereRadius);
    s.sphere_shell = d(EmitterSphereShell);
    s.sample = int32_t(d(EmitterSample));
    s.pin_emitter = uint8_t(d(EmitterPin));
    s.pin_radius = d(EmitterPinRadius);
    InitDefaultMix(&s.mix);
    s.parent = int32_t(d(EmitterParent));
    s.parent_particle = int32_t(d(EmitterParentParticle));
    s.trigger = int32_t(d(EmitterTrigger));
    s.parent_share = d(EmitterParentShare);
    s.inherit_modifiers = uint8_t(d(EmitterInheritModifiers));
    // The three flags start as varying, the cautious assumption, until the window computation
    // fills in the host's answers.
    s.lifetime_varies = 1;
    s.time_multiplier_varies = 1;
    s.rate_varies = 1;
    ClearLayerEmitterFrames(&s.layer_frames);
}

PF_Err ReadEmitterParams(PF_InData* in_data, A_long slot, EmitterSettings* settings)
{
    // Expects settings already initialised, because after an error the remaining fields keep their
    // earlier values and the caller still gets a complete set along with the error.
    EmitterSettings& s = *settings;
    BlockReader r{in_data, slot};
    r.Int(EmitterEmission, &s.emission);
    r.Float(EmitterRate, &s.rate);
    r.Float(EmitterBurstCount, &s.burst_count);
    r.Float(EmitterBurstStart, &s.burst_start);
    r.Float(EmitterBurstEvery, &s.burst_every);
    r.Float(EmitterLifetime, &s.lifetime);
    r.Float(EmitterLifeCycles, &s.life_cycles);
    r.Angle(EmitterCycleOffset, &s.cycle_offset);
    r.Float(EmitterLaunchSpeed, &s.launch_speed);
    r.Float(EmitterLaunchSpeedVariation, &s.launch_speed_variation);
    r.Angle(EmitterXRotation, &s.rotation_x);
    r.Angle(EmitterYRotation, &s.rotation_y);
    r.Angle(EmitterZRotation, &s.rotation_z);
    r.Int(EmitterAim, &s.aim);
    r.Float(EmitterAimSpread, &s.aim_spread);
    r.Float(EmitterInheritMotion, &s.inherit_motion);
    r.Float(EmitterInheritFluidMotion, &s.inherit_fluid_motion);
    r.Int(EmitterEmitsFrom, &s.emits_from);
    r.Float(EmitterWidth, &s.width);
    r.Float(EmitterHeight, &s.height);
    r.Float(EmitterDepth, &s.depth);
    r.Float(EmitterSphereRadius, &s.sphere_radius);
    r.Float(EmitterSphereShell, &s.sphere_shell);
    r.Int(EmitterSample, &s.sample);
    r.Checkbox(EmitterPin, &s.pin_emitter);
    r.Float(EmitterPinRadius, &s.pin_radius);
    r.Int(EmitterParent, &s.parent);
    r.Int(EmitterParentParticle, &s.parent_particle);
    r.Int(EmitterTrigger, &s.trigger);
    r.Float(EmitterParentShare, &s.parent_share);
    r.Checkbox(EmitterInheritModifiers, &s.inherit_modifiers);

    // Whatever was read: at least one life cycle, and the offset in turns.
    s.life_cycles = std::max(1.0, s.life_cycles);
    // This runs even when a read failed, and it divides whatever the field holds: 90 degrees
    // become 0.25. Reading twice into the same settings without initialising them again could
    // divide a value that is already in turns, if the second read stops before the angle.
    s.cycle_offset /= 360.0;
    return r.err;
}

PF_Err ReadEmitterMix(PF_InData* in_data, A_long slot, MixRecord* mix)
{
    if (!in_data || !in_data->inter.checkout_param) return PF_Err_BAD_CALLBACK_PARAM;
    PF_ParamDef def;
    std::memset(&def, 0, sizeof def);
    // The mix is arbitrary data, so it is checked out by hand instead of through the block reader.
    // A failed checkout returns with the mix untouched and not normalised.
    if (PF_Err err = in_data->inter.checkout_param(in_data->effect_ref, Index(slot, EmitterSetParticles),
                                                   in_data->current_time, in_data->time_step, in_data->time_scale,
                                                   &def)) {
        return err;
    }
    PF_Handle h = static_cast<PF_Handle>(def.u.arb_d.value);
    // With no handle, or one that cannot be locked, the mix keeps what the caller put there, such
    // as the default from InitEmitterSettings, and is still normalised below.
    if (h && in_data->utils && in_data->utils->host_lock_handle) {
        if (const void* p = in_data->utils->host_lock_handle(h)) {
            // The record is copied out while the handle is locked, since the pointer may not be
            // used after the unlock.
            std::memcpy(static_cast<void*>(mix), p, sizeof *mix);
            if (in_data->utils->host_unlock_handle) in_data->utils->host_unlock_handle(h);
        }
    }
    // The handle belongs to the checked-out parameter, so the check-in has to come after the copy.
    if (in_data->inter.checkin_param) in_data->inter.checkin_param(in_data->effect_ref, &def);
    NormaliseMix(mix);
    return PF_Err_NONE;
}

// --- 2. Past parameter values -------------------------------------------------------------

ParamValueSource HostParamValueSource(PF_InData* in_data)
{
    // The source only borrows in_data and must not be kept beyond the host call that supplied it.
    return ParamValueSource{FetchFloat, in_data};
}

double ParamValueAtStep(PF_InData* in_data, A_long index, int64_t time, double fallback)
{
    // The first argument is a ParamValueSource, so this calls the overload from emission_window.h
    // and does not recurse.
    return ParamValueAtStep(HostParamValueSource(in_data), index, time, fallback);
}

// --- 3. Emission window ------------------------------------------------------------------------

void ComputeEmissionWindow(PF_InData* in_data, SuiteHolder& suites, A_long slot, const FrameTiming& timing,
                           EmitterSettings* settings, EmitterSummary* summary, uint8_t* time_remapped)
{
    // For a child emitter the variation flags and the first key step stay at these zeros, while
    // the indices are filled in either way.
    EmissionWindowInputs inputs{};
    inputs.lifetime_index = Index(slot, EmitterLifetime);
    inputs.multiplier_index = TimeMultiplier;
    inputs.rate_index = Index(slot, EmitterRate);
    // A child emitter has no window of its own: the host is not asked.
    if (settings->emits_from != EmitsFromParticles) {
        // The order here fixes the meaning of flags[0] to flags[3] below, so the two lists must be
        // changed together.
        const A_long indices[4] = {inputs.lifetime_index, TimeMultiplier, Index(slot, EmitterLifeCycles),
                                   inputs.rate_index};
        // Starting at 1 means that a flag the query does not write counts as varying.
        uint8_t flags[4] = {1, 1, 1, 1};
        ReadParamsTimeVarying(in_data, indices, flags, 4);
        inputs.lifetime_varies = flags[0];
        inputs.multiplier_varies = flags[1];
        inputs.life_cycles_vary = flags[2];
        inputs.rate_varies = flags[3];
        // The first keyframe is looked up only for a varying rate. A time step of 0 or less is
        // raised to 1 before it serves as the unit of the step index.
        inputs.rate_first_key_step =
            inputs.rate_varies ? FirstKeyframeStep(in_data, inputs.rate_index, std::max(1, timing.time_step)) : 0;
        inputs.emits_from_keyed = ParamHasKeyframes(in_data, Index(slot, EmitterEmitsFrom)) ? 1 : 0;
    }

    // Has to come before the host work below, which depends on its follow-up flags and on the
    // first step, step count and history steps it stores.
    const EmissionWindowFollowUp follow = ComputeEmissionWindowFromValues(HostParamValueSource(in_data), inputs,
                                                                          timing, settings, summary, time_remapped);
    // The listed layers stay in the settings, and SampleStepLights reads the same list again at
    // each step's own time.
    if (follow.list_lights) {
        summary->light_count =
            int32_t(ListCompLights(in_data, suites, settings->light_layers, kMaxEmitterLights));
    }
    if (follow.prepare_layer_frames) {
        // The host services can throw, possibly with the record half filled, so the handler
        // empties it instead of letting later steps use part of a plan.
        try {
            EmitterLayerFrames(in_data, suites, Index(slot, EmitterLayer), summary->first_step, summary->step_count,
                               settings->history_steps, timing.bit_depth, &settings->layer_frames);
        } catch (...) {
            // No layer emission this frame; the frames stay marked as prepared.
            ClearLayerEmitterFrames(&settings->layer_frames);
        }
    }
    // Either condition is enough. After a throw above the record is empty but the prepared flag
    // still stands, so the steps still get layer samples, each of them cleared before use.
    summary->layer_samples = (settings->layer_frames_prepared || settings->layer_frames.valid) ? 1 : 0;
}

// --- 4. Held frames of a layer emitter ------------------------------------------------------

void EmitterLayerFrames(PF_InData* in_data, SuiteHolder& suites, A_long layer_index, int32_t first_step,
                        int32_t step_count, int32_t history_steps, uint16_t bit_depth, LayerEmitterFrames* frames)
{
    // The early returns leave frames as it was passed in, so the caller must hand over a cleared
    // record. The plug-in id is needed further down to request the layer's root stream.
    if (AegpPluginId == 0 || step_count <= 0 || !in_data) return;
    const auto* pf = PFInterfaceSuite(suites);
    A_Time comp_time{0, 0};
    // The layer is resolved once, at the frame's own time and not at each step's.
    if (pf->AEGP_ConvertEffectToCompTime(in_data->effect_ref, in_data->current_time, in_data->time_scale,
                                         &comp_time) != 0) {
        return;
    }
    AEGP_LayerH layer = LayerFromLayerParam(in_data, suites, layer_index, comp_time, false);
    if (!layer) return;
    frames->layer = layer;
    frames->bit_depth = bit_depth;

    // Moving footage is animated; otherwise any time-varying stream of the
    // layer is, and so is a layer whose streams cannot be had.
    bool animated = LayerSourceIsTimeVarying(suites, layer);
    if (!animated) {
        const auto* dyn = DynamicStreamSuite(suites);
        const auto* streams = StreamSuite(suites);
        AEGP_StreamRefH root = nullptr;
        // The root reference is ours once this succeeds and must be disposed of after the walk. On
        // failure there is nothing to dispose of, and the layer is treated as animated so that no
        // changing content is held still.
        if (dyn->AEGP_GetNewStreamRefForLayer(AegpPluginId, layer, &root) != 0 || !root) {
            animated = true;
        } else {
            A_long budget = kLayerAnimationStreamBudget;
            animated = StreamGroupIsTimeVarying(suites, root, 0, &budget);
            streams->AEGP_DisposeStream(root);
        }
    }
    // The first argument is the inverse of animated: 1 stands for a layer with no change found.
    PlanLayerEmitterFrames(animated ? 0 : 1, first_step, step_count, history_steps, frames);
}

// --- 5. Step sampling ---------------------------------------------------------------------------

void SampleOffspringSettings(PF_InData* in_data, A_long child_slot, A_long time, const EmitterSettings& child,
                             double time_scale, double history_limit, OffspringRecord* out)
{
    // Starts with an empty mask, so MakeOffspringRecord can tell fetched values from missing ones
    // and has the child's frame settings to turn to.
    OffspringValues v{};
    StepFetcher f{in_data, time, &v.present};
    f.Float(Index(child_slot, EmitterRate), OffspringHasRate, &v.rate);
    f.Float(Index(child_slot, EmitterLifetime), OffspringHasLifetime, &v.lifetime);
    f.Float(Index(child_slot, EmitterLaunchSpeed), OffspringHasLaunchSpeed, &v.launch_speed);
    f.Float(Index(child_slot, EmitterLaunchSpeedVariation), OffspringHasSpeedVariation, &v.speed_variation);
    f.Float(Index(child_slot, EmitterInheritMotion), OffspringHasInheritMotion, &v.inherit_motion);
    f.Float(Index(child_slot, EmitterInheritFluidMotion), OffspringHasInheritFluidMotion, &v.inherit_fluid_motion);
    f.Float(Index(child_slot, EmitterLifeCycles), OffspringHasLifeCycles, &v.life_cycles);
    f.Float(Index(child_slot, EmitterBurstCount), OffspringHasBurstCount, &v.burst_count);
    f.Float(Index(child_slot, EmitterBurstStart), OffspringHasBurstStart, &v.burst_start);
    f.Float(Index(child_slot, EmitterBurstEvery), OffspringHasBurstEvery, &v.burst_every);
    f.Float(Index(child_slot, EmitterParentShare), OffspringHasParentShare, &v.parent_share);
    f.Int(Index(child_slot, EmitterAim), OffspringHasAim, &v.aim);
    // The aim is settled before the spread because a uniform aim has no use for one; its bit then
    // stays clear. If the aim could not be fetched, the child's aim at the frame time decides.
    const int32_t aim = (v.present & OffspringHasAim) ? v.aim : child.aim;
    if (aim != AimUniform) f.Float(Index(child_slot, EmitterAimSpread), OffspringHasAimSpread, &v.aim_spread);
    *out = MakeOffspringRecord(child, v, time_scale, history_limit);
}

PF_Err SampleEmitterSteps(PF_InData* in_data, SuiteHolder& suites, uint8_t* frame_base, A_long slot,
                          const FrameTiming& timing, const EmitterSettings& settings, EmitterSummary* summary,
                          uint8_t time_remapped, const EmitterSettings all_settings[kEmitterSlots])
{
    EmitterSummary& sum = *summary;
    // The summary must already hold the window, the light count and the byte offsets of its
    // arrays, and frame_base must have room for them. Failed host reads fall back step by step, so
    // this function returns no error of its own.
    const int32_t count = sum.step_count;
    if (count <= 0) return PF_Err_NONE;

    // The offsets count bytes from frame_base. The light and layer pointers are formed in any
    // case, but are followed only when the emitter has lights or layer samples.
    auto* records = reinterpret_cast<EmitterStepRecord*>(frame_base + sum.step_records_offset);
    auto* lights = reinterpret_cast<LightRecord*>(frame_base + sum.light_records_offset);
    auto* layer_samples = reinterpret_cast<LayerEmitterSample*>(frame_base + sum.layer_samples_offset);
    // The plan leaves out fetches the steps do not need. A skipped value looks just like one the
    // host refused: its bit is clear.
    const StepFetchPlan plan = PlanStepFetches(sum, time_remapped);
    // Serves both as the number of layers tried at each step and as the stride between the steps'
    // blocks of light records.
    const int32_t light_count = std::clamp(sum.light_count, 0, kMaxEmitterLights);
    // A copy, because settings is const here. It lives outside the loop so that what one step
    // looks up remains available to the next.
    LayerEmitterFrames frames = settings.layer_frames;  // the cache of the maps looked up
    bool any_layer_map = false;

    for (int32_t i = 0; i < count; ++i) {
        const A_long t = HostTime(EmitterStepTime(sum.first_step, i, timing.time_step));
        EmitterStepRecord& r = records[i];

        // 2. The values at the step; each one the host cannot give keeps the frame's.
        EmitterStepValues v{};
        StepFetcher f{in_data, t, &v.present};
        f.Point(Index(slot, EmitterPosition), StepHasPosition, v.position);
        if (plan.lifetime) f.Float(Index(slot, EmitterLifetime), StepHasLifetime, &v.lifetime);
        if (plan.life_cycles) f.Float(Index(slot, EmitterLifeCycles), StepHasLifeCycles, &v.life_cycles);
        f.Angle(Index(slot, EmitterXRotation), StepHasRotationX, &v.rotation[0]);
        f.Angle(Index(slot, EmitterYRotation), StepHasRotationY, &v.rotation[1]);
        f.Angle(Index(slot, EmitterZRotation), StepHasRotationZ, &v.rotation[2]);
        f.Float(Index(slot, EmitterLaunchSpeed), StepHasLaunchSpeed, &v.launch_speed);
        f.Float(Index(slot, EmitterLaunchSpeedVariation), StepHasSpeedVariation, &v.speed_variation);
        f.Float(Index(slot, EmitterInheritMotion), StepHasInheritMotion, &v.inherit_motion);
        f.Float(Index(slot, EmitterInheritFluidMotion), StepHasInheritFluidMotion, &v.inherit_fluid_motion);
        f.Int(Index(slot, EmitterAim), StepHasAim, &v.aim);
        f.Int(Index(slot, EmitterEmitsFrom), StepHasEmitsFrom, &v.emits_from);
        if (plan.time_multiplier) f.Float(TimeMultiplier, StepHasTimeMultiplier, &v.time_multiplier);
        if (plan.rate) f.Float(Index(slot, EmitterRate), StepHasRate, &v.rate);

        // 3. The shape of the step's "Emits From".
        const int32_t emits_from = (v.present & StepHasEmitsFrom) ? v.emits_from : settings.emits_from;
        // The shape follows the step's own choice, which keyframes can make differ from the
        // frame's. Only the dimensions of that shape are fetched; the others keep their bits
        // clear.
        if (emits_from == EmitsFromBox) {
            f.Float(Index(slot, EmitterWidth), StepHasWidth, &v.width);
            f.Float(Index(slot, EmitterHeight), StepHasHeight, &v.height);
            f.Float(Index(slot, EmitterDepth), StepHasDepth, &v.depth);
        } else if (emits_from == EmitsFromLayer) {
            f.Float(Index(slot, EmitterLayerDepth), StepHasLayerDepth, &v.layer_depth);
        } else if (emits_from == EmitsFromSphere) {
            f.Float(Index(slot, EmitterSphereRadius), StepHasSphereRadius, &v.sphere_radius);
            f.Float(Index(slot, EmitterSphereShell), StepHasSphereShell, &v.sphere_shell);
        }
        // Each step is given the finished record before it, so the loop must run in ascending
        // order and cannot be split up. The returned kinds, not the raw fetched values, steer the
        // rest of the step.
        const StepKinds kinds = FillEmitterStep(timing, settings, sum, v, i > 0 ? &records[i - 1] : nullptr, &r);

        // 4. Lights.
        r.light_count = 0;
        if (kinds.emits_from == EmitsFromLights && light_count > 0) {
            // Every step owns a block of light_count records, even if fewer lights are accepted.
            // With light_count 3, step 2 starts at record 6. The product is taken in 64 bits so
            // that it cannot overflow.
            r.light_count =
                SampleStepLights(in_data, suites, settings, light_count, t, &lights[int64_t(light_count) * i]);
        }

        // 5. Layer sample.
        bool has_map = false;
        if (sum.layer_samples) {
            LayerEmitterSample& ls = layer_samples[i];
            // Cleared for each step, whatever it emits from, because the map index is tested below
            // even when no layer was sampled.
            ClearLayerEmitterSample(&ls);
            if (kinds.emits_from == EmitsFromLayer) {
                try {
                    SampleLayerEmitterStep(in_data, suites, sum, &frames, i, t, settings.sample, &ls, &r,
                                           Index(slot, EmitterLayer));
                } catch (...) {
                    // Drops a sample that the throw may have left half written, so the step goes
                    // on without a layer map.
                    ClearLayerEmitterSample(&ls);
                }
            }
            has_map = ls.map >= 0;
            any_layer_map = any_layer_map || has_map;
        }

        // 6. Aim.
        if (kinds.aim != AimUniform) f.Float(Index(slot, EmitterAimSpread), StepHasAimSpread, &v.aim_spread);
        SetStepAimCone(settings, v, kinds, has_map ? 1 : 0, &r);

        // 7. Child emitters at this step.
        for (int32_t k = 0; k < sum.child_count && k < 3; ++k) {
            const int32_t c = sum.children[k];
            // Entries outside the slot range are passed over, which keeps both all_settings and
            // the offspring array within bounds.
            if (c < 0 || c >= kEmitterSlots) continue;
            // The child's settings are read at the parent's step time and stored by slot, not by
            // position in the list: if children[0] is 2, the result goes to offspring[2].
            SampleOffspringSettings(in_data, c, t, all_settings[c], timing.time_scale, timing.history_limit,
                                    &r.offspring[c]);
        }
    }

    // Needs the complete run of records and whether any step found a layer map, so it can only
    // follow the loop. It is not reached when the window has no steps, and the summary then stays
    // as it was.
    FinishEmitterSteps(records, timing, time_remapped, any_layer_map ? 1 : 0, summary);
    return PF_Err_NONE;
}
