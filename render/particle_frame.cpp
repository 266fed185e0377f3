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
#include "sim/collider_set.h"
#include "sim/displacement_limit.h"
#include "sim/fluid_advection.h"
#include "sim/motion.h"
#include "sim/particle_identity.h"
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

}  // namespace

int32_t PrepareParticleForFrame(const RenderWalkContext& walk, const ParticleRequest& request)
{
    if (!walk.frame_state || !request.emitter || !request.look_block || !request.half_acceleration) return 0;
    const FrameState& frame = *walk.frame_state;
    const EmitterSummary& emitter = *request.emitter;
    const LookBlock& look = *request.look_block;
    const int32_t e = EmitterSlotOf(frame, request.emitter);
    const uint32_t id = request.particle_id;
    const float* h = request.half_acceleration;
    const double time_scale = walk.time_scale > 0.0 ? walk.time_scale : 1.0;
    const int32_t zone_count = walk.zone_counts ? std::clamp(walk.zone_counts[e], 0, kZoneSlots) : 0;
    const ZoneRecord* zones = walk.zone_lists ? walk.zone_lists + e * kZoneSlots : nullptr;
    const PathSummary* path = request.path;
    const PathRecord* closed_path = path ? path->path : nullptr;

    // 1. The particle's switches.
    const bool displaced = walk.displacement_on && emitter.displacement_affects;
    const bool zoned = walk.zones_on && zone_count > 0 && zones;
    const bool pinned = emitter.pin_on != 0;
    const bool pinned_curl = pinned && frame.displacement_field.model == FlowModelCurl;
    const bool fluid = walk.fluid_moves && emitter.fluid_affects;
    const bool advected = fluid && frame.fluid_advects;
    double life_end = request.lifetime;
    const double m = frame.time_remapped ? frame.time_multiplier : 1.0;

    // 2. Death by the path: the kill age caps the life.
    if (path && path->killed) {
        const double kill = time_scale * path->kill_time;
        if (request.lifetime <= 0.0 || request.lifetime > kill) life_end = kill;
        const double earliest = std::min(request.age + m * walk.shutter_lo, request.age + m * walk.shutter_hi);
        if (earliest > life_end) return 0;
    }

    // 3. A path with events splits the shutter: one item per free flight.
    const bool whole = request.shutter_start == 0.0f && request.shutter_end == 1.0f;
    if (path && walk.motion_blur && whole && !(frame.time_remapped && m <= 0.0) && frame.shutter_duration > 0.0) {
        auto fraction = [&](double alpha) {
            return ((time_scale * alpha - request.age) / m - frame.shutter_phase) / frame.shutter_duration;
        };
        double end = 1.0;
        if (path->killed) {
            end = fraction(path->kill_time);
            if (end <= 0.0) return 0;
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
        if (n > 1 || end < 1.0) {
            cuts[n++] = end;
            for (int32_t k = 0; k + 1 < n; ++k) {
                ParticleRequest part = request;
                part.shutter_start = float(cuts[k]);
                part.shutter_end = float(cuts[k + 1]);
                PrepareParticleForFrame(walk, part);
            }
            return 0;
        }
    }

    // 4. Size and opacity before motion.
    const float phase = request.lifetime > 0.0
                            ? LifeCyclePhase(request.age_clamped, request.lifetime, request.life_cycles,
                                             emitter.cycle_offset)
                            : 0.0f;
    float size = look.half_size;
    if (look.size_variation > 0.0f) {
        const float u = ParticleRandom(frame.seed, id, StreamSizeVariation);
        size = std::max(0.0f, (1.0f + (2.0f * u - 1.0f) * look.size_variation) * look.half_size);
    }
    if (!look.size_constant && request.lifetime > 0.0) size *= EvaluateCurve(look.size_curve, look.size_table, phase);
    float opacity = look.opacity;
    if (look.opacity_variation > 0.0f) {
        const float u = ParticleRandom(frame.seed, id, StreamOpacityVariation);
        opacity = (1.0f - u * look.opacity_variation) * look.opacity;
    }
    if (!look.opacity_constant && request.lifetime > 0.0)
        opacity *= EvaluateCurve(look.opacity_curve, look.opacity_table, phase);
    float size_factor = 1.0f, opacity_factor = 1.0f;

    // 5. Motion over the shutter.
    float position[3] = {request.position[0], request.position[1], request.position[2]};
    float velocity[3] = {request.velocity[0], request.velocity[1], request.velocity[2]};
    double tau_ref = request.age_seconds;
    if (displaced || fluid || zoned || path) {
        float strengths[kZoneSlots] = {0.0f, 0.0f, 0.0f};
        if (zoned) ZoneStrengthVariation(frame, zones, zone_count, id, strengths);

        // The sample table: open, reference and close of the request's part.
        double ages[3], times[3];
        if (whole) {
            ages[0] = request.age + m * walk.shutter_lo;
            ages[1] = request.age_clamped;
            ages[2] = request.age + m * walk.shutter_hi;
            times[0] = (walk.frame_time + walk.shutter_lo) / time_scale;
            times[1] = walk.frame_time / time_scale;
            times[2] = (walk.frame_time + walk.shutter_hi) / time_scale;
        } else {
            const double s = request.shutter_start, en = request.shutter_end;
            const double P = frame.shutter_phase, D = frame.shutter_duration;
            const double fractions[3] = {s, (s + en) / 2.0, en};
            for (int k = 0; k < 3; ++k) {
                ages[k] = (fractions[k] * D + P) * m + request.age;
                times[k] = (P + walk.frame_time + fractions[k] * D) / time_scale;
            }
        }
        const int k0 = walk.motion_blur ? 0 : 1;
        const int k1 = walk.motion_blur ? 2 : 1;

        for (int k = k0; k <= k1; ++k)
            ages[k] = life_end > 0.0 ? std::clamp(ages[k], 0.0, life_end) : std::max(ages[k], 0.0);

        // Offsets that do not come from the path are kept clear of the
        // colliders of a particle that has a path.
        const EmitterColliderSet* colliders = walk.collider_sets ? &walk.collider_sets[e] : nullptr;
        const ColliderRecord* collider_records = colliders ? colliders->colliders : nullptr;
        const int32_t limit_count =
            (path && colliders && (displaced || advected || AnyZoneDisplaces(zones, zone_count))) ? colliders->count
                                                                                                 : 0;
        const double birth_seconds = request.birth_time / time_scale;

        // The fluid's offsets at the samples, integrated from birth.
        float advection[3][3] = {};
        if (advected) {
            const FluidAdvectContext own{&frame,         h,
                                         request.position, request.velocity,
                                         birth_seconds,  id,
                                         request.pin_centre, emitter.inverse_pin_radius,
                                         emitter.pin_on, path,
                                         limit_count > 0 ? collider_records : nullptr, limit_count,
                                         emitter.fluid_pin_term};
            AdvectAlongPath(frame, own, request, k0, k1, ages, time_scale, advection);
        }

        float jitter[3] = {0.0f, 0.0f, 0.0f};
        if (displaced && frame.displacement_field.model != FlowModelLegacy)
            FlowJitterOffset(frame.seed, id, frame.displacement_field.particle_jitter, jitter);
        LegacyPhases phases{};
        if (displaced && frame.displacement_field.model == FlowModelLegacy && walk.legacy_phases)
            std::memcpy(phases.phase, walk.legacy_phases, sizeof(phases.phase));

        float offsets[3][3] = {};
        for (int k = k0; k <= k1; ++k) {
            const float tau = float(ages[k] / time_scale);
            float B[3];
            for (int a = 0; a < 3; ++a) B[a] = position[a] + velocity[a] * tau + h[a] * tau * tau;

            // The path moves the base point onto the particle's stored path.
            float O[3] = {0.0f, 0.0f, 0.0f};
            if (closed_path || (path && path->context)) {
                float p[3], v[3];
                if (closed_path) {
                    PathSegmentStateAt(SegmentAt(*closed_path, tau), collider_records, birth_seconds, tau, p, v);
                } else {
                    SteppedPathStateAt(path->context, tau, p, v);
                }
                for (int a = 0; a < 3; ++a) {
                    O[a] = p[a] - B[a];
                    B[a] = p[a];
                }
            }
            const float path_point[3] = {B[0], B[1], B[2]};

            // Pinned particles fade their displacement in away from the pin;
            // exactly at the pin there is none.
            float w = 1.0f;
            if (pinned) {
                const float d[3] = {B[0] - request.pin_centre[0], B[1] - request.pin_centre[1],
                                    B[2] - request.pin_centre[2]};
                const float x =
                    std::min(1.0f, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) * emitter.inverse_pin_radius);
                w = (3.0f - 2.0f * x) * x * x;
            }

            float* D = offsets[k];
            const float* F = advection[k];
            float curl[3] = {0.0f, 0.0f, 0.0f};
            if (advected)
                for (int a = 0; a < 3; ++a) B[a] += F[a];
            if (w > 0.0f) {
                if (displaced) {
                    float v[3] = {0.0f, 0.0f, 0.0f};
                    if (frame.displacement_field.model == FlowModelLegacy) {
                        LegacySineDisplacement(frame.legacy_strength, frame.legacy_scale, frame.legacy_evolution,
                                               frame.legacy_detail, phases, B, request.velocity, float(times[k]), v,
                                               nullptr);
                        for (int a = 0; a < 3; ++a) {
                            D[a] += v[a];
                            B[a] += v[a];
                        }
                    } else if (pinned_curl) {
                        SampleFlowField(frame.displacement_field.field, B, float(times[k]), jitter, request.pin_centre,
                                        emitter.displacement_pin_term, nullptr, v);
                        for (int a = 0; a < 3; ++a) {
                            curl[a] = v[a];
                            B[a] += v[a];
                        }
                    } else {
                        SampleFlowField(frame.displacement_field.field, B, float(times[k]), jitter, nullptr, 0.0f,
                                        nullptr, v);
                        for (int a = 0; a < 3; ++a) {
                            D[a] += v[a];
                            B[a] += v[a];
                        }
                    }
                }
                if (zoned) {
                    float z[3] = {0.0f, 0.0f, 0.0f};
                    ApplyZoneDisplacement(zones, zone_count, k, B, tau, strengths, z);
                    for (int a = 0; a < 3; ++a) D[a] += z[a];
                }
                if (w < 1.0f)
                    for (int a = 0; a < 3; ++a) D[a] *= w;
            }
            for (int a = 0; a < 3; ++a) D[a] += curl[a] + (advected ? F[a] : 0.0f);

            // Kept clear of the colliders: the displacement beyond the fluid's
            // offset, from the point the fluid carried the particle to.
            if (limit_count > 0) {
                float base[3], d[3];
                for (int a = 0; a < 3; ++a) {
                    base[a] = path_point[a] + (advected ? F[a] : 0.0f);
                    d[a] = D[a] - (advected ? F[a] : 0.0f);
                }
                KeepDisplacementClear(collider_records, limit_count, base, birth_seconds + double(tau), 1, d);
                for (int a = 0; a < 3; ++a) D[a] = d[a] + (advected ? F[a] : 0.0f);
            }
            for (int a = 0; a < 3; ++a) D[a] += O[a];
        }

        // Fold the samples into one trajectory through the reference sample
        // with the slope of the offsets across the shutter.
        const double g = walk.motion_blur ? (ages[2] - ages[0]) / time_scale : 0.0;
        tau_ref = whole ? double(request.age_seconds) : ages[1] / time_scale;
        if (g != 0.0) {
            for (int a = 0; a < 3; ++a) {
                const float q = float((offsets[2][a] - offsets[0][a]) / g);
                velocity[a] += q;
                position[a] += offsets[1][a] - float(tau_ref) * q;
            }
        } else {
            for (int a = 0; a < 3; ++a) position[a] += offsets[1][a];
        }
    }

    // 6. Zones scale size and opacity at the reference point.
    if (zoned && frame.zones_change_appearance) {
        const float t = float(tau_ref);
        const float p[3] = {position[0] + velocity[0] * t + h[0] * t * t, position[1] + velocity[1] * t + h[1] * t * t,
                            position[2] + velocity[2] * t + h[2] * t * t};
        float weights[kZoneSlots] = {0.0f, 0.0f, 0.0f};
        ZoneWeights(frame, zones, zone_count, 1, p, id, weights, nullptr);
        ZoneSizeOpacityFactors(zones, zone_count, weights, &size_factor, &opacity_factor);
    }

    DrawItem item{};
    for (int a = 0; a < 3; ++a) {
        item.position[a] = position[a];
        item.velocity[a] = velocity[a];
    }
    item.particle_id = id;
    item.age_seconds = request.age_seconds;
    item.age = float(request.age);
    item.birth_time = request.birth_time;
    item.lifetime = request.lifetime;
    item.life_cycles = float(request.life_cycles);
    item.shutter_start = request.shutter_start;
    item.shutter_end = request.shutter_end;

    // 7. Depth, only when something needs it.
    float depth = 0.0f;
    const bool needs_depth = !(walk.visibility_by_depth_off && walk.size_by_depth_off) || walk.queue_items ||
                             look.colour_source == ColourGradientByDepth;
    if (needs_depth && walk.mid_camera) depth = ProjectedDepth(h, *walk.mid_camera, item, request.age_seconds);

    // 8. Visibility by depth and through the occluders.
    const float x = std::clamp((depth - walk.near) * walk.inverse_depth_range, 0.0f, 1.0f);
    if (!walk.visibility_by_depth_off && walk.visibility_curve && walk.visibility_slopes)
        opacity *= EvaluateCurve(*walk.visibility_curve, *walk.visibility_slopes, x);
    if (walk.occluder_maps) {
        opacity *= OccluderVisibility(frame, h, walk.occluder_maps, walk.mid_camera, walk.centre_x, walk.centre_y,
                                      item.position, item.velocity, float(request.age_seconds));
    }

    // 9, 10. Drop what cannot be seen.
    opacity *= opacity_factor;
    if (!(opacity >= kLeastOpacity)) return 0;
    if (size_factor != 1.0f) {
        size *= size_factor;
        if (!(size > 0.0f)) return 0;
    }
    if (!walk.size_by_depth_off && walk.size_curve && walk.size_slopes) {
        size *= EvaluateCurve(*walk.size_curve, *walk.size_slopes, x);
        if (!(size > 0.0f)) return 0;
    }
    if (!(size > 0.0f)) return 0;

    // 11. Queue the item for the depth sort, or draw it now.
    item.size = size;
    item.opacity = opacity;
    item.depth = depth;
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
    return DrawParticle(frame, walk.cameras, walk.look_contexts, item, nullptr, walk.zone_lists, walk.zone_counts);
}
