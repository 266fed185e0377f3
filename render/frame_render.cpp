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
// A threaded walk: at most this many ranges of particle indices, each of at
// least this many particles; bands of the output of at least this many rows,
// at most this many bands.
constexpr int32_t kMostRanges = 256;
constexpr int32_t kLeastRangeParticles = 64;
constexpr int32_t kLeastBandRows = 16;
constexpr int32_t kMostBands = 64;
constexpr int32_t kBandListChunks = 64;  // pieces of the draw sequence sorted into bands at once

// The depth sort's buckets: depths from Near to Far over kDepthBuckets.
struct DepthBuckets {
    double near, scale;
    int32_t Of(float depth) const
    {
        const double t = (double(depth) - near) * scale;
        if (t < 0.0) return 0;
        if (t > double(kDepthBuckets - 1)) return kDepthBuckets - 1;
        return int32_t(t);
    }
};

DepthBuckets DepthBucketsOf(float near, float far)
{
    return DepthBuckets{double(near),
                        far > near ? double(kDepthBuckets) / (double(far) - double(near)) : double(kDepthBuckets)};
}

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


// ---------------------------------------------------------------------------
// The frame walk's set-up

// Everything the walk of one frame reads, from the frame values to the walk
// context. It refers into itself, so it is built where it lives.
struct FrameWalk {
    const FrameState* frame;
    const CameraRecord* cameras;
    const FrameBuffers* buffers;
    PF_EffectWorld* output;
    WalkShutter shutter;
    double shutter_times[3];  // open, frame, close, seconds
    float centre_x, centre_y;
    WorldTransform world;
    LegacyPhases phases;
    FrameColliderSets colliders;
    LookDrawContext looks[kLookSlots];
    ZoneRecord zone_lists[kEmitterSlots * kZoneSlots];  // per emitter the zones that act on it, in zone order
    int32_t zone_counts[kEmitterSlots];
    DeferredDrawList list;   // the deferred draw list, empty without one
    int32_t list_count;      // items queued in it
    RenderWalkContext context;
};

// The walk context: the frame-wide values per-particle evaluation reads.
RenderWalkContext WalkContextOf(FrameWalk& w)
{
    const FrameState& f = *w.frame;
    const bool no_depth_range = !(f.inv_depth_range > 0.0f);
    return RenderWalkContext{
        .frame_state = &f,
        .cameras = w.cameras,
        .look_contexts = w.looks,
        .mid_camera = w.cameras + f.camera_sample_count / 2,
        .zone_lists = w.zone_lists,
        .zone_counts = w.zone_counts,
        .legacy_phases = w.phases.phase,
        .displacement_on = f.displacement_field.strength > 0.0f,
        .fluid_moves = f.fluid_advects || f.fluid_stepped,
        .zones_on = f.zone_count > 0,
        .motion_blur = w.shutter.motion_blur,
        .queue_items = w.list.items != nullptr,
        .shutter_lo = w.shutter.shutter_lo,
        .shutter_hi = w.shutter.shutter_hi,
        .time_scale = f.time_scale,
        .frame_time = f.frame_time,
        .centre_x = w.centre_x,
        .centre_y = w.centre_y,
        .visibility_by_depth_off = f.visibility_constant || no_depth_range,
        .size_by_depth_off = f.depth_size_constant || no_depth_range,
        .visibility_curve = &f.visibility_curve,
        .visibility_slopes = &f.visibility_table,
        .size_curve = &f.depth_size_curve,
        .size_slopes = &f.depth_size_table,
        .near = f.near,
        .inverse_depth_range = f.inv_depth_range,
        .items = w.list.items,
        .capacity = f.draw_list_capacity,
        .item_count = &w.list_count,
        .collider_sets = w.colliders.emitters,
        .colliders_on = f.closed_form_needed,
        .fluid_stepped = f.fluid_stepped,
        .shutter_open_seconds = w.shutter.open_seconds,
        .frame_seconds = w.shutter.frame_seconds,
        .shutter_close_seconds = w.shutter.close_seconds,
        .occluder_maps = f.occluder_count > 0 ? w.buffers->occluders : nullptr,
        .collect_all = 0,
    };
}

// The frame values, zones, collider sets, look contexts, the list's regions
// and the walk context.
void PrepareFrameWalk(const FrameState& frame, const CameraRecord* cameras, const FrameBuffers& buffers,
                      PF_EffectWorld* output, int16_t bit_depth, int32_t origin_x, int32_t origin_y, FrameWalk* w)
{
    w->frame = &frame;
    w->cameras = cameras;
    w->buffers = &buffers;
    w->output = output;
    w->shutter = ComputeWalkShutter(frame.frame_time, frame.time_scale, frame.shutter_phase, frame.shutter_duration,
                                    frame.motion_blur, frame.camera_sample_count);
    w->shutter_times[0] = w->shutter.open_seconds;
    w->shutter_times[1] = w->shutter.frame_seconds;
    w->shutter_times[2] = w->shutter.close_seconds;
    const float dsx = frame.downsample_x > 0.0f ? frame.downsample_x : 1.0f;
    const float dsy = frame.downsample_y > 0.0f ? frame.downsample_y : 1.0f;
    w->centre_x = float(output->width) / (2.0f * dsx);
    w->centre_y = float(output->height) / (2.0f * dsy);
    w->world = WorldTransform{};
    WorldGroupBasis(frame, &w->world);
    w->phases = LegacyPhases{};
    LegacyDisplacementPhases(frame.seed, &w->phases);

    // Zone lists: per emitter the zones that act on it, in zone order.
    ZoneRecord snapshots[kZoneSlots]{};
    const bool zones_on = frame.zone_count > 0;
    if (zones_on) SnapshotZones(frame, &w->world, w->centre_x, w->centre_y, snapshots);
    for (ZoneRecord& z : w->zone_lists) z = ZoneRecord{};
    for (int32_t e = 0; e < kEmitterSlots; ++e) {
        w->zone_counts[e] = 0;
        for (int32_t i = 0; i < std::min(frame.zone_count, kZoneSlots) && zones_on; ++i)
            if (frame.emitters[e].zone_mask & (1u << i))
                w->zone_lists[e * kZoneSlots + w->zone_counts[e]++] = snapshots[i];
    }

    BuildFrameColliderSets(frame, w->world, w->centre_x, w->centre_y, buffers.collider_grids, &w->colliders);
    const LookFrameInputs frame_inputs =
        LookFrameInputsOf(frame, output, bit_depth, origin_x, origin_y, output->width, output->height);
    BuildLookDrawContexts(frame, frame_inputs, buffers.atlases, w->looks);

    w->list = DeferredDrawList{};
    if (buffers.draw_list && frame.draw_list_capacity > 0)
        w->list = DrawListRegions(buffers.draw_list, frame.draw_list_capacity, frame.shadows_on);
    w->list_count = 0;
    w->context = WalkContextOf(*w);
}

// ---------------------------------------------------------------------------
// The particle walk

// The emitter's particles to walk: its alive window, or none.
bool EmitterWalked(const EmitterSummary& emitter)
{
    return emitter.active && emitter.last_index >= emitter.first_index && emitter.step_count >= 1;
}

// Births, offspring and evaluation of particles first..last of emitter e,
// handed to the evaluation with `walk` (which says where the items go).
void WalkEmitterRange(const FrameWalk& w, const RenderWalkContext& walk, int32_t e, int32_t first, int32_t last)
{
    const FrameState& frame = *w.frame;
    const EmitterSummary& emitter = frame.emitters[e];
    EmitterColliderSet* collider_sets = walk.collider_sets;
    const OffspringWalk offspring{&frame,         walk.shutter_lo, walk.shutter_hi, walk.time_scale,
                                  collider_sets,  EvaluateChild,   &walk,           w.zone_lists,
                                  w.zone_counts,  w.shutter_times};
    const double time_scale = frame.time_scale > 0.0 ? frame.time_scale : 1.0;

    BirthContext context{};
    context.frame_state = &frame;
    context.time_scale = frame.time_scale;
    context.frame_time = frame.frame_time;
    context.time_step = frame.time_step;
    context.steps_per_second = frame.time_step > 0 ? float(frame.time_scale / frame.time_step) : 0.0f;
    context.shutter_start = w.shutter.shutter_lo;
    context.shutter_end = w.shutter.shutter_hi;
    context.centre_x = w.centre_x;
    context.centre_y = w.centre_y;
    context.world = &w.world;
    context.closed_form_paths = frame.closed_form_needed;
    context.fluid_steps = frame.fluid_stepped;
    context.shutter_times = w.shutter_times;
    context.collider_sets = collider_sets;
    context.zone_lists = w.zone_lists;
    context.zone_counts = w.zone_counts;
    context.layer_distributions = w.buffers->emitter_buffers;
    context.emitter = e;
    context.summary = &emitter;
    PrepareEmitterBirth(&context);
    // Birth times rise with the index, so a range starting anywhere finds
    // the same steps from a hint of 0.
    int32_t hint = 0;
    BirthRecord birth;

    for (int32_t i = first; i <= last; ++i) {
        const ParticleId id = MakeParticleId(e, i);
        // The same pick DrawParticle makes, so the particle is sized and
        // drawn with one look.
        const int32_t look = PickParticleLook(frame, id);
        if (!BirthParticle(&context, i, id, &hint, &birth)) continue;
        // Offspring come before their parent, so a child drawn at once
        // lands under it.
        if (emitter.child_count > 0)
            EmitFromParents(offspring, MakeOffspringSource(emitter, i, id, emitter.no_look_in_use ? -1 : look, birth));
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

// ---------------------------------------------------------------------------
// One thread

// Every emitter's alive window, in emitter order: items queue in the list or
// are drawn at once.
void WalkParticles(const FrameWalk& w)
{
    for (int32_t e = 0; e < kEmitterSlots; ++e) {
        const EmitterSummary& emitter = w.frame->emitters[e];
        if (EmitterWalked(emitter)) WalkEmitterRange(w, w.context, e, emitter.first_index, emitter.last_index);
    }
}

// Items drawn from a list are read a batch at a time.
constexpr int32_t kDrawBatch = 64;

// Asks for an item's cache lines (it may straddle two) ahead of its use.
inline void PrefetchItem(const DrawItem* item)
{
    const char* bytes = reinterpret_cast<const char*>(item);
    __builtin_prefetch(bytes);
    __builtin_prefetch(bytes + sizeof(DrawItem) - 1);
}

// The queued items: self-shadows, then far to near.
void DrawQueuedItems(FrameWalk& w)
{
    const FrameState& frame = *w.frame;
    if (!w.context.queue_items || w.list_count <= 0) return;
    const DeferredDrawList& list = w.list;
    const int32_t columns = std::clamp(frame.shadow_light_count, 0, DrawListShadowColumns);
    const bool shadows = frame.shadows_on && list.shadow_factors && list.opacity_map;
    if (shadows)
        BuildShadowMaps(ShadowInputsOf(frame), list.items, w.list_count, list.order, list.histogram,
                        list.opacity_map, list.shadow_factors);
    const int32_t sorted =
        DepthSortItems(list.items, w.list_count, frame.near, frame.far, list.order, list.histogram);
    // Far to near, a batch at a time: the batch's items, scattered over the
    // list in depth order, are copied together first, so that their reads
    // from memory overlap instead of each waiting in turn inside the drawing.
    DrawItem batch[kDrawBatch];
    for (int32_t j = sorted - 1; j >= 0; j -= kDrawBatch) {
        const int32_t n = std::min(kDrawBatch, j + 1);
        for (int32_t b = 0; b < n; ++b) batch[b] = list.items[list.order[j - b]];
        // The next batch's items are fetched while this one is drawn.
        for (int32_t b = n, end = std::min(2 * kDrawBatch, j + 1); b < end; ++b)
            PrefetchItem(list.items + list.order[j - b]);
        for (int32_t b = 0; b < n; ++b) {
            const int32_t k = list.order[j - b];
            const float* row = shadows ? list.shadow_factors + int64_t(k) * columns : nullptr;
            DrawParticle(frame, w.cameras, w.looks, batch[b], row, w.zone_lists, w.zone_counts);
        }
    }
}

// ---------------------------------------------------------------------------
// The host's threads

// Particles first..last of one emitter.
struct ParticleRange {
    int32_t emitter, first, last;
};

// One range's items and, per item, the first and last output rows it covers.
struct RangeList {
    DrawItem* items;
    int32_t* rows;
    int32_t capacity;
    int32_t count;  // the items the range gave, also past the capacity
};

// A frame on the host's threads: the ranges and their lists, then every item
// in walk order with the depth order of those the list holds.
struct ThreadedFrame {
    FrameWalk* walk;
    ParticleRange ranges[kMostRanges];
    RangeList lists[kMostRanges];
    uint8_t done[kMostRanges];
    int32_t range_count;
    DrawItem* items;         // every item: item k (in walk order) is items[ItemSlot(k)]
    int32_t* rows;           // its first and last rows at 2 ItemSlot(k)
    const int32_t* slot;     // item k's slot in `items` and `rows`, or null when that is k
    uint32_t* item_bands;    // item k's bands: the first in the low 16 bits, one past the last above
    int32_t count;
    int32_t listed;          // the first `listed` items are the deferred list's; the rest were past its capacity
    int32_t sorted;          // entries of the list's order
    const float* shadow_factors;
    int32_t shadow_columns;
    int32_t band_rows, band_count;
    // Band b draws entries band_start[b] .. band_start[b + 1] - 1 of
    // band_index: the index of each item it meets, in draw order.
    // chunk_at[c][b] is where chunk c of the draw sequence writes band b's next entry.
    int32_t* band_index;
    int64_t band_start[kMostBands + 1];
    int64_t chunk_at[kBandListChunks][kMostBands];
};

// The ranges: every walked emitter's window cut into pieces of nearly equal
// length. False when there is no particle.
bool CutRanges(const FrameState& frame, ThreadedFrame* t)
{
    int64_t total = 0;
    for (const EmitterSummary& emitter : frame.emitters)
        if (EmitterWalked(emitter)) total += int64_t(emitter.last_index) - emitter.first_index + 1;
    if (total <= 0) return false;
    const int64_t per_range =
        std::max<int64_t>(kLeastRangeParticles, (total + kMostRanges - kEmitterSlots - 1) / (kMostRanges - kEmitterSlots));
    t->range_count = 0;
    for (int32_t e = 0; e < kEmitterSlots; ++e) {
        const EmitterSummary& emitter = frame.emitters[e];
        if (!EmitterWalked(emitter)) continue;
        for (int64_t i = emitter.first_index; i <= emitter.last_index; i += per_range)
            t->ranges[t->range_count++] =
                ParticleRange{e, int32_t(i), int32_t(std::min<int64_t>(i + per_range - 1, emitter.last_index))};
    }
    return true;
}

// A first guess of the items a range gives: one per particle and what its
// children may add, with some room.
int64_t GuessRangeItems(const FrameState& frame, const ParticleRange& range)
{
    const EmitterSummary& emitter = frame.emitters[range.emitter];
    double per_particle = 1.0;
    for (int32_t c = 0; c < std::clamp(emitter.child_count, 0, 3); ++c) {
        const int32_t child = emitter.children[c];
        if (child >= 0 && child < kEmitterSlots)
            per_particle += std::clamp(double(frame.emitters[child].children_per_parent), 0.0, 16.0);
    }
    return int64_t(double(int64_t(range.last) - range.first + 1) * per_particle * 1.125) + 16;
}

// The host buffer holding `slots` items with their rows and, for items
// walked into ranges with room between them, each item's slot.
struct ItemBuffer {
    PF_Handle handle;
    DrawItem* items;
    int32_t* rows;
    int32_t* slot;
    uint32_t* bands;
};

bool NewItemBuffer(const PF_HandleSuite2& handles, int64_t slots, ItemBuffer* out)
{
    *out = ItemBuffer{};
    slots = std::max<int64_t>(slots, 1);
    if (slots > int64_t(INT32_MAX)) return false;
    out->handle = handles.host_new_handle(A_u_longlong(slots) * (sizeof(DrawItem) + 4 * sizeof(int32_t)));
    if (!out->handle) return false;
    void* p = handles.host_lock_handle(out->handle);
    if (!p) {
        handles.host_dispose_handle(out->handle);
        out->handle = nullptr;
        return false;
    }
    out->items = static_cast<DrawItem*>(p);
    out->rows = reinterpret_cast<int32_t*>(out->items + slots);
    out->slot = out->rows + 2 * slots;
    out->bands = reinterpret_cast<uint32_t*>(out->slot + slots);
    return true;
}

void DisposeItemBuffer(const PF_HandleSuite2& handles, ItemBuffer* buffer)
{
    if (!buffer->handle) return;
    handles.host_unlock_handle(buffer->handle);
    handles.host_dispose_handle(buffer->handle);
    *buffer = ItemBuffer{};
}

// Runs `task` over `count` iterations on the host's threads; an iteration
// the host did not run (it gave an error) runs afterwards on this thread.
void RunOnHostThreads(const PF_Iterate8Suite2& iterate, ThreadedFrame* t, int32_t count,
                      PF_Err (*task)(void*, A_long, A_long, A_long))
{
    IterateOrRunHere(iterate, t, t->done, count, task);
}

// One range: its particles' items into its list, then the rows each covers,
// measured by drawing it without writing.
PF_Err WalkRangeTask(void* refcon, A_long, A_long i, A_long)
{
    ThreadedFrame& t = *static_cast<ThreadedFrame*>(refcon);
    const FrameWalk& w = *t.walk;
    const ParticleRange& range = t.ranges[i];
    RangeList& list = t.lists[i];
    // Counted here and stored once: the ranges' lists share cache lines, and
    // a count written per item by several threads would bounce between them.
    int32_t count = 0;
    RenderWalkContext walk = w.context;
    walk.items = list.items;
    walk.capacity = list.capacity;
    walk.item_count = &count;
    walk.collect_all = 1;
    WalkEmitterRange(w, walk, range.emitter, range.first, range.last);
    list.count = count;

    RasterRows rows = MeasureRasterRows();
    LookDrawContext looks[kLookSlots];
    for (int32_t k = 0; k < kLookSlots; ++k) {
        looks[k] = w.looks[k];
        looks[k].rows = &rows;
    }
    const int32_t kept = std::min(list.count, list.capacity);
    for (int32_t k = 0; k < kept; ++k) {
        rows = MeasureRasterRows();
        DrawParticle(*w.frame, w.cameras, looks, list.items[k], nullptr, w.zone_lists, w.zone_counts);
        list.rows[2 * k] = rows.covered_first;
        list.rows[2 * k + 1] = rows.covered_last;
    }
    t.done[i] = 1;
    return PF_Err_NONE;
}

// The depth sort of queued items by chunks (DepthSortItems is one chunk):
// by bucket, then by index. Each chunk of the items
// counts its buckets, the counts are laid out bucket by bucket with the
// chunks in order, then each chunk places its items.
constexpr int32_t kSortChunks = 8;

struct ThreadedSort {
    const DrawItem* items;
    const int32_t* slot;  // item k is items[slot[k]], or items[k] when null
    int32_t count;
    DepthBuckets buckets;
    int32_t* order;
    int32_t chunks;
    int32_t* at;  // `chunks` rows of kDepthBuckets: a chunk's counts, then its next slots
    uint8_t done[kSortChunks];

    float Depth(int32_t k) const { return items[slot ? slot[k] : k].depth; }
};

int32_t SortChunkStart(const ThreadedSort& s, int32_t c)
{
    return int32_t(int64_t(s.count) * c / s.chunks);
}

PF_Err CountDepthsTask(void* refcon, A_long, A_long i, A_long)
{
    ThreadedSort& s = *static_cast<ThreadedSort*>(refcon);
    int32_t* counts = s.at + int64_t(i) * kDepthBuckets;
    std::fill(counts, counts + kDepthBuckets, 0);
    for (int32_t k = SortChunkStart(s, int32_t(i)), end = SortChunkStart(s, int32_t(i) + 1); k < end; ++k) {
        const float depth = s.Depth(k);
        if (std::isfinite(depth)) ++counts[s.buckets.Of(depth)];
    }
    s.done[i] = 1;
    return PF_Err_NONE;
}

PF_Err PlaceDepthsTask(void* refcon, A_long, A_long i, A_long)
{
    ThreadedSort& s = *static_cast<ThreadedSort*>(refcon);
    int32_t* at = s.at + int64_t(i) * kDepthBuckets;
    for (int32_t k = SortChunkStart(s, int32_t(i)), end = SortChunkStart(s, int32_t(i) + 1); k < end; ++k) {
        const float depth = s.Depth(k);
        if (std::isfinite(depth)) s.order[at[s.buckets.Of(depth)]++] = k;
    }
    s.done[i] = 1;
    return PF_Err_NONE;
}

// Turns the chunks' bucket counts into each chunk's first slot per bucket,
// bucket by bucket with the chunks in order; returns the items placed.
int32_t LayOutDepthCounts(ThreadedSort* s)
{
    int32_t sum = 0;
    for (int32_t b = 0; b < kDepthBuckets; ++b)
        for (int32_t c = 0; c < s->chunks; ++c) {
            int32_t& next = s->at[int64_t(c) * kDepthBuckets + b];
            const int32_t n = next;
            next = sum;
            sum += n;
        }
    return sum;
}

// The sorted count, as DepthSortItems gives it. Item k is items[slot[k]]
// (items[k] when `slot` is null). Without memory for the chunks' counts the
// list's histogram holds the counts of one chunk.
int32_t DepthSortOnHostThreads(const FrameThreads& threads, const DrawItem* items, const int32_t* slot,
                               int32_t count, float near, float far, int32_t* order, int32_t* histogram)
{
    const PF_HandleSuite2& handles = *threads.handles;
    PF_Handle handle = handles.host_new_handle(A_u_longlong(kSortChunks) * kDepthBuckets * sizeof(int32_t));
    int32_t* at = handle ? static_cast<int32_t*>(handles.host_lock_handle(handle)) : nullptr;
    if (!at && handle) {
        handles.host_dispose_handle(handle);
        handle = nullptr;
    }
    static_assert(DrawListHistogramSize >= kDepthBuckets, "the histogram holds one chunk's counts");
    ThreadedSort s{items, slot, count, DepthBucketsOf(near, far), order, at ? kSortChunks : 1, at ? at : histogram, {}};
    IterateOrRunHere(*threads.iterate, &s, s.done, s.chunks, CountDepthsTask);
    const int32_t sum = LayOutDepthCounts(&s);
    IterateOrRunHere(*threads.iterate, &s, s.done, s.chunks, PlaceDepthsTask);
    if (handle) {
        handles.host_unlock_handle(handle);
        handles.host_dispose_handle(handle);
    }
    return sum;
}

// The items in the order one thread draws them: with a deferred list, the
// items past its capacity first (one thread draws them at once, during the
// walk), then the listed ones far to near; else walk order. Position p of
// that sequence is item DrawSequenceItem(t, p).
int32_t DrawSequenceLength(const ThreadedFrame& t)
{
    return t.walk->context.queue_items ? t.count - t.listed + t.sorted : t.count;
}

int32_t DrawSequenceItem(const ThreadedFrame& t, int32_t p)
{
    if (!t.walk->context.queue_items) return p;
    const int32_t unlisted = t.count - t.listed;
    return p < unlisted ? t.listed + p : t.walk->list.order[t.sorted - 1 - (p - unlisted)];
}

int32_t ItemSlot(const ThreadedFrame& t, int32_t k)
{
    return t.slot ? t.slot[k] : k;
}

// The bands item k meets, first..last (none when first > last).
void ItemBands(const ThreadedFrame& t, int32_t k, int32_t* first, int32_t* last)
{
    const uint32_t bands = t.item_bands[k];
    *first = int32_t(bands & 0xFFFFu);
    *last = int32_t(bands >> 16) - 1;
}

// Items [ItemChunkStart(c), ItemChunkStart(c + 1)) in walk order.
int32_t ItemChunkStart(const ThreadedFrame& t, int32_t c)
{
    return int32_t(int64_t(t.count) * c / kBandListChunks);
}

// Notes the bands one chunk of items meets from the rows each covers, so
// that the band lists, which visit the items in draw order, read one word
// an item.
PF_Err NoteItemBandsTask(void* refcon, A_long, A_long i, A_long)
{
    ThreadedFrame& t = *static_cast<ThreadedFrame*>(refcon);
    for (int32_t k = ItemChunkStart(t, int32_t(i)), end = ItemChunkStart(t, int32_t(i) + 1); k < end; ++k) {
        const int32_t* rows = t.rows + 2 * int64_t(ItemSlot(t, k));
        const int32_t top = rows[0], bottom = rows[1];
        const int32_t first = top < 0 ? 0 : top / t.band_rows;
        const int32_t last = bottom < 0 || bottom < top ? -1 : std::min(bottom / t.band_rows, t.band_count - 1);
        t.item_bands[k] = last < first ? 0u : uint32_t(first) | (uint32_t(last + 1) << 16);
    }
    t.done[i] = 1;
    return PF_Err_NONE;
}

// Positions of chunk c of the draw sequence: [ChunkStart(c), ChunkStart(c + 1)).
int32_t ChunkStart(const ThreadedFrame& t, int32_t c)
{
    return int32_t(int64_t(DrawSequenceLength(t)) * c / kBandListChunks);
}

// Counts, per band, the entries one chunk of the draw sequence gives.
PF_Err CountChunkTask(void* refcon, A_long, A_long i, A_long)
{
    ThreadedFrame& t = *static_cast<ThreadedFrame*>(refcon);
    int64_t* counts = t.chunk_at[i];
    std::fill(counts, counts + kMostBands, int64_t(0));
    for (int32_t p = ChunkStart(t, int32_t(i)), end = ChunkStart(t, int32_t(i) + 1); p < end; ++p) {
        int32_t first, last;
        ItemBands(t, DrawSequenceItem(t, p), &first, &last);
        for (int32_t b = first; b <= last; ++b) ++counts[b];
    }
    t.done[i] = 1;
    return PF_Err_NONE;
}

// Writes one chunk's items into the bands' lists, at the entries it was
// given.
PF_Err FillChunkTask(void* refcon, A_long, A_long i, A_long)
{
    ThreadedFrame& t = *static_cast<ThreadedFrame*>(refcon);
    int64_t* at = t.chunk_at[i];
    for (int32_t p = ChunkStart(t, int32_t(i)), end = ChunkStart(t, int32_t(i) + 1); p < end; ++p) {
        const int32_t k = DrawSequenceItem(t, p);
        int32_t first, last;
        ItemBands(t, k, &first, &last);
        for (int32_t b = first; b <= last; ++b) t.band_index[at[b]++] = k;
    }
    t.done[i] = 1;
    return PF_Err_NONE;
}

// Sorts the items into the bands they meet, each band's in draw order, so
// that a band visits only its own items, one after another in memory: the
// draw sequence is cut into chunks, counted and copied on the host's
// threads, each chunk's entries of a band following the previous chunk's.
// The lists live in one host buffer, held by `*handle`. False when it could
// not be had.
bool ListBandItems(const FrameThreads& threads, ThreadedFrame* t, PF_Handle* handle)
{
    RunOnHostThreads(*threads.iterate, t, kBandListChunks, NoteItemBandsTask);
    RunOnHostThreads(*threads.iterate, t, kBandListChunks, CountChunkTask);
    int64_t entries = 0;
    for (int32_t b = 0; b < t->band_count; ++b) {
        t->band_start[b] = entries;
        for (int32_t c = 0; c < kBandListChunks; ++c) {
            const int64_t n = t->chunk_at[c][b];
            t->chunk_at[c][b] = entries;
            entries += n;
        }
    }
    t->band_start[t->band_count] = entries;
    const PF_HandleSuite2& handles = *threads.handles;
    const int64_t slots = std::max<int64_t>(entries, 1);
    *handle = handles.host_new_handle(A_u_longlong(slots) * sizeof(int32_t));
    t->band_index = *handle ? static_cast<int32_t*>(handles.host_lock_handle(*handle)) : nullptr;
    if (!t->band_index) {
        if (*handle) handles.host_dispose_handle(*handle);
        *handle = nullptr;
        return false;
    }
    RunOnHostThreads(*threads.iterate, t, kBandListChunks, FillChunkTask);
    return true;
}

// One band of output rows: every item that covers it, in the order one
// thread draws them.
PF_Err DrawBandTask(void* refcon, A_long, A_long i, A_long)
{
    ThreadedFrame& t = *static_cast<ThreadedFrame*>(refcon);
    const FrameWalk& w = *t.walk;
    RasterRows band = AllRasterRows();
    band.first = int32_t(i) * t.band_rows;
    band.end = band.first + t.band_rows;
    LookDrawContext looks[kLookSlots];
    for (int32_t k = 0; k < kLookSlots; ++k) {
        looks[k] = w.looks[k];
        looks[k].rows = &band;
    }
    // A batch at a time: the batch's items, scattered over memory in draw
    // order, are copied together first, so that their reads overlap instead
    // of each waiting in turn inside the drawing.
    DrawItem batch[kDrawBatch];
    const int64_t end = t.band_start[i + 1];
    for (int64_t n = t.band_start[i]; n < end; n += kDrawBatch) {
        const int32_t count = int32_t(std::min<int64_t>(kDrawBatch, end - n));
        for (int32_t b = 0; b < count; ++b) batch[b] = t.items[ItemSlot(t, t.band_index[n + b])];
        // The next batch's items are fetched while this one is drawn.
        for (int64_t m = n + count, next_end = std::min<int64_t>(n + 2 * kDrawBatch, end); m < next_end; ++m)
            PrefetchItem(t.items + ItemSlot(t, t.band_index[m]));
        for (int32_t b = 0; b < count; ++b) {
            const int32_t k = t.band_index[n + b];
            // Only the listed items have self-shadow factors.
            const float* shadow_row =
                t.shadow_factors && k < t.listed ? t.shadow_factors + int64_t(k) * t.shadow_columns : nullptr;
            DrawParticle(*w.frame, w.cameras, looks, batch[b], shadow_row, w.zone_lists, w.zone_counts);
        }
    }
    t.done[i] = 1;
    return PF_Err_NONE;
}

// Lays the ranges' lists into one buffer at the slots `capacity` gives each.
void PlaceLists(ThreadedFrame* t, const ItemBuffer& buffer, const int64_t* capacity)
{
    int64_t slot = 0;
    for (int32_t r = 0; r < t->range_count; ++r) {
        t->lists[r] = RangeList{buffer.items + slot, buffer.rows + 2 * slot, int32_t(capacity[r]), 0};
        slot += capacity[r];
    }
}

// Walks the ranges on the host's threads into one buffer holding every item.
// When they fit, the ranges' lists stay where they are, with each item's
// slot noted, unless `close_up` asks for them one after another in walk order
// (self-shadows read them so). A range that gave more items than its guess
// is walked again into a buffer of the exact size. False when no buffer
// could be had.
bool WalkRanges(const FrameThreads& threads, ThreadedFrame* t, ItemBuffer* buffer, bool close_up)
{
    const FrameState& frame = *t->walk->frame;
    int64_t capacity[kMostRanges];
    int64_t slots = 0;
    for (int32_t r = 0; r < t->range_count; ++r) slots += capacity[r] = GuessRangeItems(frame, t->ranges[r]);
    if (!NewItemBuffer(*threads.handles, slots, buffer)) return false;
    PlaceLists(t, *buffer, capacity);
    RunOnHostThreads(*threads.iterate, t, t->range_count, WalkRangeTask);
    int64_t total = 0;
    bool overflow = false;
    for (int32_t r = 0; r < t->range_count; ++r) {
        total += t->lists[r].count;
        overflow = overflow || t->lists[r].count > t->lists[r].capacity;
    }
    if (total > int64_t(INT32_MAX)) return false;
    t->slot = nullptr;
    if (!overflow && !close_up) {
        int64_t at = 0;
        for (int32_t r = 0; r < t->range_count; ++r) {
            const RangeList& list = t->lists[r];
            const int32_t first = int32_t(list.items - buffer->items);
            for (int32_t j = 0; j < list.count; ++j) buffer->slot[at + j] = first + j;
            at += list.count;
        }
        t->slot = buffer->slot;
    } else if (!overflow) {
        // The lists close up, in range order.
        int64_t at = 0;
        for (int32_t r = 0; r < t->range_count; ++r) {
            const RangeList& list = t->lists[r];
            std::memmove(buffer->items + at, list.items, sizeof(DrawItem) * size_t(list.count));
            std::memmove(buffer->rows + 2 * at, list.rows, 2 * sizeof(int32_t) * size_t(list.count));
            at += list.count;
        }
    } else {
        // The exact sizes are known now: the ranges that fitted move over,
        // the others are walked again.
        ItemBuffer exact;
        if (!NewItemBuffer(*threads.handles, total, &exact)) return false;
        RangeList first_lists[kMostRanges];
        std::copy(t->lists, t->lists + t->range_count, first_lists);
        for (int32_t r = 0; r < t->range_count; ++r) capacity[r] = first_lists[r].count;
        PlaceLists(t, exact, capacity);
        int32_t again = 0;
        ParticleRange ranges[kMostRanges];
        RangeList lists[kMostRanges];
        for (int32_t r = 0; r < t->range_count; ++r) {
            const RangeList& old = first_lists[r];
            if (old.count <= old.capacity) {
                std::memcpy(t->lists[r].items, old.items, sizeof(DrawItem) * size_t(old.count));
                std::memcpy(t->lists[r].rows, old.rows, 2 * sizeof(int32_t) * size_t(old.count));
            } else {
                ranges[again] = t->ranges[r];
                lists[again++] = t->lists[r];
            }
        }
        DisposeItemBuffer(*threads.handles, buffer);
        *buffer = exact;
        const int32_t range_count = t->range_count;
        ParticleRange all_ranges[kMostRanges];
        std::copy(t->ranges, t->ranges + range_count, all_ranges);
        std::copy(ranges, ranges + again, t->ranges);
        std::copy(lists, lists + again, t->lists);
        t->range_count = again;
        RunOnHostThreads(*threads.iterate, t, again, WalkRangeTask);
        std::copy(all_ranges, all_ranges + range_count, t->ranges);
        t->range_count = range_count;
    }
    t->items = buffer->items;
    t->rows = buffer->rows;
    t->item_bands = buffer->bands;
    t->count = int32_t(total);
    return true;
}

// The frame on the host's threads: the ranges' walk, the list's self-shadows
// and depth sort over the items it would hold, then the bands. False, with
// nothing drawn, when the frame must be drawn on this thread instead.
bool RenderOnHostThreads(FrameWalk& w, const FrameThreads& threads)
{
    if (!threads.iterate || !threads.iterate->iterate_generic || !threads.handles) return false;
    const FrameState& frame = *w.frame;
    const PF_HandleSuite2& handles = *threads.handles;
    ThreadedFrame t{};
    t.walk = &w;
    if (!CutRanges(frame, &t)) return true;  // no particle: nothing to draw
    const DeferredDrawList& list = w.list;
    const bool shadows = w.context.queue_items && frame.shadows_on && list.shadow_factors && list.opacity_map;
    ItemBuffer buffer{};
    if (!WalkRanges(threads, &t, &buffer, shadows)) {
        DisposeItemBuffer(handles, &buffer);
        return false;
    }

    if (w.context.queue_items) {
        t.listed = std::min(t.count, list.capacity);
        if (shadows && t.listed > 0) {
            BuildShadowMaps(ShadowInputsOf(frame), t.items, t.listed, list.order, list.histogram, list.opacity_map,
                            list.shadow_factors);
            t.shadow_factors = list.shadow_factors;
            t.shadow_columns = std::clamp(frame.shadow_light_count, 0, DrawListShadowColumns);
        }
        if (t.listed > 0)
            t.sorted = DepthSortOnHostThreads(threads, t.items, t.slot, t.listed, frame.near, frame.far, list.order,
                                              list.histogram);
    }

    const int32_t height = std::max<int32_t>(w.output->height, 1);
    t.band_rows = std::max(kLeastBandRows, (height + kMostBands - 1) / kMostBands);
    t.band_count = (height + t.band_rows - 1) / t.band_rows;
    PF_Handle band_handle = nullptr;
    const bool listed = t.count <= 0 || ListBandItems(threads, &t, &band_handle);
    if (listed && t.count > 0) RunOnHostThreads(*threads.iterate, &t, t.band_count, DrawBandTask);
    DisposeItemBuffer(handles, &buffer);
    if (band_handle) {
        handles.host_unlock_handle(band_handle);
        handles.host_dispose_handle(band_handle);
    }
    return listed;
}

}  // namespace

void IterateOrRunHere(const PF_Iterate8Suite2& iterate, void* refcon, uint8_t* done, int32_t count,
                      PF_Err (*task)(void*, A_long, A_long, A_long))
{
    std::fill(done, done + count, uint8_t(0));
    if (iterate.iterate_generic(A_long(count), refcon, task) == PF_Err_NONE) return;
    for (int32_t i = 0; i < count; ++i)
        if (!done[i]) task(refcon, 0, A_long(i), A_long(count));
}

int32_t DepthSortItems(const DrawItem* items, int32_t count, float near, float far, int32_t* order,
                       int32_t* histogram)
{
    // One chunk of the threaded sort, counted in the histogram. The bucket of
    // a non-finite depth would be meaningless: such items are not sorted and
    // not drawn.
    ThreadedSort s{items, nullptr, count, DepthBucketsOf(near, far), order, 1, histogram, {}};
    CountDepthsTask(&s, 0, 0, 1);
    const int32_t sum = LayOutDepthCounts(&s);
    PlaceDepthsTask(&s, 0, 0, 1);
    return sum;
}

int RenderFrame(FrameState* frame_state, const CameraRecord* cameras, const FrameBuffers& buffers,
                PF_EffectWorld* output, int16_t bit_depth, int32_t origin_x, int32_t origin_y,
                const FrameThreads& threads)
{
    if (!frame_state || !cameras || frame_state->camera_sample_count < 1 || !output) return 0;
    const FrameState& frame = *frame_state;

    if (frame.displacement_preview || frame.fluid_preview) {
        RenderPreview(frame, cameras, buffers, output, bit_depth, origin_x, origin_y);
        return 0;
    }

    FrameWalk walk;
    PrepareFrameWalk(frame, cameras, buffers, output, bit_depth, origin_x, origin_y, &walk);
    if (RenderOnHostThreads(walk, threads)) return 0;
    WalkParticles(walk);
    DrawQueuedItems(walk);
    return 0;
}
