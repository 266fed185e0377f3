// Frame preparation, phase by phase:
//   1. Parameter reads at the frame time (errors end the call; nothing is allocated yet)
//   2. Frame timing, emitter links, emission windows and time samples
//   3. Sizing and allocation of the record
//   4. Looks, seed, forces and flow fields
//   5. World, zones, emitter masks and colliders
//   6. Depth tables, lighting terms, atlases, motion blur and the draw list
//   7. Camera, composition lights and occluders (guarded gathers)
//   8. Emitter steps and the light colour source
#include "scene/prepare_frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "flow/flow_settings.h"
#include "flow/flow_settings_read.h"
#include "host/effect_globals.h"
#include "host/suite_holder.h"
#include "host/suites.h"
#include "params/param_index.h"
#include "params/param_reads.h"
#include "params/stream_queries.h"
#include "platform/aegp_project_suites.h"
#include "platform/pf_suites.h"
#include "records/curve_record.h"
#include "scene/angles.h"
#include "scene/camera.h"
#include "scene/camera_samples.h"
#include "scene/draw_list_sizing.h"
#include "scene/emission_window.h"
#include "scene/emitter_reads.h"
#include "scene/frame_state.h"
#include "scene/layer_emission.h"
#include "scene/look_choice.h"
#include "scene/look_reads.h"
#include "scene/modifier_reads.h"
#include "scene/occluders.h"
#include "scene/shading_lights.h"
#include "scene/transform_reads.h"
#include "scene/zones.h"
#include "sim/child_limits.h"
#include "sim/vec3.h"

namespace {

// Force slot values as read.
struct ForceReads {
    int32_t affected;      // "Affected Emitters", 1 (none) when the force is off
    double intensity[3];   // "X/Y/Z Intensity"
};

// Everything read at the frame time, with the defaults of what was not read.
struct FrameReads {
    // Filled by InitFrameReads and then ReadFrameParams. The structure must stay trivially
    // copyable, because it is cleared as raw bytes before its defaults are set.
    A_long seed;
    double time_multiplier;
    CurveRecord visibility_by_depth;
    CurveRecord size_by_depth;
    A_u_long active_look_mask;
    A_u_long active_emitter_mask;
    // Slots that are not active are never read from the host and keep the values of
    // InitEmitterSettings.
    EmitterSettings emitters[kEmitterSlots];
    uint8_t look_used[kLookSlots];          // some active emitter uses the look
    LookReads looks[kLookSlots];
    double world_position[3];
    double world_rotation[3];               // degrees
    FlowSettings displacement;
    FlowSettings fluid;
    A_long fluid_quality;
    // The checkbox as read. PlanFluid lets it take effect only when the machine's "Developer Mode"
    // value is not 0.
    bool legacy_advect;
    double flow[3];
    ZoneSlotReads zones[kZoneSlots];
    double fluid_density;
    A_long fluid_affected;
    A_long displacement_affected;
    ForceReads forces[MaxForces];
    ColliderSlotReads colliders[kColliderSlots];
    ColliderFrameSettings collider_settings;
    double far_depth, near_depth;
    A_long occluders, occluder_label, occluder_channel;
    bool depth_of_field;
    bool motion_blur;
    A_long motion_blur_segments;
    bool use_comp_lights;
    LightingValues lighting;
};

// Reads in a fixed order; the first error sticks and ends the reads.
struct Reader {
    PF_InData* in_data;
    // Once set, this makes the typed reads below do nothing, so their outputs keep the values they
    // had before the call.
    PF_Err err = PF_Err_NONE;

    void Float(A_long index, double* out)
    {
        if (!err) err = CheckoutFloatParam(in_data, index, out);
    }
    void Angle(A_long index, double* out)
    {
        if (!err) err = CheckoutAngleParam(in_data, index, out);
    }
    void Int(A_long index, A_long* out)
    {
        if (!err) err = CheckoutIntParam(in_data, index, out);
    }
    void Check(A_long index, bool* out)
    {
        if (!err) err = CheckoutCheckboxParam(in_data, index, out);
    }
    void Curve(A_long index, CurveRecord* out)
    {
        if (!err) err = CheckoutCurveParam(in_data, index, out);
    }
    // The argument is evaluated before this function is entered, so the wrapped read still runs
    // after an earlier error and only its result is dropped. Callers that must not start such a
    // read after an error test err themselves, as the emitter mix loop does.
    void Call(PF_Err e)
    {
        if (!err) err = e;
    }
};

void InitFrameReads(FrameReads* r)
{
    // The clearing has to come first, because the default setters that follow write into the same
    // memory.
    std::memset(r, 0, sizeof(*r));
    r->time_multiplier = 1.0;
    InitDefaultCurve(&r->visibility_by_depth);
    InitDefaultCurve(&r->size_by_depth);
    for (A_long e = 0; e < kEmitterSlots; ++e) InitEmitterSettings(e, &r->emitters[e]);
    for (LookReads& look : r->looks) InitLookReads(&look);
    DefaultFlowSettings(&r->displacement, FlowModelLegacy);
    DefaultFlowSettings(&r->fluid, FlowModelCurl);
    // In FillFluid a quality of 2 gives the fourth-order integrator with steps of 1/15 second.
    r->fluid_quality = 2;
    for (int32_t j = 0; j < kZoneSlots; ++j) r->zones[j].affected = MaskPopupNone;
    for (int32_t f = 0; f < MaxForces; ++f) r->forces[f].affected = MaskPopupNone;
    r->fluid_affected = MaskPopupNone;
    r->displacement_affected = MaskPopupNone;
    // The lowest count that the clamp in PrepareFrameInCall lets through.
    r->motion_blur_segments = 1;
    r->lighting.background = 1;
}

// Every parameter of the frame, in the order the phases need them. Returns
// the first read error.
PF_Err ReadFrameParams(PF_InData* in_data, FrameReads* fr)
{
    Reader r{in_data};

    // Seed, time and the active emitter and look slots.
    r.Int(Seed, &fr->seed);
    r.Float(TimeMultiplier, &fr->time_multiplier);
    r.Curve(VisibilityByDepth, &fr->visibility_by_depth);
    r.Curve(SizeByDepth, &fr->size_by_depth);
    A_long look_count = 1, removed_looks = MaskPopupNone, emitter_count = 1, removed_emitters = MaskPopupNone;
    r.Int(LookCount, &look_count);
    r.Int(RemovedLooks, &removed_looks);
    r.Int(EmitterCount, &emitter_count);
    r.Int(RemovedEmitters, &removed_emitters);
    if (r.err) return r.err;
    // One bit per slot. Both masks are needed before the emitter reads: the emitter mask decides
    // which slots can be active, the look mask which looks a mix can use.
    fr->active_look_mask = ActiveSlotMask(look_count, removed_looks);
    fr->active_emitter_mask = ActiveSlotMask(emitter_count, removed_emitters);

    // Emitters: which are active, their blocks, then their mixes and looks in use.
    for (A_long e = 0; e < kEmitterSlots; ++e) {
        bool on = false;
        r.Check(EmitterParamIndex(e, EmitterActivate), &on);
        // The shift binds tighter than the &, so this tests bit e of the mask. With a mask of 5
        // (binary 101), slots 0 and 2 can be active, while slots 1 and 3 stay off even when their
        // checkbox is set.
        fr->emitters[e].active = (on && (fr->active_emitter_mask >> e & 1u)) ? 1 : 0;
    }
    for (A_long e = 0; e < kEmitterSlots; ++e)
        if (fr->emitters[e].active) r.Call(ReadEmitterParams(in_data, e, &fr->emitters[e]));
    for (A_long e = 0; e < kEmitterSlots; ++e) {
        EmitterSettings& s = fr->emitters[e];
        // The error is tested here because Call could not stop ReadEmitterMix from running, and
        // looks_in_use would then be worked out from a mix that was not read.
        if (!s.active || r.err) continue;
        r.Call(ReadEmitterMix(in_data, e, &s.mix));
        EmitterLooksInUse(int32_t(fr->active_look_mask), s.mix, s.looks_in_use);
        // look_used gathers the looks of all active emitters. CameraSamplingOf and ListLooks rely
        // on it later.
        for (int32_t l = 0; l < kLookSlots; ++l)
            if (s.looks_in_use[l]) fr->look_used[l] = 1;
    }
    // Leaving here keeps the look reads below, which go through Call, from running after an error.
    if (r.err) return r.err;

    // Looks, all four slots.
    for (A_long l = 0; l < kLookSlots; ++l) r.Call(ReadLookValues(in_data, l, &fr->looks[l]));

    // World and flow fields.
    r.Float(WorldXPosition, &fr->world_position[0]);
    r.Float(WorldYPosition, &fr->world_position[1]);
    r.Float(WorldZPosition, &fr->world_position[2]);
    r.Angle(WorldXRotation, &fr->world_rotation[0]);
    r.Angle(WorldYRotation, &fr->world_rotation[1]);
    r.Angle(WorldZRotation, &fr->world_rotation[2]);
    if (r.err) return r.err;
    r.Call(ReadFlowSettings(in_data, DisplacementParamTable, &fr->displacement));
    bool displacement_on = true;
    r.Check(DisplacementActivate, &displacement_on);
    // A strength of 0 silences both the legacy noise and the displacement field, which
    // FillDisplacement derives from this one value. The affected emitters are cleared further
    // down, once their popup has been read.
    if (!displacement_on) fr->displacement.strength = 0.0;
    r.Call(ReadFlowSettings(in_data, FluidParamTable, &fr->fluid));
    // The fluid accepts three models. Another value, such as the legacy one, falls back to curl,
    // so PlanFluid and FillFluid can treat "not curl" as one of the other two.
    if (fr->fluid.model != FlowModelCurl && fr->fluid.model != FlowModelSpectral &&
        fr->fluid.model != FlowModelFbmDirect)
        fr->fluid.model = FlowModelCurl;
    r.Int(FluidQuality, &fr->fluid_quality);
    r.Check(TurbulenceLegacyAdvect, &fr->legacy_advect);
    r.Float(FlowX, &fr->flow[0]);
    r.Float(FlowY, &fr->flow[1]);
    r.Float(FlowZ, &fr->flow[2]);
    if (r.err) return r.err;

    // Zones.
    for (A_long j = 0; j < kZoneSlots; ++j) r.Call(ReadZoneSlot(in_data, j, &fr->zones[j]));

    // Fluid, displacement and forces: whom they act on.
    bool fluid_on = true;
    A_long friction_model = 1, sdf_resolution = 2;
    r.Int(FrictionModel, &friction_model);
    r.Int(SdfResolution, &sdf_resolution);
    fr->collider_settings.friction_model = friction_model;
    fr->collider_settings.sdf_resolution = sdf_resolution;
    r.Float(FluidDensity, &fr->fluid_density);
    r.Int(FluidAffectedEmitters, &fr->fluid_affected);
    r.Int(DisplacementAffectedEmitters, &fr->displacement_affected);
    r.Check(FluidActivate, &fluid_on);
    if (r.err) return r.err;
    // The switches are applied after the popups have been read, since a read after this point
    // would overwrite the "none" value.
    if (!fluid_on) fr->fluid_affected = MaskPopupNone;
    if (!displacement_on) fr->displacement_affected = MaskPopupNone;
    for (A_long f = 0; f < MaxForces; ++f) {
        ForceReads& force = fr->forces[f];
        bool on = false;
        r.Int(ForceParamIndex(f, ForceAffectedEmitters), &force.affected);
        r.Check(ForceParamIndex(f, ForceActivate), &on);
        r.Float(ForceParamIndex(f, ForceXIntensity), &force.intensity[0]);
        r.Float(ForceParamIndex(f, ForceYIntensity), &force.intensity[1]);
        r.Float(ForceParamIndex(f, ForceZIntensity), &force.intensity[2]);
        // The intensities of a force that is off are still read, but with no emitter affected
        // FillHalfAccelerations adds them to no sum.
        if (!on) force.affected = MaskPopupNone;
    }

    // Colliders and the settings they share.
    for (A_long c = 0; c < kColliderSlots; ++c) r.Call(ReadColliderSlot(in_data, c, &fr->colliders[c]));
    A_long flow_around = MaskPopupNone;
    r.Int(FlowAround, &flow_around);
    fr->collider_settings.flow_around = flow_around;
    r.Float(FlowAroundReach, &fr->collider_settings.flow_around_reach);
    r.Float(AddedModifiers, &fr->collider_settings.added_modifiers);

    // Camera, compositing and lighting.
    r.Float(CameraFar, &fr->far_depth);
    r.Float(CameraNear, &fr->near_depth);
    r.Int(Occluders, &fr->occluders);
    r.Int(OccluderLabel, &fr->occluder_label);
    r.Int(OccluderChannel, &fr->occluder_channel);
    r.Check(DepthOfField, &fr->depth_of_field);
    r.Check(MotionBlur, &fr->motion_blur);
    r.Int(MotionBlurSegments, &fr->motion_blur_segments);
    A_long background = 1;
    r.Int(Background, &background);
    fr->lighting.background = background;
    r.Check(UseCompLights, &fr->use_comp_lights);
    r.Float(Ambient, &fr->lighting.ambient);
    r.Float(Diffuse, &fr->lighting.diffuse);
    r.Float(Directionality, &fr->lighting.directionality);
    r.Float(LightScatter, &fr->lighting.light_scatter);
    r.Float(VolumeShadow, &fr->lighting.volume_shadow);
    return r.err;
}

// The four summaries before their windows: activity and the parent links of
// emitters that emit from particles.
void LinkEmitters(PF_InData* in_data, const FrameReads& fr, double time_scale, EmitterSummary summaries[kEmitterSlots])
{
    // Expects summaries that the caller has zeroed: child_count, children and child_reach are not
    // reset here and are only added to or raised below.
    for (int32_t e = 0; e < kEmitterSlots; ++e) {
        EmitterSummary& s = summaries[e];
        s.active = fr.emitters[e].active;
        s.parent = -1;
        s.parent_look_mask = 15;
        s.trigger = TriggerContinuous;
        s.inherit_modifiers = 0;
    }
    for (int32_t e = 0; e < kEmitterSlots; ++e) {
        const EmitterSettings& child = fr.emitters[e];
        if (!child.active || child.emits_from != EmitsFromParticles) continue;
        EmitterSummary& s = summaries[e];
        // The popup value less one is a mask of look bits: 6 gives 5, which is looks 0 and 2. A
        // result outside 0 to 15 becomes 15, all four looks.
        const int32_t look_mask = child.parent_particle - 1;
        s.parent_look_mask = (look_mask >= 0 && look_mask <= 15) ? look_mask : 15;
        s.trigger = child.trigger;
        s.inherit_modifiers = child.inherit_modifiers;
        // An emitter without a valid choice keeps its look mask and trigger but has parent -1. The
        // choice counts the other slots only, so one at or past the emitter's own slot moves up by
        // one: for emitter 1 the choices 1, 2 and 3 become slots 0, 2 and 3. An emitter can
        // therefore not become its own parent.
        if (child.parent < 1 || child.parent > 3) continue;
        // The p-th of the other three slots, in slot order.
        const int32_t p = child.parent - 1 + ((child.parent - 1 >= e) ? 1 : 0);
        const EmitterSettings& parent = fr.emitters[p];
        // A parent must not emit from particles itself. Links are thus one level deep and cannot
        // form a cycle.
        if (!parent.active || parent.emits_from == EmitsFromParticles) continue;
        EmitterSummary& ps = summaries[p];
        // Keeps the writes to children within three entries. An emitter refused here stays
        // unlinked, with parent -1.
        if (ps.child_count >= 3) continue;
        s.parent = p;
        ps.children[ps.child_count++] = e;
        const A_long lifetime_index = EmitterParamIndex(e, EmitterLifetime);
        // Starts at 1, so that a query that leaves it untouched makes the lifetime count as
        // varying and the fixed bound is used.
        uint8_t varies = 1;
        ReadParamsTimeVarying(in_data, &lifetime_index, &varies, 1);
        // The reach is in time units: a constant lifetime of 2 seconds at a time scale of 30 gives
        // 60. A varying lifetime uses the bound, because the value read at the frame time says
        // nothing about earlier births. A negative lifetime counts as 0.
        const double reach = varies ? kVaryingLifetimeBoundSeconds * time_scale : std::max(child.lifetime, 0.0) * time_scale;
        // The parent keeps the longest reach of its children, whichever slot comes first.
        ps.child_reach = std::max(ps.child_reach, reach);
    }
}

// "Developer Mode" from the machine's persistent data; 0 when it cannot be read.
A_long ReadDeveloperMode(SuiteHolder& suites)
{
    const auto* data = AcquireSuite<AEGP_PersistentDataSuite4>(suites, kAEGPPersistentDataSuite,
                                                               kAEGPPersistentDataSuiteVersion4);
    // Starts as null so that a call that reports success without giving a blob also ends in 0.
    AEGP_PersistentBlobH blob = nullptr;
    if (data->AEGP_GetApplicationBlob(AEGP_PersistentType_MACHINE_SPECIFIC, &blob) != 0 || !blob) return 0;
    A_long value = 0;
    if (data->AEGP_GetLong(blob, "TALO", "Developer Mode", 0, &value) != 0) return 0;
    return value;
}

// Bit e stands for emitter e: a mask of 6 (binary 0110) holds emitters 1 and 2.
bool EmitterInMask(int32_t mask, int32_t emitter) { return (mask >> emitter & 1) != 0; }

// Disposes the occluder maps a failed gather left in the frame and empties them.
void DropOccluders(const PF_HandleSuite2& handles, FrameState* frame)
{
    // Each entry is cleared right after its handle is disposed, so that whoever frees the frame
    // later does not find a handle that is already gone. Entries the gather never reached have a
    // null handle and are only cleared.
    for (OccluderMap& map : frame->occluders) {
        if (map.map) handles.host_dispose_handle(map.map);
        std::memset(&map, 0, sizeof(map));
    }
    frame->occluder_count = 0;
}

// --- Phases of frame preparation ------------------------------------------------

// PF_Fixed's one: the host gives the shutter angle and phase as 16.16
// fractions of a frame.
constexpr double kFixedOne = 65536.0;
// The longest step of a stepped path, in seconds: finer at the highest
// "Fluid Quality".
constexpr double kFinestFluidStep = 1.0 / 30.0;
// Used for each quality other than the highest.
constexpr double kFluidStep = 1.0 / 15.0;
// The lowest drag rate of an emitter the fluid acts on: a lower "Fluid
// Density" is raised to it.
constexpr double kMinDragRate = 0.01;
// FillEmitterModifiers stores the rate as a float. This ensures that the conversion gives exactly
// the single-precision 0.01.
static_assert(float(kMinDragRate) == 0.01f);

// What the host reports about the frame, with the effect's values that shape
// its timing.
FrameTimingInputs FrameTimingInputsOf(const PF_InData& in, const FrameReads& fr, int32_t time_step,
                                      uint16_t bit_depth)
{
    FrameTimingInputs ti{};
    // Takes the caller's step, which is at least 1, and not the raw one of in_data.
    ti.time_step = time_step;
    ti.time_scale = double(in.time_scale);
    ti.current_time = double(in.current_time);
    ti.motion_blur = fr.motion_blur ? 1 : 0;
    // A raw value of 32768 becomes 0.5, half a frame.
    ti.shutter_angle = double(in.shutter_angle) / kFixedOne;
    ti.shutter_phase = double(in.shutter_phase) / kFixedOne;
    ti.time_multiplier = fr.time_multiplier;
    ti.bit_depth = bit_depth;
    ti.downsample_x_num = in.downsample_x.num;
    ti.downsample_x_den = A_long(in.downsample_x.den);
    ti.downsample_y_num = in.downsample_y.num;
    ti.downsample_y_den = A_long(in.downsample_y.den);
    return ti;
}

// Links the emitters to their parents, finds each active emitter's emission
// window and limits the children per parent. Sets *time_remapped when a
// history walk finds the time multiplier other than 1.
void ComputeEmitterWindows(PF_InData* in_data, SuiteHolder& suites, const FrameTiming& timing, FrameReads* fr,
                           EmitterSummary summaries[kEmitterSlots], uint8_t* time_remapped)
{
    // LinkEmitters counts children and raises reaches from these zeros.
    std::memset(summaries, 0, sizeof(EmitterSummary) * kEmitterSlots);
    LinkEmitters(in_data, *fr, timing.time_scale, summaries);
    // The links are complete before the first window is computed, because a child in a later slot
    // can still raise the child_reach of a parent in an earlier one. The emitter settings are
    // passed as writable too, so code that needs final settings has to run after this loop.
    for (A_long e = 0; e < kEmitterSlots; ++e)
        if (fr->emitters[e].active)
            ComputeEmissionWindow(in_data, suites, e, timing, &fr->emitters[e], &summaries[e], time_remapped);
    ChildParticleLimits(summaries);
}

// Which zones and colliders vary in time, as the host answers.
struct ModifierVariation {
    uint8_t zone_sampled[kZoneSlots];         // Force zones sampled over time
    uint8_t collider_varies[kColliderSlots];  // collider transforms that vary
    bool anything_sampled;
    bool layer_collider_active;
};

// Asks the host about variation only where the answer can matter. The result feeds the time
// samples, the fluid plan and the building of zones and colliders, so these agree on what moves.
ModifierVariation ReadModifierVariation(PF_InData* in_data, const FrameReads& fr)
{
    ModifierVariation v{};
    for (A_long j = 0; j < kZoneSlots; ++j) {
        const ZoneSlotReads& z = fr.zones[j];
        // Called with "varies" assumed true, this asks whether the zone could be sampled at all.
        // Only zones that pass cost a host query, and the second call then decides with the real
        // answer.
        if (!ZoneSampledOverTime(z.active, z.values.influence_type, z.values.movement, 1)) continue;
        v.zone_sampled[j] = ZoneSampledOverTime(z.active, z.values.influence_type, z.values.movement,
                                                ZoneTransformVaries(in_data, j))
                                ? 1
                                : 0;
        v.anything_sampled = v.anything_sampled || v.zone_sampled[j];
    }
    for (A_long c = 0; c < kColliderSlots; ++c) {
        const ColliderSlotReads& col = fr.colliders[c];
        if (!col.active) continue;
        v.collider_varies[c] = ColliderTransformVaries(in_data, c);
        // A moving collider asks for time samples even when no zone does. Inactive slots were
        // skipped above and keep the zeros of the initialiser.
        if (ColliderMoves(col.values.type, v.collider_varies[c])) v.anything_sampled = true;
        if (col.values.type == ColliderTypeLayer) v.layer_collider_active = true;
    }
    return v;
}

// Has to run after ComputeEmitterWindows, since it takes the first steps and step counts from the
// summaries and the history steps from the settings that call may change.
TimeSampleInputs TimeSampleInputsOf(const FrameTiming& timing, int32_t time_step, const ModifierVariation& variation,
                                    const EmitterSummary summaries[kEmitterSlots], const FrameReads& fr)
{
    TimeSampleInputs tsi{};
    tsi.frame_time = timing.current_time;
    tsi.time_step = time_step;
    tsi.time_scale = timing.time_scale;
    tsi.shutter_end_offset = timing.shutter_end_offset;
    tsi.anything_sampled = variation.anything_sampled ? 1 : 0;
    tsi.layer_collider_active = variation.layer_collider_active ? 1 : 0;
    for (int32_t e = 0; e < kEmitterSlots; ++e) {
        tsi.emitter_active[e] = summaries[e].active;
        tsi.emitter_first_step[e] = summaries[e].first_step;
        tsi.emitter_step_count[e] = summaries[e].step_count;
        tsi.emitter_history_steps[e] = fr.emitters[e].history_steps;
    }
    return tsi;
}

// Camera samples: rods and textured looks need the finer shutter.
CameraSampling CameraSamplingOf(PF_InData* in_data, const FrameReads& fr, const Shutter& shutter)
{
    int32_t particle_shape[kLookSlots];
    uint8_t texture_set[kLookSlots] = {};
    for (A_long l = 0; l < kLookSlots; ++l) {
        particle_shape[l] = fr.looks[l].values.particle_shape;
        // The texture query is skipped where it cannot change the result: for a look no active
        // emitter uses, for a rod, which counts by its shape alone, and for a closed shutter.
        if (fr.look_used[l] && particle_shape[l] != LookShapeRod && shutter.duration > 0.0)
            texture_set[l] = LayerParamIsSet(in_data, LookParamIndex(l, LookTextureLayer)) ? 1 : 0;
    }
    return CameraSampleCount(shutter.duration, RodOrTextureUsed(fr.look_used, particle_shape, texture_set),
                             fr.motion_blur_segments);
}

// The record is allocated once from these counts. Step counts, light counts and sample counts must
// therefore be final here, because the later phases write into room laid out for exactly these
// numbers.
FrameStateCounts FrameStateCountsOf(const EmitterSummary summaries[kEmitterSlots], const CameraSampling& sampling,
                                    const TimeSamples& samples)
{
    FrameStateCounts counts{};
    for (int32_t e = 0; e < kEmitterSlots; ++e) {
        counts.emitter_steps[e] = summaries[e].step_count;
        counts.emitter_lights[e] = summaries[e].light_count;
        counts.emitter_layer_samples[e] = summaries[e].layer_samples ? 1 : 0;
    }
    counts.camera_samples = sampling.count;
    counts.time_samples = samples.count;
    counts.track_samples = samples.track_count;
    return counts;
}

// The looks in use (the first when none is) and each emitter's look list.
void ListLooks(const FrameReads& fr, uint8_t present[kLookSlots], FrameState* frame)
{
    bool any_used = false;
    for (int32_t l = 0; l < kLookSlots; ++l) {
        present[l] = fr.look_used[l];
        any_used = any_used || present[l];
    }
    // Without an active emitter, or when the mixes pick no look, slot 0 is marked present so that
    // the frame has at least one look.
    if (!any_used) present[0] = 1;
    for (int32_t e = 0; e < kEmitterSlots; ++e) {
        // An inactive emitter is listed with this empty set and not with whatever looks_in_use
        // holds.
        const uint8_t none[4] = {};
        const EmitterSettings& s = fr.emitters[e];
        ListEmitterLooks(s.mix, s.active ? s.looks_in_use : none, &frame->emitters[e]);
    }
}

// Half the sum of the forces acting on each emitter (A in p + v·τ + A·τ²).
void FillHalfAccelerations(const FrameReads& fr, FrameState* frame)
{
    // Summed in double precision and rounded once at the end. Two forces of 100 and 50 in x on one
    // emitter give a sum of 150 and a stored term of 75, which moves a particle by 75·2² = 300
    // after 2 seconds.
    double force_sum[kEmitterSlots][3] = {};
    for (int32_t f = 0; f < MaxForces; ++f) {
        // The extension to child emitters follows the parent links in the frame's summaries, so
        // these must have been copied into the record before.
        const int32_t mask = ExtendMaskToChildEmitters(fr.forces[f].affected, frame->emitters);
        for (int32_t e = 0; e < kEmitterSlots; ++e)
            if (EmitterInMask(mask, e))
                for (int k = 0; k < 3; ++k) force_sum[e][k] += fr.forces[f].intensity[k];
    }
    for (int32_t e = 0; e < kEmitterSlots; ++e)
        for (int k = 0; k < 3; ++k) frame->emitters[e].half_acceleration[k] = float(0.5 * force_sum[e][k]);
}

// A flow field of the frame from its settings: the header's model, strength
// and jitter (never below 0) and the field itself. `flow` is the flow vector
// a curl field carries, or null.
void PrepareFrameFlowField(uint32_t seed, const FlowSettings& settings, const float* flow, FlowFieldBlock* block)
{
    // Strength and jitter are limited only in the block's header. PrepareFlowSettings receives the
    // settings as they were read.
    block->model = KnownFlowModel(settings.model);
    block->strength = float(std::max(settings.strength, 0.0));
    block->particle_jitter = float(std::max(settings.particle_jitter, 0.0));
    FlowFieldParams params;
    PrepareFlowSettings(seed, settings, flow, &params);
    BuildFlowField(params, &block->field);
}

// The displacement: the legacy noise's terms and the displacement field.
void FillDisplacement(const FrameReads& fr, FrameState* frame)
{
    const FlowSettings& disp = fr.displacement;
    // The legacy terms are filled whichever model is chosen. A scale below 1 is raised to 1 and
    // the detail is held within 1 to 6.
    frame->legacy_strength = float(std::max(disp.strength, 0.0));
    frame->legacy_scale = float(std::max(disp.scale, 1.0));
    frame->legacy_evolution = float(std::max(disp.evolution, 0.0));
    frame->legacy_detail = std::clamp<int32_t>(disp.detail, 1, 6);
    frame->displacement_preview = disp.field_preview;
    // Uses the seed of the record, which must be set before this call. The null pointer means that
    // the displacement field carries no flow vector.
    PrepareFrameFlowField(frame->seed, disp, nullptr, &frame->displacement_field);
}

// How the fluid acts in this frame: by legacy advection or stepped paths,
// and which colliders it flows around.
struct FluidPlan {
    FlowSettings settings;        // the fluid's settings, flow-around set
    // One bit per collider slot, not per packed record. FillColliders translates it into record
    // bits once the records exist.
    uint32_t flow_around_slots;   // FlowAroundSlotMask
    bool legacy_advect;
    bool flow_around_on;
    bool curl;                    // the curl model carries the flow vector
    // False when the fluid has nothing to do. FillFluid then sets neither the legacy nor the
    // stepped flag.
    bool acts;
};

FluidPlan PlanFluid(SuiteHolder& suites, const FrameReads& fr, const ModifierVariation& variation)
{
    FluidPlan plan{};
    // Both the checkbox and the developer value are needed. The persistent data is looked up only
    // when the checkbox is set, because && stops at the first false operand.
    plan.legacy_advect = fr.legacy_advect && ReadDeveloperMode(suites) != 0;
    uint8_t collider_on[kColliderSlots];
    int32_t collider_affected_slots[kColliderSlots];
    for (int32_t c = 0; c < kColliderSlots; ++c) {
        collider_on[c] = fr.colliders[c].active;
        collider_affected_slots[c] = fr.colliders[c].affected;
    }
    plan.flow_around_slots =
        FlowAroundSlotMask(fr.collider_settings.flow_around, collider_on, fr.collider_settings.added_modifiers,
                           collider_affected_slots, int32_t(fr.active_emitter_mask));
    // Legacy advection and flow-around exclude each other.
    plan.flow_around_on = plan.flow_around_slots != 0 && !plan.legacy_advect;
    bool flow_around_moves = false;
    // Only colliders the fluid flows around count here. A moving one can set the fluid in motion
    // even when its strength and flow are 0.
    for (int32_t c = 0; c < kColliderSlots; ++c)
        if (plan.flow_around_slots >> c & 1u)
            flow_around_moves =
                flow_around_moves || ColliderMoves(fr.colliders[c].values.type, variation.collider_varies[c]);
    plan.settings = fr.fluid;
    plan.settings.flow_around = (plan.flow_around_on && flow_around_moves) ? 1 : 0;
    const bool flow_nonzero = fr.flow[0] != 0.0 || fr.flow[1] != 0.0 || fr.flow[2] != 0.0;
    plan.curl = plan.settings.model == FlowModelCurl;
    // Three things make the fluid act: a strength above 0, legacy advection of a curl field with a
    // flow, or flow-around with a flow or a moving collider. With strength 0, a flow of (50, 0, 0)
    // and neither legacy advection nor flow-around, the result is false. The flow then reaches the
    // particles as the drag target that FillEmitterModifiers sets.
    plan.acts = plan.settings.strength > 0.0 || (plan.curl && flow_nonzero && plan.legacy_advect) ||
                (plan.flow_around_on && (flow_nonzero || flow_around_moves));
    return plan;
}

// "World Rotation" in radians.
void WorldRotationRadians(const FrameReads& fr, float rotation[3])
{
    for (int k = 0; k < 3; ++k) rotation[k] = float(fr.world_rotation[k] * kDegreesToRadians);
}

// The flow vector is given in world axes: turned with the world's rotation.
void TurnWithWorld(const float world_rotation[3], float flow[3])
{
    float a[3], b[3], c[3];
    EulerToBasis(world_rotation[0], world_rotation[1], world_rotation[2], a, b);
    // The third axis is the cross product of the first two, which completes the turned basis. The
    // vector (1, 0, 0) comes out as a, (0, 1, 0) as b.
    Cross3(a, b, c);
    // The components are copied first because the loop overwrites flow in place.
    const float x = flow[0], y = flow[1], z = flow[2];
    for (int k = 0; k < 3; ++k) flow[k] = x * a[k] + y * b[k] + z * c[k];
}

// The fluid's flags, its flow vector, its field and the stepped paths' terms.
void FillFluid(const FrameReads& fr, const FluidPlan& plan, const float world_rotation[3], FrameState* frame)
{
    // At most one of these two flags is set, as they require opposite values of legacy_advect.
    frame->fluid_advects = (plan.acts && plan.legacy_advect) ? 1 : 0;
    frame->fluid_stepped = (plan.acts && !plan.legacy_advect) ? 1 : 0;
    // The callback is for models other than curl. A curl fluid has its flow built into the field
    // instead.
    frame->flow_around_callback = (frame->fluid_stepped && plan.flow_around_on && !plan.curl) ? 1 : 0;
    frame->fluid_preview = plan.settings.field_preview;
    frame->flow_around_reach = float(std::max(fr.collider_settings.flow_around_reach, 0.0));
    for (int k = 0; k < 3; ++k) frame->flow_vector[k] = float(fr.flow[k]);
    // Only this local copy is turned. The flow_vector in the record keeps the components as they
    // were read.
    float flow[3] = {frame->flow_vector[0], frame->flow_vector[1], frame->flow_vector[2]};
    // The turn applies to stepped paths only, so legacy advection uses the flow unturned. A world
    // without rotation skips the work.
    if (frame->fluid_stepped && (world_rotation[0] != 0.0f || world_rotation[1] != 0.0f || world_rotation[2] != 0.0f))
        TurnWithWorld(world_rotation, flow);
    PrepareFrameFlowField(frame->seed, plan.settings, (plan.acts && plan.curl) ? flow : nullptr,
                          &frame->fluid_field);
    // Quality 1 gives order 2 with steps of 1/15 second, quality 2 order 4 with the same step, and
    // quality 3 order 4 with steps of 1/30 second.
    frame->integrator_order = fr.fluid_quality == 1 ? 2 : 4;
    frame->max_step = fr.fluid_quality == 3 ? float(kFinestFluidStep) : float(kFluidStep);
}

// The world transform at the frame and at the shutter's ends, and the
// emitters' accelerations turned into the world's axes when it is active.
void FillWorld(PF_InData* in_data, const FrameReads& fr, const FrameTiming& timing, const Shutter& shutter,
               const float world_rotation[3], FrameState* frame)
{
    for (int k = 0; k < 3; ++k) {
        frame->world_position[k] = fr.world_position[k];
        frame->world_rotation[k] = world_rotation[k];
    }
    // Both shutter ends start as the transform at the frame time. With a closed shutter they stay
    // equal, and the comparison below finds no movement.
    double open_position[3], open_rotation[3], close_position[3], close_rotation[3];
    for (int k = 0; k < 3; ++k) {
        open_position[k] = close_position[k] = fr.world_position[k];
        open_rotation[k] = close_rotation[k] = fr.world_rotation[k];
    }
    if (shutter.duration > 0.0) {
        const ShutterEnds ends = ShutterEndTimes(timing.current_time, shutter.phase, shutter.duration);
        ReadWorldTransformAt(in_data, A_long(ends.open), open_position, open_rotation);
        ReadWorldTransformAt(in_data, A_long(ends.close), close_position, close_rotation);
    }
    bool world_nonzero = false;
    for (int k = 0; k < 3; ++k) {
        frame->world_position_open[k] = open_position[k];
        frame->world_position_close[k] = close_position[k];
        frame->world_rotation_open[k] = float(open_rotation[k] * kDegreesToRadians);
        frame->world_rotation_close[k] = float(close_rotation[k] * kDegreesToRadians);
        // Positions are compared in double precision, but rotations only after their conversion to
        // float radians, so a difference too small for the stored values does not count as
        // movement.
        if (open_position[k] != close_position[k] || frame->world_rotation_open[k] != frame->world_rotation_close[k])
            frame->world_moves = 1;
        if (fr.world_position[k] != 0.0 || world_rotation[k] != 0.0f) world_nonzero = true;
    }
    // A world that is at zero at the frame time but moves while the shutter is open still counts
    // as active.
    frame->world_active = (world_nonzero || frame->world_moves) ? 1 : 0;
    if (frame->world_active) {
        float r[9];
        EulerToRotation(world_rotation[0], world_rotation[1], world_rotation[2], r);
        // Turns the terms that FillHalfAccelerations stored, in place. It must run after that
        // function and only once per frame, or the rotation would be applied twice.
        for (EmitterSummary& s : frame->emitters) {
            const float* v = s.half_acceleration;
            // r holds the matrix row by row. The result goes through a separate array because v
            // points into the summary being rewritten, and each row needs all three old
            // components.
            const float rotated[3] = {r[0] * v[0] + r[1] * v[1] + r[2] * v[2], r[3] * v[0] + r[4] * v[1] + r[5] * v[2],
                                      r[6] * v[0] + r[7] * v[1] + r[8] * v[2]};
            std::memcpy(s.half_acceleration, rotated, sizeof(rotated));
        }
    }
}

// The timing the zones and colliders are read with.
ModifierTiming ModifierTimingOf(const FrameTiming& timing, int32_t time_step, const Shutter& shutter,
                                uint16_t bit_depth, const TimeSamples& samples)
{
    ModifierTiming mt{};
    mt.frame_time = timing.current_time;
    mt.time_step = time_step;
    mt.time_scale = timing.time_scale;
    mt.shutter_phase = shutter.phase;
    mt.shutter_duration = shutter.duration;
    mt.downsample_x = timing.downsample_x;
    mt.downsample_y = timing.downsample_y;
    mt.bit_depth = bit_depth;
    mt.samples = samples;
    // Derived from the same frame time and shutter as the fields above, so that the collider track
    // covers the same span.
    mt.track = ComputeColliderFrameTrack(timing.current_time, shutter.phase, shutter.duration, timing.time_scale);
    return mt;
}

// The time samples' and the collider track's terms.
void FillTimeSampleTerms(const ModifierTiming& mt, FrameState* frame)
{
    frame->time_sample_count = mt.samples.count;
    frame->time_sample_start = mt.samples.start_seconds;
    frame->time_sample_interval = mt.samples.interval_seconds;
    frame->collider_track_samples = mt.track.samples;
    frame->collider_track_start = mt.track.start;
    frame->collider_track_step = mt.track.step;
    // This count also sized the track room in the record, while the three collider_track terms
    // above describe the track computed from the shutter.
    frame->track_sample_count = mt.samples.track_count;
}

// The frame's zones, packed into the record.
FrameZones FillZones(PF_InData* in_data, const ModifierTiming& mt, const FrameReads& fr,
                     const ModifierVariation& variation, FrameState* frame)
{
    FrameZones fz{};
    // Without time samples the record has no room for zone samples, so a null pointer is passed
    // instead of an address.
    BuildFrameZones(in_data, mt, fr.zones, variation.zone_sampled, frame->zones,
                    mt.samples.count >= 1 ? ZoneFrameSamplesOf(frame, 0) : nullptr, &fz);
    frame->zone_count = fz.count;
    frame->zones_change_appearance = fz.change_appearance;
    frame->zone_colour_on = fz.colour_on;
    std::memcpy(frame->zone_sampled, fz.sampled, sizeof(fz.sampled));
    return fz;
}

// Pins, displacement, zones and drag of each emitter.
void FillEmitterModifiers(const FrameReads& fr, const FrameZones& fz, const FluidPlan& fluid, FrameState* frame)
{
    int32_t zone_affected[kZoneSlots] = {};
    // Zone masks use packed record numbers, while the popup values are stored by slot. If record 1
    // came from slot 2, its entry here is the popup value of slot 2.
    for (int32_t k = 0; k < fz.count; ++k) zone_affected[k] = fr.zones[fz.slots[k]].affected;
    const int32_t displacement_mask = ExtendMaskToChildEmitters(fr.displacement_affected, frame->emitters);
    const int32_t fluid_mask = ExtendMaskToChildEmitters(fr.fluid_affected, frame->emitters);
    // True when FillFluid has already passed the flow vector into the curl field.
    const bool flow_in_field = fluid.curl && fluid.acts;
    for (int32_t e = 0; e < kEmitterSlots; ++e) {
        EmitterSummary& s = frame->emitters[e];
        const EmitterSettings& set = fr.emitters[e];
        // A radius of 0 or less leaves the pin off, which also guards the division below.
        if (set.pin_emitter && set.pin_radius > 0.0) {
            s.pin_on = 1;
            s.inverse_pin_radius = float(1.0 / set.pin_radius);
            // Needs both flow fields to be built already. With a base frequency of 0.01 and a
            // radius of 50 the product is 0.5 and the stored term 2. A frequency of 0 gives a term
            // of 0 and no division by zero.
            const double d = double(frame->displacement_field.field.base_frequency) * set.pin_radius;
            const double f = double(frame->fluid_field.field.base_frequency) * set.pin_radius;
            s.displacement_pin_term = d > 0.0 ? float(1.0 / d) : 0.0f;
            s.fluid_pin_term = f > 0.0 ? float(1.0 / f) : 0.0f;
        }
        s.displacement_affects = EmitterInMask(displacement_mask, e) ? 1 : 0;
        s.zone_mask = EmitterModifierMask(e, fz.count, zone_affected, frame->emitters);
        // Reads the zone_mask set on the line before, so the two must stay in this order.
        s.force_zone_movement = EmitterHasForceZone(s.zone_mask, fz.count, frame->zones) ? 1 : 0;
        if (EmitterInMask(fluid_mask, e)) {
            s.fluid_affects = 1;
            // An emitter the fluid acts on thus has a rate above 0 even at density 0, where it
            // gets 0.01. FillColliders later derives drag_on from this.
            s.drag_rate = fr.fluid_density > kMinDragRate ? float(fr.fluid_density) : float(kMinDragRate);
            // When the field or the callback already carries the flow, drag pulls towards rest
            // relative to it and the target is 0. Setting the flow here as well would count it
            // twice.
            const bool carried = flow_in_field || frame->flow_around_callback;
            for (int k = 0; k < 3; ++k) s.drag_target[k] = carried ? 0.0f : float(fr.flow[k]);
        }
    }
}

// What the colliders are built from besides their slots.
ColliderBuildInputs ColliderBuildInputsOf(const FrameReads& fr, const ModifierVariation& variation,
                                          uint32_t flow_around_slots, const TimeSamples& samples, FrameState* frame)
{
    ColliderBuildInputs ci{};
    ci.friction_model = fr.collider_settings.friction_model;
    ci.resolution_factor = SdfResolutionFactor(fr.collider_settings.sdf_resolution);
    ci.flow_around_slots = flow_around_slots;
    ci.flow_around_reach = frame->flow_around_reach;
    // The 64-bit budget is limited before it is narrowed, so a larger one becomes INT32_MAX
    // instead of wrapping, and a negative one becomes 0.
    ci.sequence_budget = int32_t(std::clamp<int64_t>(samples.sequence_budget, 0, INT32_MAX));
    std::memcpy(ci.transform_varies, variation.collider_varies, sizeof(variation.collider_varies));
    // These pointers lead into the record itself, so it must stay locked while the colliders are
    // built. Track and sample pointers are null when no room was laid out for them.
    for (int32_t k = 0; k < kColliderRecords; ++k) {
        ci.layer_grids[k] = &frame->layer_grids[k];
        ci.track_slots[k] = samples.track_count >= 1 ? TrackSamplesAt(frame, k) : nullptr;
    }
    ci.collider_samples = samples.count >= 1 ? ColliderFrameSamplesOf(frame, 0) : nullptr;
    return ci;
}

// Builds the frame's colliders into the record, which owns their grids from
// then on, and each emitter's collider mask and drag.
void FillColliders(PF_InData* in_data, SuiteHolder& suites, const PF_HandleSuite2& handles, const ModifierTiming& mt,
                   const FrameReads& fr, const ColliderBuildInputs& ci, FrameState* frame)
{
    {
        FrameColliders fc;
        // The handles must be null from the start, because the catch block disposes each one that
        // is not.
        std::memset(&fc, 0, sizeof(fc));
        try {
            BuildFrameColliders(in_data, suites, mt, fr.colliders, ci, &fc);
        } catch (...) {
            // Grids built before the failure are not in the record yet.
            for (PF_Handle grid : fc.grid_handles)
                if (grid) handles.host_dispose_handle(grid);
            // Passed on after the clean-up, so the failure still ends the frame preparation.
            throw;
        }
        // The grid handles go into the record first, so that it owns them.
        std::memcpy(frame->collider_grid_handles, fc.grid_handles, sizeof(fc.grid_handles));
        frame->collider_count = fc.count;
        std::memcpy(frame->collider_slots, fc.slots, sizeof(fc.slots));
        std::memcpy(frame->colliders, fc.records, sizeof(fc.records));
        std::memcpy(frame->collider_samples, fc.samples, sizeof(fc.samples));
        std::memcpy(frame->layer_content_hash, fc.content_hash, sizeof(fc.content_hash));
        std::memcpy(frame->collider_animated, fc.animated, sizeof(fc.animated));
        std::memcpy(frame->collider_sequence, fc.sequence, sizeof(fc.sequence));
        std::memcpy(frame->sequence_cell_size, fc.sequence_cell_size, sizeof(fc.sequence_cell_size));
        std::memcpy(frame->sequence_max_rate, fc.sequence_max_rate, sizeof(fc.sequence_max_rate));
    }
    // Turns the slot mask into a mask of packed records, which needs the count and slots copied
    // just above.
    frame->flow_around_records =
        FlowAroundRecordMask(frame->collider_count, frame->collider_slots, ci.flow_around_slots);
    // Depends on fluid_stepped, so FillFluid has to run before.
    frame->flow_around_active = (frame->fluid_stepped && frame->flow_around_records != 0) ? 1 : 0;
    int32_t collider_affected[kColliderRecords] = {};
    for (int32_t k = 0; k < frame->collider_count; ++k)
        collider_affected[k] = fr.colliders[frame->collider_slots[k]].affected;
    for (int32_t e = 0; e < kEmitterSlots; ++e) {
        EmitterSummary& s = frame->emitters[e];
        s.collider_mask = EmitterModifierMask(e, frame->collider_count, collider_affected, frame->emitters);
        // The rate comes from FillEmitterModifiers and is zero for an emitter the fluid does not
        // act on.
        s.drag_on = s.drag_rate > 0.0f ? 1 : 0;
    }
    // Comes last because it looks at the finished emitter summaries, with their collider masks and
    // drag flags.
    frame->closed_form_needed = ClosedFormNeeded(frame->collider_count, frame->emitters) ? 1 : 0;
}

// The depth tables, the looks' colour sources, the lighting terms and the
// depth sort. Returns whether self-shadows are wanted.
bool FillDepthAndLighting(const FrameReads& fr, FrameState* frame)
{
    DepthTable table{};
    PrepareDepthTable(fr.visibility_by_depth, &table);
    frame->visibility_curve = table.curve;
    frame->visibility_table = table.table;
    frame->visibility_constant = table.constant;
    // The same local table serves both curves, so the visibility values had to be copied out
    // before this call.
    PrepareDepthTable(fr.size_by_depth, &table);
    frame->depth_size_curve = table.curve;
    frame->depth_size_table = table.table;
    frame->depth_size_constant = table.constant;
    // Uses the far and near depths stored in the fourth phase. The colour sources of the looks
    // need this value, and the zone_colour_on flag from FillZones.
    frame->inv_depth_range = InverseDepthRange(frame->far, frame->near);
    for (LookBlock& look : frame->looks) FixLookColourSource(frame->inv_depth_range, frame->zone_colour_on, &look);
    FillLightingTerms(fr.lighting, frame);
    const bool shadows_wanted = SelfShadowsWanted(fr.use_comp_lights ? 1 : 0, fr.lighting.volume_shadow);
    frame->depth_sort = DepthSortNeeded(frame->looks);
    return shadows_wanted;
}

// Room for the emission maps of each layer emitter's held frames.
void AllocateEmissionMaps(const PF_HandleSuite2& handles, const FrameReads& fr, FrameState* frame)
{
    for (int32_t e = 0; e < kEmitterSlots; ++e) {
        EmitterSummary& s = frame->emitters[e];
        const int32_t held = fr.emitters[e].layer_frames.held_frames;
        if (!s.layer_samples || held < 1) continue;
        // The count is widened to 64 bits before the multiplication, so the size cannot overflow a
        // 32-bit integer.
        s.emission_maps = handles.host_new_handle(uint64_t(held) * sizeof(EmissionMap));
        // A failed allocation is not an error: the capacity becomes 0 and the preparation goes on
        // without the maps.
        s.emission_map_capacity = s.emission_maps ? held : 0;
    }
}

void FillDepthOfField(const CameraDepthOfField& dof, FrameState* frame)
{
    frame->dof_on = dof.on;
    frame->dof_aperture = dof.aperture;
    frame->dof_blur = dof.blur;
    frame->dof_focus = dof.focus;
    frame->dof_max_blur = dof.max_blur;
}

// Samples the steps of every active emitter; returns whether any emits from lights.
bool SampleAllEmitterSteps(PF_InData* in_data, SuiteHolder& suites, const FrameTiming& timing, const FrameReads& fr,
                           uint8_t time_remapped, FrameState* frame)
{
    bool emits_from_lights = false;
    for (A_long e = 0; e < kEmitterSlots; ++e) {
        EmitterSummary& s = frame->emitters[e];
        if (!s.active) continue;
        SampleEmitterSteps(in_data, suites, reinterpret_cast<uint8_t*>(frame), e, timing, fr.emitters[e], &s,
                           time_remapped, fr.emitters);
        // The sampling call stands outside this expression, so every active emitter is sampled
        // even after one has reported lights.
        emits_from_lights = emits_from_lights || s.emits_from_lights;
    }
    return emits_from_lights;
}

// Runs the phases in an order set by their data. The reads come first so that their errors cost no
// allocation. The emission windows and time samples give the size of the record, which is then
// allocated once and filled in place. Flow fields precede the emitter modifiers, these precede the
// colliders, and the cameras precede everything that looks through them.
PF_Err PrepareFrameInCall(PF_InData* in_data, A_long bit_depth_in, PF_Handle* out_handle)
{
    // --- Set-up ---
    SuiteHolder suites(in_data->pica_basicP);
    const int32_t time_step = std::max<A_long>(1, in_data->time_step);
    // A depth other than 16 or 32 is treated as 8.
    const uint16_t bit_depth = uint16_t(bit_depth_in == 16 || bit_depth_in == 32 ? bit_depth_in : 8);

    // --- 1. Parameter reads ---
    static_assert(std::is_trivially_copyable_v<FrameReads>);
    FrameReads fr;
    InitFrameReads(&fr);
    if (PF_Err err = ReadFrameParams(in_data, &fr)) return err;

    // --- 2. Frame timing, emission windows and time samples ---
    const FrameTimingInputs ti = FrameTimingInputsOf(*in_data, fr, time_step, bit_depth);
    const FrameTiming timing = ComputeFrameTiming(ti);
    const Shutter shutter = ComputeShutter(ti.motion_blur, ti.shutter_angle, ti.shutter_phase, time_step);
    const int32_t segments = std::clamp<int32_t>(fr.motion_blur_segments, 1, kMaxMotionBlurSegments);
    // Kept locally at first, because the size of the record depends on them.
    EmitterSummary summaries[kEmitterSlots];
    uint8_t time_remapped = 0;
    ComputeEmitterWindows(in_data, suites, timing, &fr, summaries, &time_remapped);
    const ModifierVariation variation = ReadModifierVariation(in_data, fr);
    const TimeSamples samples = ComputeTimeSamples(TimeSampleInputsOf(timing, time_step, variation, summaries, fr));
    const CameraSampling sampling = CameraSamplingOf(in_data, fr, shutter);

    // --- 3. Sizing and allocation ---
    const FrameStateLayout layout = ComputeFrameStateLayout(FrameStateCountsOf(summaries, sampling, samples));
    // The offsets go into the local summaries before these are copied into the record, so the copy
    // already has them.
    SetSummaryOffsets(layout, summaries);
    const auto* handles = HandleSuite(suites);
    // Holds the record until HandFrameState passes it on. A return or an exception before that
    // point lets this owner free it.
    FrameStateOwner owner;
    if (PF_Err err = AllocateOwnedFrameState(*handles, layout, &owner)) return err;
    FrameState* frame = owner.locked;
    // From here on the copy in the record is the one that is read and changed. Later changes to
    // the local array would be lost.
    std::memcpy(frame->emitters, summaries, sizeof(summaries));
    uint8_t present[kLookSlots] = {};
    ListLooks(fr, present, frame);

    // --- 4. Looks, seed, forces, flow fields ---
    for (int32_t l = 0; l < kLookSlots; ++l) FillLookBlockFromReads(fr.looks[l], present[l], &frame->looks[l]);
    // Must precede FillDisplacement and FillFluid, which build their fields from it.
    frame->seed = uint32_t(fr.seed);
    FillHalfAccelerations(fr, frame);
    frame->far = float(fr.far_depth);
    frame->near = float(fr.near_depth);
    frame->largest_look_size = LargestLookSize(frame->looks);
    FillDisplacement(fr, frame);
    const FluidPlan fluid = PlanFluid(suites, fr, variation);
    float world_rotation[3];
    WorldRotationRadians(fr, world_rotation);
    FillFluid(fr, fluid, world_rotation, frame);

    // --- 5. World, zones, emitter masks, colliders ---
    FillWorld(in_data, fr, timing, shutter, world_rotation, frame);
    const ModifierTiming mt = ModifierTimingOf(timing, time_step, shutter, bit_depth, samples);
    FillTimeSampleTerms(mt, frame);
    const FrameZones zones = FillZones(in_data, mt, fr, variation, frame);
    FillEmitterModifiers(fr, zones, fluid, frame);
    const ColliderBuildInputs collider_inputs =
        ColliderBuildInputsOf(fr, variation, fluid.flow_around_slots, samples, frame);
    FillColliders(in_data, suites, *handles, mt, fr, collider_inputs, frame);

    // --- 6. Depth tables, lighting terms, atlases, motion blur, draw list ---
    const bool shadows_wanted = FillDepthAndLighting(fr, frame);
    BakeLookTextures(in_data, frame->looks, bit_depth);
    FillMotionBlurFields(timing, shutter, segments, time_remapped, sampling, frame);
    PrepareDrawList(*handles, frame->depth_sort, shadows_wanted, frame->emitters, fr.emitters, frame);
    AllocateEmissionMaps(*handles, fr, frame);

    // --- 7. Camera, composition lights, occluders ---
    const A_Time comp_time = EffectCompTime(suites, in_data->effect_ref, in_data->current_time, in_data->time_scale);
    CameraRecord* cameras = CameraRecordsOf(frame);
    // The first camera sample is used for the depth of field and the shading lights below, so the
    // cameras must be filled before both.
    SampleCameras(suites, in_data->effect_ref, sampling, shutter, timing.current_time, timing.time_scale, time_step,
                  cameras);
    FillDepthOfField(GatherDepthOfField(suites, in_data->effect_ref, AegpPluginId, comp_time,
                                        fr.depth_of_field ? 1 : 0, cameras[0]),
                     frame);
    GatherShadingLights(suites, in_data->effect_ref, AegpPluginId, comp_time, fr.use_comp_lights ? 1 : 0,
                        shadows_wanted, cameras[0], frame);
    try {
        GatherOccluders(in_data, suites, frame, fr.occluders, fr.occluder_label, fr.occluder_channel,
                        int16_t(bit_depth), comp_time, timing.downsample_x, timing.downsample_y);
    } catch (PF_Err) {
        // A PF_Err from the gather costs the frame its occluders but not the frame itself. Maps
        // rendered before the failure are disposed, so no partial set remains.
        DropOccluders(*handles, frame);
    }

    // --- 8. Emitter steps and the light colour source ---
    const bool emits_from_lights = SampleAllEmitterSteps(in_data, suites, timing, fr, time_remapped, frame);
    // Whether any emitter emits from lights is known only after all steps are sampled, so this
    // part of the looks cannot be finished in the fourth phase.
    for (LookBlock& look : frame->looks)
        if (look.texture.present) FinishLightColourSource(emits_from_lights ? 1 : 0, &look);

    *out_handle = HandFrameState(&owner);
    return PF_Err_NONE;
}

}  // namespace

PF_Err PrepareFrame(PF_InData* in_data, A_long bit_depth, PF_Handle* out_handle)
{
    // Without a place for the result nothing can be returned. Once this test has passed, the
    // handle is set to null, so a caller finds null after a later failure.
    if (!out_handle) return PF_Err_BAD_CALLBACK_PARAM;
    *out_handle = nullptr;
    if (!in_data) return PF_Err_BAD_CALLBACK_PARAM;
    // A suite the host refuses outside the guarded gathers ends the
    // preparation; the owner of the frame state has freed it by now.
    try {
        return PrepareFrameInCall(in_data, bit_depth, out_handle);
    } catch (PF_Err err) {
        *out_handle = nullptr;
        // Only a thrown PF_Err becomes a return value here. Exceptions of another type pass
        // through to the caller.
        return err;
    }
}
