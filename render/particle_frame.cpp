// Per-particle evaluation: one born particle becomes one or more DrawItems
// for the frame. The part of the shutter the particle lives in is found and
// cut at its path's collision events, its size and opacity are taken with
// their variations and age curves, its motion is sampled over the shutter
// (path, the fluid's advection, displacement field, Displace zones, all kept
// clear of colliders) and folded into a short trajectory, and zone factors,
// depth curves and the list decide whether and how it is drawn.
#include "render/particle_frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "flow/flow_jitter.h"
#include "flow/flow_sample.h"
#include "flow/legacy_displacement.h"
#include "render/draw_particle.h"
#include "scene/frame_state.h"
#include "scene/occluders.h"
#include "sim/ballistic.h"
#include "sim/collider_set.h"
#include "sim/displacement_limit.h"
#include "sim/fluid_advection.h"
#include "sim/particle_identity.h"
#include "sim/sliding_contact.h"
#include "sim/stepped_path.h"
#include "sim/zone_effects.h"

namespace {

constexpr float kLeastOpacity = 0.002f;
constexpr double kLeastCutGap = 0.0001;
constexpr int32_t kMostCuts = 4;

// The emitter slot of a summary inside the frame state.
int32_t EmitterSlotOf(const FrameState& frame, const EmitterSummary* summary)
{
    const std::ptrdiff_t e = summary - frame.emitters;
    if (e >= 0 && e < kEmitterSlots) return int32_t(e);
    return 0;
}

// The closed-form path's segment that covers age τ: the last one starting at
// or before τ, the first when none does.
const PathSegment& SegmentAt(const PathRecord& path, double tau)
{
    int32_t i = std::clamp(path.segment_count, 1, kPathMaxSegments) - 1;
    while (i >= 4 && path.segments[i - 3].start > tau) i -= 4;
    while (i > 0 && path.segments[i].start > tau) --i;
    return path.segments[i];
}

// Some zone of the list displaces (its offsets are kept clear of colliders).
bool AnyZoneDisplaces(const ZoneRecord* zones, int32_t count)
{
    for (int32_t k = 0; k < count && zones; ++k)
        if (zones[k].influence_type == ZoneInfluenceDisplace) return true;
    return false;
}

// The fluid's offsets of the samples k0..k1 (ages in host units, clamped):
// a child first takes over the offset its parent had gathered by the child's
// birth, then each sample's offset is integrated from the particle's birth.
void AdvectAlongPath(const FrameState& frame, const FluidAdvectContext& own, const ParticleRequest& request, int k0,
                     int k1, const double ages[3], double time_scale, float out[3][3])
{
    const double step = double(frame.max_step);
    const int32_t order = frame.integrator_order;
    float start[3] = {0.0f, 0.0f, 0.0f};
    if (request.parent_span > 0.0) {
        FluidAdvectContext parent = own;
        parent.start_position = request.parent_position;
        parent.start_velocity = request.parent_velocity;
        parent.time_offset = own.time_offset - request.parent_span;
        parent.particle_id = request.parent_id;
        parent.path = nullptr;
        parent.colliders = nullptr;
        parent.collider_count = 0;
        const double span[1] = {request.parent_span};
        float inherited[1][3];
        AdvectDisplacementOverSpans(parent, start, span, 0, 0, step, order, inherited);
        std::memcpy(start, inherited[0], sizeof start);
    }
    double spans[3] = {0.0, 0.0, 0.0};
    for (int k = k0; k <= k1; ++k) spans[k] = ages[k] / time_scale;
    AdvectDisplacementOverSpans(own, start, spans, k0, k1, step, order, out);
}

// --- Phases of a particle's evaluation -----------------------------------------------

// What one particle is evaluated with: the walk, its emitter and look, its
// path and zone list, and what acts on it.
struct ParticleTerms {
    const RenderWalkContext* walk;
    const FrameState* frame;
    const ParticleRequest* request;
    const EmitterSummary* emitter;
    const LookBlock* look;
    int32_t e;                       // the emitter's slot
    uint32_t id;
    const float* h;                  // the emitter's half acceleration
    double time_scale;               // host units per second, 1 when unknown
    double m;                        // the time multiplier where time is remapped, else 1
    bool whole;                      // the request covers the whole shutter
    const ZoneRecord* zones;         // the emitter's zone list
    int32_t zone_count;
    const PathSummary* path;         // null for the plain closed form
    const PathRecord* closed_path;   // the path's closed form, or null
    bool displaced;                  // the displacement field or the legacy noise
    bool zoned;
    bool pinned;
    bool pinned_curl;                // pinned, the displacement a curl field
    bool fluid;
    bool advected;                   // the fluid's legacy advection
};

ParticleTerms ParticleTermsOf(const RenderWalkContext& walk, const ParticleRequest& request)
{
    ParticleTerms t{};
    t.walk = &walk;
    t.frame = walk.frame_state;
    t.request = &request;
    t.emitter = request.emitter;
    t.look = request.look_block;
    const FrameState& frame = *walk.frame_state;
    const EmitterSummary& emitter = *request.emitter;
    t.e = EmitterSlotOf(frame, request.emitter);
    t.id = request.particle_id;
    t.h = request.half_acceleration;
    t.time_scale = walk.time_scale > 0.0 ? walk.time_scale : 1.0;
    t.m = frame.time_remapped ? frame.time_multiplier : 1.0;
    t.whole = request.shutter_start == 0.0f && request.shutter_end == 1.0f;
    t.zone_count = walk.zone_counts ? std::clamp(walk.zone_counts[t.e], 0, kZoneSlots) : 0;
    t.zones = walk.zone_lists ? walk.zone_lists + t.e * kZoneSlots : nullptr;
    t.path = request.path;
    t.closed_path = t.path ? t.path->path : nullptr;
    t.displaced = walk.displacement_on && emitter.displacement_affects;
    t.zoned = walk.zones_on && t.zone_count > 0 && t.zones;
    t.pinned = emitter.pin_on != 0;
    t.pinned_curl = t.pinned && frame.displacement_field.model == FlowModelCurl;
    t.fluid = walk.fluid_moves && emitter.fluid_affects;
    t.advected = t.fluid && frame.fluid_advects;
    return t;
}

// The age the particle's life ends at: the kill age of its path caps the
// lifetime. False when the path kills it before the shutter opens.
bool LifeEndInTheShutter(const ParticleTerms& t, double* life_end)
{
    const ParticleRequest& request = *t.request;
    *life_end = request.lifetime;
    if (!(t.path && t.path->killed)) return true;
    const double kill = t.time_scale * t.path->kill_time;
    if (request.lifetime <= 0.0 || request.lifetime > kill) *life_end = kill;
    const double earliest =
        std::min(request.age + t.m * t.walk->shutter_lo, request.age + t.m * t.walk->shutter_hi);
    return !(earliest > *life_end);
}

// A path with events splits the whole shutter: one part per free flight,
// each evaluated as a request of its own. True when nothing is left to
// evaluate for the whole shutter: it was split, or the path kills the
// particle before the shutter opens.
bool SplitAtPathEvents(const ParticleTerms& t)
{
    const RenderWalkContext& walk = *t.walk;
    const FrameState& frame = *t.frame;
    const ParticleRequest& request = *t.request;
    const PathSummary* path = t.path;
    const double m = t.m;
    if (!(path && walk.motion_blur && t.whole && !(frame.time_remapped && m <= 0.0) && frame.shutter_duration > 0.0))
        return false;
    auto fraction = [&](double alpha) {
        return ((t.time_scale * alpha - request.age) / m - frame.shutter_phase) / frame.shutter_duration;
    };
    double end = 1.0;
    if (path->killed) {
        end = fraction(path->kill_time);
        if (end <= 0.0) return true;
        end = std::min(end, 1.0);
    }
    double cuts[kMostCuts + 2];
    int32_t n = 1;
    cuts[0] = 0.0;
    for (int32_t k = 0; k < path->event_count && path->events && n < kMostCuts; ++k) {
        if (path->events[k].response == ResponsePassThrough) continue;
        const double x = fraction(path->events[k].time);
        if (x > cuts[n - 1] + kLeastCutGap && x < end - kLeastCutGap) cuts[n++] = x;
    }
    if (!(n > 1 || end < 1.0)) return false;
    cuts[n++] = end;
    for (int32_t k = 0; k + 1 < n; ++k) {
        ParticleRequest part = request;
        part.shutter_start = float(cuts[k]);
        part.shutter_end = float(cuts[k + 1]);
        PrepareParticleForFrame(walk, part);
    }
    return true;
}

struct SizeOpacity {
    float size;
    float opacity;
};

// Size and opacity before motion: the look's, varied per particle and taken
// along the age curves at the particle's life-cycle phase.
SizeOpacity SizeAndOpacityOf(const ParticleTerms& t)
{
    const FrameState& frame = *t.frame;
    const ParticleRequest& request = *t.request;
    const LookBlock& look = *t.look;
    const float phase = request.lifetime > 0.0 ? LifeCyclePhase(request.age_clamped, request.lifetime,
                                                                request.life_cycles, t.emitter->cycle_offset)
                                               : 0.0f;
    SizeOpacity so{look.half_size, look.opacity};
    if (look.size_variation > 0.0f) {
        const float u = ParticleRandom(frame.seed, t.id, StreamSizeVariation);
        so.size = std::max(0.0f, (1.0f + (2.0f * u - 1.0f) * look.size_variation) * look.half_size);
    }
    if (!look.size_constant && request.lifetime > 0.0)
        so.size *= EvaluateCurve(look.size_curve, look.size_table, phase);
    if (look.opacity_variation > 0.0f) {
        const float u = ParticleRandom(frame.seed, t.id, StreamOpacityVariation);
        so.opacity = (1.0f - u * look.opacity_variation) * look.opacity;
    }
    if (!look.opacity_constant && request.lifetime > 0.0)
        so.opacity *= EvaluateCurve(look.opacity_curve, look.opacity_table, phase);
    return so;
}

// The sample table of the shutter: open, reference and close of the
// request's part, and which of them motion blur uses (k0..k1).
struct ShutterSamples {
    double ages[3];    // host units, clamped to the life
    double times[3];   // seconds
    int k0, k1;
};

ShutterSamples ShutterSamplesOf(const ParticleTerms& t, double life_end)
{
    const RenderWalkContext& walk = *t.walk;
    const FrameState& frame = *t.frame;
    const ParticleRequest& request = *t.request;
    const double m = t.m;
    ShutterSamples s{};
    if (t.whole) {
        s.ages[0] = request.age + m * walk.shutter_lo;
        s.ages[1] = request.age_clamped;
        s.ages[2] = request.age + m * walk.shutter_hi;
        s.times[0] = (walk.frame_time + walk.shutter_lo) / t.time_scale;
        s.times[1] = walk.frame_time / t.time_scale;
        s.times[2] = (walk.frame_time + walk.shutter_hi) / t.time_scale;
    } else {
        const double st = request.shutter_start, en = request.shutter_end;
        const double P = frame.shutter_phase, D = frame.shutter_duration;
        const double fractions[3] = {st, (st + en) / 2.0, en};
        for (int k = 0; k < 3; ++k) {
            s.ages[k] = (fractions[k] * D + P) * m + request.age;
            s.times[k] = (P + walk.frame_time + fractions[k] * D) / t.time_scale;
        }
    }
    s.k0 = walk.motion_blur ? 0 : 1;
    s.k1 = walk.motion_blur ? 2 : 1;
    for (int k = s.k0; k <= s.k1; ++k)
        s.ages[k] = life_end > 0.0 ? std::clamp(s.ages[k], 0.0, life_end) : std::max(s.ages[k], 0.0);
    return s;
}

// What the offsets at the samples are computed with.
struct OffsetTerms {
    float strengths[kZoneSlots];       // the zones' strength variations
    const ColliderRecord* colliders;   // the emitter's collider records, or null
    int32_t limit_count;               // colliders the offsets are kept clear of
    double birth_seconds;
    float advection[3][3];             // the fluid's offsets at the samples
    float jitter[3];                   // the displacement field's per-particle jitter
    LegacyPhases phases;               // the legacy noise's phases
};

// Offsets that do not come from the path are kept clear of the colliders of
// a particle that has a path; the fluid's offsets are integrated from birth.
OffsetTerms OffsetTermsOf(const ParticleTerms& t, const ShutterSamples& s)
{
    const RenderWalkContext& walk = *t.walk;
    const FrameState& frame = *t.frame;
    const ParticleRequest& request = *t.request;
    const EmitterSummary& emitter = *t.emitter;
    OffsetTerms o{};
    if (t.zoned) ZoneStrengthVariation(frame, t.zones, t.zone_count, t.id, o.strengths);
    const EmitterColliderSet* set = walk.collider_sets ? &walk.collider_sets[t.e] : nullptr;
    o.colliders = set ? set->colliders : nullptr;
    o.limit_count =
        (t.path && set && (t.displaced || t.advected || AnyZoneDisplaces(t.zones, t.zone_count))) ? set->count : 0;
    o.birth_seconds = request.birth_time / t.time_scale;
    if (t.advected) {
        const FluidAdvectContext own{&frame,         t.h,
                                     request.position, request.velocity,
                                     o.birth_seconds, t.id,
                                     request.pin_centre, emitter.inverse_pin_radius,
                                     emitter.pin_on, t.path,
                                     o.limit_count > 0 ? o.colliders : nullptr, o.limit_count,
                                     emitter.fluid_pin_term};
        AdvectAlongPath(frame, own, request, s.k0, s.k1, s.ages, t.time_scale, o.advection);
    }
    if (t.displaced && frame.displacement_field.model != FlowModelLegacy)
        FlowJitterOffset(frame.seed, t.id, frame.displacement_field.particle_jitter, o.jitter);
    if (t.displaced && frame.displacement_field.model == FlowModelLegacy && walk.legacy_phases)
        std::memcpy(o.phases.phase, walk.legacy_phases, sizeof(o.phases.phase));
    return o;
}

// Pinned particles fade their displacement in away from the pin; exactly at
// the pin there is none.
float PinWeight(const ParticleTerms& t, const float point[3])
{
    if (!t.pinned) return 1.0f;
    const float* pin = t.request->pin_centre;
    const float d[3] = {point[0] - pin[0], point[1] - pin[1], point[2] - pin[2]};
    const float x = std::min(1.0f, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) * t.emitter->inverse_pin_radius);
    return (3.0f - 2.0f * x) * x * x;
}

// The displacement at B (moved along with it) into D, or into `curl` for a
// pinned curl field, whose offset the pin weight leaves whole.
void AddDisplacement(const ParticleTerms& t, const OffsetTerms& o, double time, float B[3], float D[3],
                     float curl[3])
{
    const FrameState& frame = *t.frame;
    float v[3] = {0.0f, 0.0f, 0.0f};
    if (frame.displacement_field.model == FlowModelLegacy) {
        LegacySineDisplacement(frame.legacy_strength, frame.legacy_scale, frame.legacy_evolution, frame.legacy_detail,
                               o.phases, B, t.request->velocity, float(time), v, nullptr);
        for (int a = 0; a < 3; ++a) {
            D[a] += v[a];
            B[a] += v[a];
        }
    } else if (t.pinned_curl) {
        SampleFlowField(frame.displacement_field.field, B, float(time), o.jitter, t.request->pin_centre,
                        t.emitter->displacement_pin_term, nullptr, v);
        for (int a = 0; a < 3; ++a) {
            curl[a] = v[a];
            B[a] += v[a];
        }
    } else {
        SampleFlowField(frame.displacement_field.field, B, float(time), o.jitter, nullptr, 0.0f, nullptr, v);
        for (int a = 0; a < 3; ++a) {
            D[a] += v[a];
            B[a] += v[a];
        }
    }
}

// The particle's offset at sample k from its closed-form motion: onto its
// stored path, then the fluid's, the displacement's and the Displace zones'
// offsets, kept clear of the colliders.
void OffsetAtSample(const ParticleTerms& t, const OffsetTerms& o, const ShutterSamples& s, int k,
                    const float position[3], const float velocity[3], float D[3])
{
    const float* h = t.h;
    const float tau = float(s.ages[k] / t.time_scale);
    float B[3];
    for (int a = 0; a < 3; ++a) B[a] = position[a] + velocity[a] * tau + h[a] * tau * tau;

    // The path moves the base point onto the particle's stored path.
    float O[3] = {0.0f, 0.0f, 0.0f};
    if (t.closed_path || (t.path && t.path->context)) {
        float p[3], v[3];
        if (t.closed_path) {
            PathSegmentStateAt(SegmentAt(*t.closed_path, tau), o.colliders, o.birth_seconds, tau, p, v);
        } else {
            SteppedPathStateAt(t.path->context, tau, p, v);
        }
        for (int a = 0; a < 3; ++a) {
            O[a] = p[a] - B[a];
            B[a] = p[a];
        }
    }
    const float path_point[3] = {B[0], B[1], B[2]};
    const float w = PinWeight(t, B);

    const float* F = o.advection[k];
    float curl[3] = {0.0f, 0.0f, 0.0f};
    if (t.advected)
        for (int a = 0; a < 3; ++a) B[a] += F[a];
    if (w > 0.0f) {
        if (t.displaced) AddDisplacement(t, o, s.times[k], B, D, curl);
        if (t.zoned) {
            float z[3] = {0.0f, 0.0f, 0.0f};
            ApplyZoneDisplacement(t.zones, t.zone_count, k, B, tau, o.strengths, z);
            for (int a = 0; a < 3; ++a) D[a] += z[a];
        }
        if (w < 1.0f)
            for (int a = 0; a < 3; ++a) D[a] *= w;
    }
    for (int a = 0; a < 3; ++a) D[a] += curl[a] + (t.advected ? F[a] : 0.0f);

    // Kept clear of the colliders: the displacement beyond the fluid's
    // offset, from the point the fluid carried the particle to.
    if (o.limit_count > 0) {
        float base[3], d[3];
        for (int a = 0; a < 3; ++a) {
            base[a] = path_point[a] + (t.advected ? F[a] : 0.0f);
            d[a] = D[a] - (t.advected ? F[a] : 0.0f);
        }
        KeepDisplacementClear(o.colliders, o.limit_count, base, o.birth_seconds + double(tau), 1, d);
        for (int a = 0; a < 3; ++a) D[a] = d[a] + (t.advected ? F[a] : 0.0f);
    }
    for (int a = 0; a < 3; ++a) D[a] += O[a];
}

// Motion over the shutter: the offsets at the samples folded into one
// trajectory through the reference sample, with the slope of the offsets
// across the shutter. Returns the reference age in seconds.
double FoldMotionOverShutter(const ParticleTerms& t, double life_end, float position[3], float velocity[3])
{
    const ShutterSamples s = ShutterSamplesOf(t, life_end);
    const OffsetTerms o = OffsetTermsOf(t, s);
    float offsets[3][3] = {};
    for (int k = s.k0; k <= s.k1; ++k) OffsetAtSample(t, o, s, k, position, velocity, offsets[k]);

    const double g = t.walk->motion_blur ? (s.ages[2] - s.ages[0]) / t.time_scale : 0.0;
    const double tau_ref = t.whole ? double(t.request->age_seconds) : s.ages[1] / t.time_scale;
    if (g != 0.0) {
        for (int a = 0; a < 3; ++a) {
            const float q = float((offsets[2][a] - offsets[0][a]) / g);
            velocity[a] += q;
            position[a] += offsets[1][a] - float(tau_ref) * q;
        }
    } else {
        for (int a = 0; a < 3; ++a) position[a] += offsets[1][a];
    }
    return tau_ref;
}

// Zones scale size and opacity at the reference point.
void ZoneAppearance(const ParticleTerms& t, const float position[3], const float velocity[3], double tau_ref,
                    float* size_factor, float* opacity_factor)
{
    if (!(t.zoned && t.frame->zones_change_appearance)) return;
    const float* h = t.h;
    const float s = float(tau_ref);
    const float p[3] = {position[0] + velocity[0] * s + h[0] * s * s, position[1] + velocity[1] * s + h[1] * s * s,
                        position[2] + velocity[2] * s + h[2] * s * s};
    float weights[kZoneSlots] = {0.0f, 0.0f, 0.0f};
    ZoneWeights(*t.frame, t.zones, t.zone_count, 1, p, t.id, weights, nullptr);
    ZoneSizeOpacityFactors(t.zones, t.zone_count, weights, size_factor, opacity_factor);
}

DrawItem DrawItemOf(const ParticleRequest& request, const float position[3], const float velocity[3])
{
    DrawItem item{};
    for (int a = 0; a < 3; ++a) {
        item.position[a] = position[a];
        item.velocity[a] = velocity[a];
    }
    item.particle_id = request.particle_id;
    item.age_seconds = request.age_seconds;
    item.age = float(request.age);
    item.birth_time = request.birth_time;
    item.lifetime = request.lifetime;
    item.life_cycles = float(request.life_cycles);
    item.shutter_start = request.shutter_start;
    item.shutter_end = request.shutter_end;
    return item;
}

// The item's depth, only when something needs it.
float DepthOf(const ParticleTerms& t, const DrawItem& item)
{
    const RenderWalkContext& walk = *t.walk;
    const bool needs_depth = !(walk.visibility_by_depth_off && walk.size_by_depth_off) || walk.queue_items ||
                             t.look->colour_source == ColourGradientByDepth;
    if (needs_depth && walk.mid_camera) return ProjectedDepth(t.h, *walk.mid_camera, item, t.request->age_seconds);
    return 0.0f;
}

// Size and opacity after the zones, the depth curves and the occluders.
// False when what is left cannot be seen.
bool VisibleSizeAndOpacity(const ParticleTerms& t, const DrawItem& item, float size_factor, float opacity_factor,
                           SizeOpacity* so)
{
    const RenderWalkContext& walk = *t.walk;
    const float x = std::clamp((item.depth - walk.near) * walk.inverse_depth_range, 0.0f, 1.0f);
    if (!walk.visibility_by_depth_off && walk.visibility_curve && walk.visibility_slopes)
        so->opacity *= EvaluateCurve(*walk.visibility_curve, *walk.visibility_slopes, x);
    if (walk.occluder_maps) {
        so->opacity *= OccluderVisibility(*t.frame, t.h, walk.occluder_maps, walk.mid_camera, walk.centre_x,
                                          walk.centre_y, item.position, item.velocity,
                                          float(t.request->age_seconds));
    }
    so->opacity *= opacity_factor;
    if (!(so->opacity >= kLeastOpacity)) return false;
    if (size_factor != 1.0f) {
        so->size *= size_factor;
        if (!(so->size > 0.0f)) return false;
    }
    if (!walk.size_by_depth_off && walk.size_curve && walk.size_slopes) {
        so->size *= EvaluateCurve(*walk.size_curve, *walk.size_slopes, x);
        if (!(so->size > 0.0f)) return false;
    }
    return so->size > 0.0f;
}

}  // namespace

int32_t PrepareParticleForFrame(const RenderWalkContext& walk, const ParticleRequest& request)
{
    if (!walk.frame_state || !request.emitter || !request.look_block || !request.half_acceleration) return 0;
    const ParticleTerms t = ParticleTermsOf(walk, request);

    // The part of the shutter the particle lives in, split at its path's events.
    double life_end = 0.0;
    if (!LifeEndInTheShutter(t, &life_end)) return 0;
    if (SplitAtPathEvents(t)) return 0;

    // Size and opacity, motion over the shutter, and the zones' factors.
    SizeOpacity so = SizeAndOpacityOf(t);
    float position[3] = {request.position[0], request.position[1], request.position[2]};
    float velocity[3] = {request.velocity[0], request.velocity[1], request.velocity[2]};
    double tau_ref = request.age_seconds;
    if (t.displaced || t.fluid || t.zoned || t.path) tau_ref = FoldMotionOverShutter(t, life_end, position, velocity);
    float size_factor = 1.0f, opacity_factor = 1.0f;
    ZoneAppearance(t, position, velocity, tau_ref, &size_factor, &opacity_factor);

    // The item, its depth, and what is left of it to see.
    DrawItem item = DrawItemOf(request, position, velocity);
    item.depth = DepthOf(t, item);
    if (!VisibleSizeAndOpacity(t, item, size_factor, opacity_factor, &so)) return 0;
    item.size = so.size;
    item.opacity = so.opacity;

    // Queued for the depth sort, or drawn now.
    if (walk.collect_all && walk.item_count) {
        if (walk.items && *walk.item_count < walk.capacity) walk.items[*walk.item_count] = item;
        ++*walk.item_count;
        return 0;
    }
    if (walk.queue_items && walk.items && walk.item_count && *walk.item_count < walk.capacity) {
        walk.items[*walk.item_count] = item;
        ++*walk.item_count;
        return 0;
    }
    return DrawParticle(*t.frame, walk.cameras, walk.look_contexts, item, nullptr, walk.zone_lists, walk.zone_counts);
}
