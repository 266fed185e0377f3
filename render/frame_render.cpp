#include "render/frame_render.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "flow/flow_colliders.h"
#include "flow/legacy_displacement.h"
#include "render/draw_particle.h"
#include "render/flow_preview.h"
#include "render/particle_frame.h"
#include "render/shadow_maps.h"
#include "scene/frame_state.h"
#include "scene/look_choice.h"
#include "sim/birth.h"
#include "sim/collider_set.h"
#include "sim/offspring.h"
#include "sim/particle_identity.h"
#include "sim/stepped_path.h"
#include "sim/zone_effects.h"

namespace {

constexpr int32_t kDepthBuckets = 65536;

// The renderer's evaluation as the offspring spawner calls it: the walk
// context travels as the callback's context.
void EvaluateChild(const void* walk, const ParticleRequest& request)
{
    PrepareParticleForFrame(*static_cast<const RenderWalkContext*>(walk), request);
}

// The frame's collider sets: one per emitter, and the colliders the fluid
// flows around with the query over them. They refer into themselves, so they
// are built where they live.
struct FrameColliderSets {
    EmitterColliderSet emitters[kEmitterSlots];
    EmitterColliderSet flow_around;
    ColliderQuery query;
    const ColliderQuery* flow_query;  // &query when the flow-around set holds colliders, else null
    const float* world_flow;          // the flow-around set's vector when the fluid carries it, else null
};

// The Curl field carries the uniform flow itself when the fluid acts.
bool FluidFlowInField(const FrameState& frame)
{
    return frame.fluid_field.model == FlowModelCurl && (frame.fluid_advects || frame.fluid_stepped);
}

// The flow-around set and its query: the flow-around colliders when
// flow-around is in force, an empty set carrying the world flow when the
// Curl field carries it, else nothing.
void BuildFlowAroundSet(const FrameState& frame, const WorldTransform& world, float centre_x, float centre_y,
                        const void* const* grids, FrameColliderSets* sets)
{
    sets->flow_query = nullptr;
    sets->world_flow = nullptr;
    const bool around = frame.flow_around_active && frame.flow_around_records != 0;
    const bool in_field = FluidFlowInField(frame);
    if (!frame.closed_form_needed || !(around || in_field)) return;
    const int32_t mask = around ? int32_t(frame.flow_around_records) : 0;
    BuildEmitterColliderSet(frame, world, centre_x, centre_y, grids, mask, frame.flow_vector, &sets->flow_around);
    const int32_t count = sets->flow_around.count;
    sets->query = ColliderQuery{ColliderDistanceCallback, &sets->flow_around, count, frame.flow_around_reach};
    if (count > 0) sets->flow_query = &sets->query;
    if (in_field || count > 0) sets->world_flow = sets->flow_around.emitter_vector;
}

// Every emitter's set with the flow-around references; all empty when the
// frame needs no closed-form paths.
void BuildFrameColliderSets(const FrameState& frame, const WorldTransform& world, float centre_x, float centre_y,
                            const void* const* grids, FrameColliderSets* sets)
{
    std::memset(static_cast<void*>(sets), 0, sizeof *sets);
    if (!frame.closed_form_needed) return;
    for (int32_t e = 0; e < kEmitterSlots; ++e) {
        const EmitterSummary& emitter = frame.emitters[e];
        BuildEmitterColliderSet(frame, world, centre_x, centre_y, grids, int32_t(emitter.collider_mask),
                                emitter.drag_target, &sets->emitters[e]);
    }
    BuildFlowAroundSet(frame, world, centre_x, centre_y, grids, sets);
    for (EmitterColliderSet& set : sets->emitters) {
        set.flow_query = sets->flow_query;
        set.flow_context = sets->world_flow;
    }
}

void RenderPreview(const FrameState& frame, const CameraRecord* cameras, const FrameBuffers& buffers,
                   PF_EffectWorld* output, int16_t bit_depth, int32_t origin_x, int32_t origin_y)
{
    if (frame.displacement_preview) {
        RenderFieldPreview(frame, frame.displacement_field, cameras, output, bit_depth, origin_x, origin_y, nullptr,
                           nullptr, 0.0f);
        return;
    }
    // The uniform flow in world axes.
    WorldTransform world{};
    WorldGroupBasis(frame, &world);
    float F[3] = {frame.flow_vector[0], frame.flow_vector[1], frame.flow_vector[2]};
    if (world.active)
        for (int i = 0; i < 3; ++i)
            F[i] = world.x_axis[i] * frame.flow_vector[0] + world.y_axis[i] * frame.flow_vector[1] +
                   world.z_axis[i] * frame.flow_vector[2];
    // The colliders the fluid flows around, as the particles meet them.
    const float dsx = frame.downsample_x > 0.0f ? frame.downsample_x : 1.0f;
    const float dsy = frame.downsample_y > 0.0f ? frame.downsample_y : 1.0f;
    FrameColliderSets sets;
    std::memset(static_cast<void*>(&sets), 0, sizeof sets);
    BuildFlowAroundSet(frame, world, float(output->width) / (2.0f * dsx), float(output->height) / (2.0f * dsy),
                       buffers.collider_grids, &sets);
    // The fluid as the simulation sees it for particle 0, without jitter or
    // still point.
    const FluidCallbackData context{&frame, 0, nullptr, 0.0f, 0.0f, 0, sets.flow_query, sets.world_flow, 1};
    const FieldPreviewFluid fluid{FluidVelocityCallback, &context};
    // What the sampled velocity already holds is not added again: the Curl
    // field's own flow, or the world flow the velocity function adds.
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    const bool carried =
        frame.fluid_stepped && (frame.fluid_field.model == FlowModelCurl || sets.flow_query != nullptr);
    const float* added = carried ? zero : F;
    float s = std::sqrt(F[0] * F[0] + F[1] * F[1] + F[2] * F[2]) + frame.fluid_field.strength;
    if (!(s > 0.0f)) s = 100.0f;
    RenderFieldPreview(frame, frame.fluid_field, cameras, output, bit_depth, origin_x, origin_y, &fluid, added,
                       0.5f / s);
}

}  // namespace

int32_t DepthSortItems(const DrawItem* items, int32_t count, float near, float far, int32_t* order,
                       int32_t* histogram)
{
    const double scale = far > near ? double(kDepthBuckets) / (double(far) - double(near)) : double(kDepthBuckets);
    std::fill(histogram, histogram + DrawListHistogramSize, 0);
    auto bucket = [&](float depth) {
        const double t = (double(depth) - double(near)) * scale;
        if (t < 0.0) return int32_t(0);
        if (t > double(kDepthBuckets - 1)) return kDepthBuckets - 1;
        return int32_t(t);
    };
    // The bucket of a non-finite depth would be meaningless: such items are
    // not sorted and not drawn.
    for (int32_t k = 0; k < count; ++k)
        if (std::isfinite(items[k].depth)) ++histogram[bucket(items[k].depth)];
    int32_t sum = 0;
    for (int32_t b = 0; b < DrawListHistogramSize; ++b) {
        const int32_t n = histogram[b];
        histogram[b] = sum;
        sum += n;
    }
    for (int32_t k = 0; k < count; ++k)
        if (std::isfinite(items[k].depth)) order[histogram[bucket(items[k].depth)]++] = k;
    return sum;
}

int RenderFrame(FrameState* frame_state, const CameraRecord* cameras, const FrameBuffers& buffers,
                PF_EffectWorld* output, int16_t bit_depth, int32_t origin_x, int32_t origin_y)
{
    if (!frame_state || !cameras || frame_state->camera_sample_count < 1 || !output) return 0;
    const FrameState& frame = *frame_state;

    if (frame.displacement_preview || frame.fluid_preview) {
        RenderPreview(frame, cameras, buffers, output, bit_depth, origin_x, origin_y);
        return 0;
    }

    // Frame values.
    const WalkShutter shutter = ComputeWalkShutter(frame.frame_time, frame.time_scale, frame.shutter_phase,
                                                   frame.shutter_duration, frame.motion_blur,
                                                   frame.camera_sample_count);
    const float dsx = frame.downsample_x > 0.0f ? frame.downsample_x : 1.0f;
    const float dsy = frame.downsample_y > 0.0f ? frame.downsample_y : 1.0f;
    const float centre_x = float(output->width) / (2.0f * dsx);
    const float centre_y = float(output->height) / (2.0f * dsy);
    WorldTransform world{};
    WorldGroupBasis(frame, &world);

    LegacyPhases phases{};
    LegacyDisplacementPhases(frame.seed, &phases);

    ZoneRecord snapshots[kZoneSlots]{};
    const bool zones_on = frame.zone_count > 0;
    if (zones_on) SnapshotZones(frame, &world, centre_x, centre_y, snapshots);

    // Collider sets: per emitter, with the flow-around query and world flow.
    FrameColliderSets colliders;
    BuildFrameColliderSets(frame, world, centre_x, centre_y, buffers.collider_grids, &colliders);
    EmitterColliderSet* collider_sets = colliders.emitters;

    // Look contexts.
    const LookFrameInputs frame_inputs =
        LookFrameInputsOf(frame, output, bit_depth, origin_x, origin_y, output->width, output->height);
    LookDrawContext looks[kLookSlots];
    BuildLookDrawContexts(frame, frame_inputs, buffers.atlases, looks);

    // The list's regions.
    DeferredDrawList list{};
    if (buffers.draw_list && frame.draw_list_capacity > 0)
        list = DrawListRegions(buffers.draw_list, frame.draw_list_capacity, frame.shadows_on);
    int32_t item_count = 0;

    // Zone lists: per emitter the zones that act on it, in zone order.
    ZoneRecord zone_lists[kEmitterSlots * kZoneSlots]{};
    int32_t zone_counts[kEmitterSlots] = {0, 0, 0, 0};
    for (int32_t e = 0; e < kEmitterSlots && zones_on; ++e)
        for (int32_t i = 0; i < std::min(frame.zone_count, kZoneSlots); ++i)
            if (frame.emitters[e].zone_mask & (1u << i))
                zone_lists[e * kZoneSlots + zone_counts[e]++] = snapshots[i];

    // The walk's frame-wide values.
    RenderWalkContext walk{};
    walk.frame_state = &frame;
    walk.cameras = cameras;
    walk.look_contexts = looks;
    walk.mid_camera = cameras + frame.camera_sample_count / 2;
    walk.zone_lists = zone_lists;
    walk.zone_counts = zone_counts;
    walk.legacy_phases = phases.phase;
    walk.displacement_on = frame.displacement_field.strength > 0.0f;
    walk.fluid_moves = frame.fluid_advects || frame.fluid_stepped;
    walk.zones_on = zones_on;
    walk.motion_blur = shutter.motion_blur;
    walk.queue_items = list.items != nullptr;
    walk.shutter_lo = shutter.shutter_lo;
    walk.shutter_hi = shutter.shutter_hi;
    walk.time_scale = frame.time_scale;
    walk.frame_time = frame.frame_time;
    walk.centre_x = centre_x;
    walk.centre_y = centre_y;
    walk.visibility_by_depth_off = frame.visibility_constant || !(frame.inv_depth_range > 0.0f);
    walk.size_by_depth_off = frame.depth_size_constant || !(frame.inv_depth_range > 0.0f);
    walk.visibility_curve = &frame.visibility_curve;
    walk.visibility_slopes = &frame.visibility_table;
    walk.size_curve = &frame.depth_size_curve;
    walk.size_slopes = &frame.depth_size_table;
    walk.near = frame.near;
    walk.inverse_depth_range = frame.inv_depth_range;
    walk.items = list.items;
    walk.capacity = frame.draw_list_capacity;
    walk.item_count = &item_count;
    walk.collider_sets = collider_sets;
    walk.colliders_on = frame.closed_form_needed;
    walk.fluid_stepped = frame.fluid_stepped;
    walk.shutter_open_seconds = shutter.open_seconds;
    walk.frame_seconds = shutter.frame_seconds;
    walk.occluder_maps = frame.occluder_count > 0 ? buffers.occluders : nullptr;
    walk.shutter_close_seconds = shutter.close_seconds;

    // What the offspring spawner needs of the walk, and the evaluation it
    // hands each child to.
    const double shutter_times[3] = {shutter.open_seconds, shutter.frame_seconds, shutter.close_seconds};
    const OffspringWalk offspring{&frame,     walk.shutter_lo, walk.shutter_hi, walk.time_scale, collider_sets,
                                  EvaluateChild, &walk,        zone_lists,      zone_counts,     shutter_times};

    const double time_scale = frame.time_scale > 0.0 ? frame.time_scale : 1.0;
    BirthRecord birth;
    for (int32_t e = 0; e < kEmitterSlots; ++e) {
        const EmitterSummary& emitter = frame.emitters[e];
        if (!emitter.active || emitter.last_index < emitter.first_index || emitter.step_count < 1) continue;

        BirthContext context{};
        context.frame_state = &frame;
        context.time_scale = frame.time_scale;
        context.frame_time = frame.frame_time;
        context.time_step = frame.time_step;
        context.steps_per_second = frame.time_step > 0 ? float(frame.time_scale / frame.time_step) : 0.0f;
        context.shutter_start = shutter.shutter_lo;
        context.shutter_end = shutter.shutter_hi;
        context.centre_x = centre_x;
        context.centre_y = centre_y;
        context.world = &world;
        context.closed_form_paths = frame.closed_form_needed;
        context.fluid_steps = frame.fluid_stepped;
        context.shutter_times = shutter_times;
        context.collider_sets = collider_sets;
        context.zone_lists = zone_lists;
        context.zone_counts = zone_counts;
        context.layer_distributions = buffers.emitter_buffers;
        context.emitter = e;
        context.summary = &emitter;
        PrepareEmitterBirth(&context);
        int32_t hint = 0;

        for (int32_t i = emitter.first_index; i <= emitter.last_index; ++i) {
            const ParticleId id = MakeParticleId(e, i);
            // The same pick DrawParticle makes, so the particle is sized and
            // drawn with one look.
            const int32_t look = PickParticleLook(frame, id);
            if (!BirthParticle(&context, i, id, &hint, &birth)) continue;
            // Offspring come before their parent, so a child drawn at once
            // lands under it.
            if (emitter.child_count > 0)
                EmitFromParents(offspring,
                                MakeOffspringSource(emitter, i, id, emitter.no_look_in_use ? -1 : look, birth));
            if (!birth.alive_at_shutter_start || emitter.no_look_in_use) continue;

            ParticleRequest request{};
            request.particle_id = id;
            request.look_block = &frame.looks[look];
            request.emitter = &emitter;
            for (int k = 0; k < 3; ++k) {
                request.position[k] = birth.path_start[k];
                request.velocity[k] = birth.launch_velocity[k];
                request.pin_centre[k] = birth.birth_position[k];
            }
            request.birth_time = birth.birth_time;
            request.age = birth.age;
            request.age_clamped = birth.age_clamped;
            request.age_seconds = float(birth.age_clamped / time_scale);
            request.lifetime = birth.lifetime;
            request.life_cycles = birth.life_cycles;
            request.half_acceleration = emitter.half_acceleration;
            request.parent_id = id;
            request.path = birth.path_view;
            request.shutter_start = 0.0f;
            request.shutter_end = 1.0f;
            PrepareParticleForFrame(walk, request);
        }
    }

    // The queued items: self-shadows, then far to near.
    if (walk.queue_items && item_count > 0) {
        const int32_t columns = std::clamp(frame.shadow_light_count, 0, DrawListShadowColumns);
        const bool shadows = frame.shadows_on && list.shadow_factors && list.opacity_map;
        if (shadows)
            BuildShadowMaps(ShadowInputsOf(frame), list.items, item_count, list.order, list.histogram,
                            list.opacity_map, list.shadow_factors);
        const int32_t sorted = DepthSortItems(list.items, item_count, frame.near, frame.far, list.order,
                                              list.histogram);
        for (int32_t j = sorted - 1; j >= 0; --j) {
            const int32_t k = list.order[j];
            const float* row = shadows ? list.shadow_factors + int64_t(k) * columns : nullptr;
            DrawParticle(frame, cameras, looks, list.items[k], row, zone_lists, zone_counts);
        }
    }
    return 0;
}
