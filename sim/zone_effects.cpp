// Zones acting on particles (see zone_effects.h).
#include "sim/zone_effects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "records/gradient_record.h"
#include "scene/frame_state.h"
#include "scene/transform.h"
#include "sim/sampling.h"
#include "sim/vec3.h"

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;

// Cubic ease from 0 to 1 with zero slope at both ends, so a weight built on it joins its flat
// regions without a kink. Input outside 0..1 is clamped first, which lets callers pass raw ratios:
// 0.25 gives (3 − 0.5) · 0.0625 = 0.15625.
float Smoothstep(float s)
{
    s = std::clamp(s, 0.0f, 1.0f);
    return (3.0f - 2.0f * s) * s * s;
}

// A point's offset from the zone's centre in one of its states.
void OffsetFrom(const ZoneSample& state, const float point[3], float d[3])
{
    for (int i = 0; i < 3; ++i) d[i] = point[i] - state.position[i];
}

// The extent a Directional zone pushes by: the half depth of a box, the
// radius of a sphere.
float DirectionalSize(const ZoneRecord& zone, const ZoneSample& state)
{
    return zone.shape == ZoneShapeBox ? state.half_depth : state.radius;
}

// The world's frame at one of the three shutter states.
void WorldAxesAt(const WorldTransform& world, int32_t j, const float** axes, float T[3])
{
    if (j == 0) {
        *axes = world.axes_open;
        Copy3(world.position_open, T);
    } else if (j == 2) {
        *axes = world.axes_close;
        Copy3(world.position_close, T);
    } else {
        *axes = nullptr;
        // The frame state has no packed axis array here, so null axes tell the caller to supply
        // its own; SnapshotZones then passes the array it builds from the world's x, y and z axes.
        Copy3(world.position, T);
    }
}

// Turns the zone's centre about C, then shifts it by T: the new position is C + T + B·(position −
// C). The zone's axes are directions, so they are only turned.
void CarryState(const float* axes, const float T[3], const float C[3], ZoneSample* s)
{
    // Columns are the world's x, y and z axes: B·v = x·v0 + y·v1 + z·v2.
    auto apply = [&](const float v[3], float out[3]) {
        for (int i = 0; i < 3; ++i) out[i] = axes[i] * v[0] + axes[3 + i] * v[1] + axes[6 + i] * v[2];
    };
    const float l[3] = {s->position[0] - C[0], s->position[1] - C[1], s->position[2] - C[2]};
    float p[3];
    // The result goes through a temporary because apply reads all three inputs for each output
    // component; writing in place would feed already turned components into the next ones. The
    // axes below need the same care.
    apply(l, p);
    for (int i = 0; i < 3; ++i) s->position[i] = C[i] + T[i] + p[i];
    float a[3];
    apply(s->axis_x, a);
    Copy3(a, s->axis_x);
    apply(s->axis_y, a);
    Copy3(a, s->axis_y);
    apply(s->axis_z, a);
    Copy3(a, s->axis_z);
}

}  // namespace

// --- 2. Snapshot and shape weight --------------------------------------------

int32_t SnapshotZones(const FrameState& frame, const WorldTransform* world, float centre_x, float centre_y,
                      ZoneRecord out[kZoneSlots])
{
    // Copies the frame's zones so that the world transform can be applied without touching the
    // frame itself. Slots of `out` from the returned count onwards are left unwritten, so callers
    // must stay below it. With a null or inactive world the zones are plain copies.
    const int32_t count = std::clamp(frame.zone_count, 0, kZoneSlots);
    for (int32_t k = 0; k < count; ++k) {
        out[k] = frame.zones[k];
        if (!world || !world->active) continue;
        const float C[3] = {centre_x, centre_y, 0.0f};
        ZoneSample* states[3] = {&out[k].open, &out[k].frame, &out[k].close};
        float frame_axes[9];
        Copy3(world->x_axis, frame_axes);
        Copy3(world->y_axis, frame_axes + 3);
        Copy3(world->z_axis, frame_axes + 6);
        // Each shutter state is carried by the world's transform at the same shutter instant, so
        // that blending between the states later follows the motion of the world as well as that
        // of the zone.
        for (int32_t j = 0; j < 3; ++j) {
            const float* axes;
            float T[3];
            WorldAxesAt(*world, j, &axes, T);
            CarryState(axes ? axes : frame_axes, T, C, states[j]);
        }
    }
    return count;
}

// Returns 0 on or outside the surface, 1 in the core and an eased value in the falloff band. `d`
// is the offset from the zone's centre. `depth`, which may be null, runs from 0 at the surface
// towards 1 inside and is independent of the falloff settings, so it can drive a gradient even
// where the weight is flat.
float ZoneShapeWeight(const ZoneSample& state, int32_t shape, const float d[3], float* depth)
{
    if (shape == ZoneShapeBox) {
        const float e = state.smallest_half_extent;
        const float half[3] = {state.half_width, state.half_height, state.half_depth};
        const float* axes[3] = {state.axis_x, state.axis_y, state.axis_z};
        float outside2 = 0.0f, inside = -INFINITY;
        for (int i = 0; i < 3; ++i) {
            // Distances are taken to a core box shrunk by e and e is subtracted again at the end,
            // which rounds the edges without enlarging the box. With half extents 100, 50, 50 and
            // e = 50, a point 90 along x has r = 40, 0, 0 and w = 40 − 50 = −10, so it lies 10
            // inside.
            const float r = std::fabs(Dot3(d, axes[i])) - (half[i] - e);
            outside2 += std::max(r, 0.0f) * std::max(r, 0.0f);
            inside = std::max(inside, r);
        }
        // Signed distance to the box with edges rounded by e.
        const float w = std::sqrt(outside2) + std::min(inside, 0.0f) - e;
        // The surface itself counts as outside, so −w is strictly positive in the divisions below.
        if (w >= 0.0f) {
            if (depth) *depth = 0.0f;
            return 0.0f;
        }
        // In the example above this is 10 / 50 = 0.2. A box with e = 0 has no scale to measure
        // depth by and reports 1 throughout its interior.
        if (depth) *depth = e > 0.0f ? std::clamp(-w / e, 0.0f, 1.0f) : 1.0f;
        // The falloff band lies inside the surface and is A wide: with w = −10 and A = 40 the
        // weight is Smoothstep(0.25) = 0.15625. A zero or negative A gives a hard edge.
        const float A = state.box_falloff;
        if (A > 0.0f && w > -A) return Smoothstep(-w / A);
        return 1.0f;
    }
    const float q = Dot3(d, d);
    const float R = state.radius;
    // Comparing squares avoids the root for points outside. A zero radius ends here too, since q
    // is never negative, so such a sphere affects nothing.
    if (q >= R * R) {
        if (depth) *depth = 0.0f;
        return 0.0f;
    }
    const float len = std::sqrt(q);
    if (depth) *depth = R > 0.0f ? (R - len) / R : 1.0f;
    const float inner = state.inner_radius;
    // Getting into this branch means inner < len < R for non-negative radii, so the divisor cannot
    // be zero. With R = 100 and inner = 50, a point at 75 gets Smoothstep(0.5) = 0.5. An inner
    // radius at or beyond R gives a hard-edged sphere.
    if (q > inner * inner) return Smoothstep((R - len) / (R - inner));
    return 1.0f;
}

// Index 0 or below selects shutter open, 1 the frame time and anything higher shutter close. The
// reference points into `zone`, so it lives no longer than that record.
const ZoneSample& ZoneState(const ZoneRecord& zone, int32_t index)
{
    return index <= 0 ? zone.open : (index == 1 ? zone.frame : zone.close);
}

// --- 3. Appearance ---------------------------------------------------------------

void ZoneWeights(const FrameState& frame, const ZoneRecord* zones, int32_t count, int32_t state_index,
                 const float point[3], ParticleId id, float weights[kZoneSlots], float* depths)
{
    count = std::clamp(count, 0, kZoneSlots);
    for (int32_t k = 0; k < count; ++k) {
        const ZoneRecord& z = zones[k];
        // Both outputs are cleared before any early exit, so a skipped zone reads as weight 0
        // rather than as a stale value.
        weights[k] = 0.0f;
        if (depths) depths[k] = 0.0f;
        if (!(z.appearance_strength > 0.0f)) continue;
        const ZoneSample& state = ZoneState(z, state_index);
        float d[3];
        OffsetFrom(state, point, d);
        const float w = ZoneShapeWeight(state, z.shape, d, depths ? &depths[k] : nullptr);
        if (!(w > 0.0f)) continue;
        float f = 1.0f;
        if (z.appearance_strength_variation > 0.0f) {
            // The draw is keyed by the particle and by the zone's own index, not its place k in
            // the list, so a particle keeps its value for a zone wherever that zone sits in the
            // list.
            const float r = ParticleRandom(frame.seed, id, StreamAfter(StreamZoneAppearanceVariation, uint32_t(z.zone_index)));
            // Maps r from 0..1 to 1 − variation..1 + variation, floored at 0 so that a variation
            // above 1 cannot turn the weight negative. With variation 0.5, r = 0.9 gives 1.4.
            f = std::max(0.0f, 1.0f + (2.0f * r - 1.0f) * z.appearance_strength_variation);
        }
        // Capped because the weight is used as a blend fraction: 1.4 · 0.8 at full shape weight
        // would be 1.12 and overshoot the zone's colour or size.
        weights[k] = std::min(1.0f, f * z.appearance_strength * w);
    }
}

// The multipliers depend on the seed, the particle and the zone, not on position or time, so one
// set serves a particle for its whole path. They use a different random stream from ZoneWeights.
// Unlike those weights they may exceed 1; a 0 makes the displacement and force loops skip the
// zone.
void ZoneStrengthVariation(const FrameState& frame, const ZoneRecord* zones, int32_t count, ParticleId id,
                           float multipliers[kZoneSlots])
{
    count = std::clamp(count, 0, kZoneSlots);
    for (int32_t k = 0; k < count; ++k) {
        const float v = zones[k].movement_strength_variation;
        if (!(v > 0.0f)) {
            multipliers[k] = 1.0f;
            continue;
        }
        const float r = ParticleRandom(frame.seed, id, StreamAfter(StreamZoneMovementVariation, uint32_t(zones[k].zone_index)));
        multipliers[k] = std::max(0.0f, 1.0f + (2.0f * r - 1.0f) * v);
    }
}

void ZoneSizeOpacityFactors(const ZoneRecord* zones, int32_t count, const float weights[kZoneSlots],
                            float* size_factor, float* opacity_factor)
{
    float size = 1.0f, opacity = 1.0f;
    count = std::clamp(count, 0, kZoneSlots);
    for (int32_t k = 0; k < count; ++k) {
        const float w = weights[k];
        if (!(w > 0.0f)) continue;
        // Blends from 1 to the zone's factor by its weight, then multiplies across zones, so
        // overlapping zones compound and zones with no weight change nothing. A size factor of 3
        // at weight 0.5 gives 2, and two such zones give 4.
        size *= w * zones[k].size_factor + 1.0f - w;
        opacity *= w * zones[k].opacity_factor + 1.0f - w;
    }
    *size_factor = size;
    *opacity_factor = opacity;
}

void BlendZoneColour(const FrameState& frame, const ZoneRecord* zones, int32_t count, const float point[3],
                     ParticleId id, float colour[3])
{
    count = std::clamp(count, 0, kZoneSlots);
    float weights[kZoneSlots] = {}, depths[kZoneSlots] = {};
    // State 1 is the frame time, so colour is judged at that instant only and not across the
    // shutter.
    ZoneWeights(frame, zones, count, 1, point, id, weights, depths);
    // Zones blend in list order, each working on the colour left by the one before, so reordering
    // them can change the result.
    for (int32_t k = 0; k < count; ++k) {
        const ZoneRecord& z = zones[k];
        const float w = weights[k];
        if (z.colour_source == ZoneColourOff || !(w > 0.0f)) continue;
        float c[3] = {z.colour[0], z.colour[1], z.colour[2]};
        if (z.colour_source == ZoneColourGradient) {
            // The depth, not the weight, picks the place in the gradient; the weight decides
            // afterwards how strongly that colour shows.
            EvaluateGradient(z.gradient, z.gradient_exponents, depths[k], &c[0], &c[1], &c[2]);
        }
        for (int i = 0; i < 3; ++i) {
            const float v = colour[i];
            float l;
            switch (z.colour_blend_mode) {
            case 2: l = v * c[i]; break;                                   // Multiply
            case 3: l = v + c[i]; break;                                   // Add
            case 4: l = 1.0f - (1.0f - v) * (1.0f - c[i]); break;          // Screen
            case 5:                                                        // Overlay
                l = v < 0.5f ? 2.0f * v * c[i] : 1.0f - 2.0f * (1.0f - v) * (1.0f - c[i]);
                break;
            default: l = c[i]; break;                                      // Normal
            }
            // The blended value is clamped before mixing, so Add and the other modes cannot push
            // past the displayable range by themselves. With Add, v = 0.8, c = 0.5 and w = 0.5,
            // 1.3 is clamped to 1 and the channel becomes 0.9.
            colour[i] = v + (std::clamp(l, 0.0f, 1.0f) - v) * w;
        }
    }
}

// --- 4. Movement --------------------------------------------------------------

void ApplyZoneDisplacement(const ZoneRecord* zones, int32_t count, int32_t state_index, const float point[3],
                           float time, const float multipliers[kZoneSlots], float displacement[3])
{
    // The output is overwritten with the sum of the zones' offsets; `point` itself is not moved.
    // Each zone therefore sees the undisplaced point, and no zone acts on the result of another.
    displacement[0] = displacement[1] = displacement[2] = 0.0f;
    count = std::clamp(count, 0, kZoneSlots);
    for (int32_t k = 0; k < count; ++k) {
        const ZoneRecord& z = zones[k];
        if (z.movement == ZoneMovementOff || z.influence_type != ZoneInfluenceDisplace) continue;
        if (!(multipliers[k] > 0.0f)) continue;
        const ZoneSample& state = ZoneState(z, state_index);
        float d[3];
        OffsetFrom(state, point, d);
        const float w = ZoneShapeWeight(state, z.shape, d, nullptr);
        if (!(w > 0.0f)) continue;
        const float m = w * multipliers[k];
        const float S = state.movement_strength;
        const float* Z = state.axis_z;
        switch (z.movement) {
        case ZoneMovementAttract:
            // At m · S = 1 the offset is exactly −d, which puts the particle on the zone's centre;
            // larger values carry it through to the other side.
            for (int i = 0; i < 3; ++i) displacement[i] -= m * S * d[i];
            break;
        case ZoneMovementRepel:
            for (int i = 0; i < 3; ++i) displacement[i] += m * S * d[i];
            break;
        case ZoneMovementDirectional: {
            const float size = DirectionalSize(z, state);
            for (int i = 0; i < 3; ++i) displacement[i] += m * S * size * Z[i];
            break;
        }
        case ZoneMovementVortex: {
            // Rodrigues' rotation of d by θ about Z.
            const float theta = (time * z.spin + S * kTwoPi) * m;
            const float c = std::cos(theta), s = std::sin(theta);
            float zxd[3];
            Cross3(Z, d, zxd);
            const float zd = Dot3(Z, d);
            for (int i = 0; i < 3; ++i) {
                const float turned = d[i] * c + zxd[i] * s + Z[i] * zd * (1.0f - c);
                // The point is the centre plus d, so the displacement is the turned offset minus
                // the original one. The part of d along Z cancels out, provided Z has unit length.
                displacement[i] += turned - d[i];
            }
            break;
        }
        default: break;
        }
    }
}

void LerpZoneState(const ZoneSample& a, const ZoneSample& b, float t, ZoneSample* out)
{
    // The record is blended as 20 consecutive floats starting at `position`, so position must
    // remain its first member and the fields must remain floats. The assertion stops the build
    // when the size changes. Going through `values` also lets `out` be one of the inputs.
    static_assert(sizeof(ZoneSample) == 20 * sizeof(float));
    const float* pa = &a.position[0];
    const float* pb = &b.position[0];
    float values[20];
    for (int i = 0; i < 20; ++i) values[i] = pa[i] + (pb[i] - pa[i]) * t;
    std::memcpy(out, values, sizeof values);
}

// Builds the zone's state at an arbitrary time by blending its two neighbouring samples and then
// carrying the result by the world's motion at that same time. Stepped paths need this because
// they sample forces from the particle's birth onwards, well beyond the shutter interval.
void AnimatedZoneStateAt(const ZoneForceContext& context, int32_t slot, double time, ZoneSample* out)
{
    const ZoneSample* samples = context.samples[slot];
    // At least one sample is assumed, which keeps the clamp's upper bound from falling below its
    // lower one.
    const int32_t n = std::max(1, context.sample_count);
    double index = context.sample_interval > 0.0
                       ? TimeToSampleIndex(time, context.first_sample_time, context.sample_interval)
                       : 0.0;
    // Times outside the sampled range hold the first or last sample. At the last index f and g
    // coincide and the fraction is 0, so no sample past the end is read; index 3.25 of five
    // samples blends 3 and 4 by 0.25.
    index = std::clamp(index, 0.0, double(n - 1));
    const int32_t f = int32_t(std::floor(index));
    const int32_t g = std::min(f + 1, n - 1);
    LerpZoneState(samples[f], samples[g], float(index - f), out);
    // A blend of two different unit vectors is shorter than 1, and the box distances and
    // directional pushes measure along these axes, so they are restored to unit length.
    Normalize3(out->axis_x);
    Normalize3(out->axis_y);
    Normalize3(out->axis_z);
    if (context.world_track) {
        TransformSample at;
        TrackTransformAt(*context.world_track, time, &at);
        const float* P = context.pivot;
        const float l[3] = {out->position[0] - P[0], out->position[1] - P[1], out->position[2] - P[2]};
        float turned[3];
        TransformVector(at, l, turned);
        // The same composition as CarryState, pivot + translation + turned offset, but with the
        // transform taken at `time` instead of at a shutter state.
        for (int i = 0; i < 3; ++i) out->position[i] = P[i] + at.translation[i] + turned[i];
        float a[3];
        TransformVector(at, out->axis_x, a);
        Copy3(a, out->axis_x);
        TransformVector(at, out->axis_y, a);
        Copy3(a, out->axis_y);
        TransformVector(at, out->axis_z, a);
        Copy3(a, out->axis_z);
    }
}

// Sums the acceleration of the zones whose influence is Force; the Displace ones belong to
// ApplyZoneDisplacement. The stepped integration adds half of this sum to its half acceleration,
// and may ask for several points and times within a single step.
void ZoneForceField(const ZoneForceContext& context, const float point[3], double time, float acceleration[3])
{
    acceleration[0] = acceleration[1] = acceleration[2] = 0.0f;
    const int32_t count = std::clamp(context.zone_count, 0, kZoneSlots);
    for (int32_t k = 0; k < count; ++k) {
        const ZoneRecord& z = context.zones[k];
        if (z.influence_type != ZoneInfluenceForce || z.movement == ZoneMovementOff) continue;
        if (!(context.movement_multipliers[k] > 0.0f)) continue;

        // 1. The zone's state at the time.
        ZoneSample state;
        // A sampled track takes precedence. Otherwise the three shutter states stand in: held
        // constant before open and after close, and blended linearly between. With open, frame and
        // close at 0, 0.02 and 0.04 s, time 0.03 lies halfway from frame to close.
        if (context.samples[k]) {
            AnimatedZoneStateAt(context, k, time, &state);
        } else if (time <= context.shutter_open) {
            state = z.open;
        } else if (time >= context.shutter_close) {
            state = z.close;
        } else if (time <= context.frame_time) {
            const double span = context.frame_time - context.shutter_open;
            LerpZoneState(z.open, z.frame, span > 0.0 ? float((time - context.shutter_open) / span) : 1.0f, &state);
        } else {
            const double span = context.shutter_close - context.frame_time;
            LerpZoneState(z.frame, z.close, span > 0.0 ? float((time - context.frame_time) / span) : 1.0f, &state);
        }

        // 2-4. Its pull at the point.
        float d[3];
        OffsetFrom(state, point, d);
        const float e = ZoneShapeWeight(state, z.shape, d, nullptr);
        if (!(e > 0.0f)) continue;
        const float S = state.movement_strength;
        const float* Z = state.axis_z;
        // The factor 2 cancels the half in x = a·t²/2: from rest, without drag and at unit mass,
        // weight and multiplier, a steady 2 · S · d covers S · d in one second. Only forces are
        // divided by mass; displacements ignore it.
        const float g = e * context.movement_multipliers[k] * S * 2.0f * context.inverse_mass;
        switch (z.movement) {
        case ZoneMovementAttract:
            for (int i = 0; i < 3; ++i) acceleration[i] -= g * d[i];
            break;
        case ZoneMovementRepel:
            for (int i = 0; i < 3; ++i) acceleration[i] += g * d[i];
            break;
        case ZoneMovementDirectional: {
            const float size = DirectionalSize(z, state);
            for (int i = 0; i < 3; ++i) acceleration[i] += g * size * Z[i];
            break;
        }
        case ZoneMovementVortex: {
            float swirl[3];
            // The push is at right angles to both the axis and the offset and grows with distance
            // from the axis. It is an acceleration, so `spin` and the fixed turn used by the
            // displacing vortex play no part.
            Cross3(Z, d, swirl);
            for (int i = 0; i < 3; ++i) acceleration[i] += g * swirl[i];
            break;
        }
        default: break;
        }
    }
    // 5. Fade out towards the anchor.
    if (context.anchor_on && context.anchor) {
        // The fade applies to the summed acceleration, not zone by zone. It is 0 at the anchor and
        // reaches full strength at 1 / inverse radius: with an inverse radius of 0.02, a point 25
        // away gets Smoothstep(0.5) = 0.5. An inverse radius of 0 suppresses the force everywhere.
        const float r[3] = {point[0] - context.anchor[0], point[1] - context.anchor[1], point[2] - context.anchor[2]};
        const float f = Smoothstep(std::min(1.0f, Length3(r) * context.anchor_inverse_radius));
        for (int i = 0; i < 3; ++i) acceleration[i] *= f;
    }
}
