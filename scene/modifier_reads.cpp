/*
 * Reads the zone and collider slots from the host and builds the compact record lists the frame
 * works with. The slot readers fetch settings at the current time, while transforms are read
 * later, in BuildFrameZones and BuildFrameColliders, at the frame time, the shutter ends and the
 * sample times. Both builders pack the slots they keep to the front of the record array and note
 * which slot each record came from. A slot that turns out to have no effect does not advance the
 * count, so the next one takes its record. Layer colliders differ from the others in needing a
 * distance field, either a single one or a sequence over time.
 */
#include "scene/modifier_reads.h"

#include <algorithm>
#include <cstring>

#include "params/param_index.h"
#include "params/param_reads.h"
#include "params/stream_queries.h"
#include "scene/angles.h"
#include "scene/frame_state.h"
#include "scene/layer_colliders.h"
#include "scene/transform_reads.h"

namespace {

// The reads of one block, stopping at the first error.
struct SlotReader {
    PF_InData* in_data;
    // The first error is kept and blocks all later reads, so the fields after it are left as they
    // were.
    PF_Err err = PF_Err_NONE;

    void Float(A_long index, double* out)
    {
        if (!err) err = CheckoutFloatParam(in_data, index, out);
    }
    void Int(A_long index, int32_t* out)
    {
        A_long v = 0;
        if (!err) err = CheckoutIntParam(in_data, index, &v);
        if (!err) *out = v;
    }
    void Checkbox(A_long index, uint8_t* out)
    {
        bool v = false;
        if (!err) err = CheckoutCheckboxParam(in_data, index, &v);
        if (!err) *out = v ? 1 : 0;
    }
    // Degrees of a float slider, kept in radians.
    void Radians(A_long index, float* out)
    {
        // The angle is converted only after a read without error; a slider at 90 gives about
        // 1.5708.
        double v = 0.0;
        Float(index, &v);
        if (!err) *out = float(v * kDegreesToRadians);
    }
    // "Color": four bytes alpha, red, green, blue; red, green, blue kept 0..255.
    void Colour(A_long index, double rgb[3])
    {
        A_long v = 0;
        if (!err) err = CheckoutIntParam(in_data, index, &v);
        if (err) return;
        uint8_t argb[4];
        std::memcpy(argb, &v, sizeof argb);
        for (int k = 0; k < 3; ++k) rgb[k] = argb[1 + k];
    }
};

uint8_t AnyVaries(PF_InData* in_data, const A_long* indices, A_long count)
{
    // Room for 16 flags, so count must not exceed 16; the callers here pass 10 and 4.
    uint8_t flags[16];
    ReadParamsTimeVarying(in_data, indices, flags, count);
    for (A_long i = 0; i < count; ++i)
        if (flags[i]) return 1;
    return 0;
}

A_long HostTime(double t)
{
    // Clamping first keeps the conversion within 32 bits, where an out-of-range cast would be
    // undefined. The cast then drops the fraction towards zero: 1000.7 becomes 1000 and -0.5
    // becomes 0.
    return A_long(std::clamp(t, -2147483648.0, 2147483647.0));
}

}  // namespace

// --- 1. Zone slots -------------------------------------------------------------------------

PF_Err ReadZoneSlot(PF_InData* in_data, A_long slot, ZoneSlotReads* reads)
{
    ZoneValues& v = reads->values;
    auto z = [slot](ZoneParam offset) { return ZoneParamIndex(slot, offset); };
    SlotReader r{in_data};
    r.Int(z(ZoneMovement), &v.movement);
    r.Int(z(ZoneInfluenceType), &v.influence_type);
    r.Int(z(ZoneShape), &v.shape);
    r.Radians(z(ZoneSpin), &v.spin);
    r.Float(z(ZoneChangesSize), &v.changes_size);
    r.Float(z(ZoneOpacity), &v.opacity);
    r.Checkbox(z(ZoneActivate), &reads->active);
    r.Int(z(ZoneColorSource), &v.colour_source);
    r.Int(z(ZoneColorBlendMode), &v.colour_blend_mode);
    r.Colour(z(ZoneColor), v.colour);
    // The gradient has no reader method, so the same rule is applied by hand: skip after an error,
    // otherwise record this read's result.
    if (!r.err) r.err = CheckoutGradientParam(in_data, z(ZoneColorGradient), &reads->gradient);
    r.Float(z(ZoneMovementStrengthVariation), &v.movement_strength_variation);
    r.Float(z(ZoneAppearanceStrength), &v.appearance_strength);
    r.Float(z(ZoneAppearanceStrengthVariation), &v.appearance_strength_variation);
    r.Int(z(ZoneAffectedEmitters), &reads->affected);
    return r.err;
}

uint8_t ZoneTransformVaries(PF_InData* in_data, A_long slot)
{
    // These parameters are not fetched by ReadZoneSlot. Size, falloff and movement strength count
    // as part of the transform here, so animating one of them alone is enough to return 1.
    const A_long indices[10] = {
        ZoneParamIndex(slot, ZonePosition),  ZoneParamIndex(slot, ZoneXRotation), ZoneParamIndex(slot, ZoneYRotation),
        ZoneParamIndex(slot, ZoneZRotation), ZoneParamIndex(slot, ZoneWidth),     ZoneParamIndex(slot, ZoneHeight),
        ZoneParamIndex(slot, ZoneDepth),     ZoneParamIndex(slot, ZoneRadius),    ZoneParamIndex(slot, ZoneFalloff),
        ZoneParamIndex(slot, ZoneMovementStrength)};
    return AnyVaries(in_data, indices, 10);
}

// --- 2. Collider slots ------------------------------------------------------------------------

PF_Err ReadColliderSlot(PF_InData* in_data, A_long slot, ColliderSlotReads* reads)
{
    ColliderValues& v = reads->values;
    auto c = [slot](ColliderParam offset) { return ColliderParamIndex(slot, offset); };
    SlotReader r{in_data};
    r.Checkbox(c(ColliderActivate), &reads->active);
    r.Int(c(ColliderType), &v.type);
    r.Checkbox(c(ColliderGround), &v.ground);
    r.Int(c(ColliderAffectedEmitters), &reads->affected);
    r.Int(c(ColliderResponseType), &v.response_type);
    r.Checkbox(c(ColliderTwoSided), &v.two_sided);
    r.Float(c(ColliderSphereRadius), &v.sphere_radius);
    r.Float(c(ColliderWidth), &v.width);
    r.Float(c(ColliderHeight), &v.height);
    r.Float(c(ColliderRestitution), &v.restitution);
    r.Float(c(ColliderRestitutionVariation), &v.restitution_variation);
    r.Float(c(ColliderFriction), &v.friction);
    r.Radians(c(ColliderScatter), &v.scatter);
    r.Float(c(ColliderRestThreshold), &v.rest_threshold);
    r.Float(c(ColliderKillAfterHits), &v.kill_after_hits);
    // Channel, threshold and extrude are kept beside the collider values because
    // BuildFrameColliders hands them to the layer field builders itself.
    r.Int(c(ColliderLayerChannel), &reads->layer_channel);
    r.Checkbox(c(ColliderInvertLayerChannel), &v.invert_layer_channel);
    r.Float(c(ColliderLayerThreshold), &reads->layer_threshold);
    r.Float(c(ColliderLayerExtrude), &reads->layer_extrude);
    r.Float(c(ColliderGrowLayerBorders), &v.grow_layer_borders);
    return r.err;
}

uint8_t ColliderTransformVaries(PF_InData* in_data, A_long slot)
{
    // A change in the collider's size is not tested here, only position and the three rotations.
    const A_long indices[4] = {ColliderParamIndex(slot, ColliderPosition), ColliderParamIndex(slot, ColliderXRotation),
                               ColliderParamIndex(slot, ColliderYRotation), ColliderParamIndex(slot, ColliderZRotation)};
    return AnyVaries(in_data, indices, 4);
}

PF_Err ReadColliderFrameSettings(PF_InData* in_data, ColliderFrameSettings* settings)
{
    SlotReader r{in_data};
    // These parameters belong to the whole frame, so their indices are used directly, without a
    // slot.
    r.Int(FrictionModel, &settings->friction_model);
    r.Int(SdfResolution, &settings->sdf_resolution);
    r.Int(FlowAround, &settings->flow_around);
    r.Float(FlowAroundReach, &settings->flow_around_reach);
    r.Float(AddedModifiers, &settings->added_modifiers);
    return r.err;
}

// --- 3. The frame's zones ---------------------------------------------------------------------

void BuildFrameZones(PF_InData* in_data, const ModifierTiming& timing, const ZoneSlotReads slots[kZoneSlots],
                     const uint8_t sampled_over_time[kZoneSlots], ZoneRecord records[kZoneSlots],
                     ZoneSample* zone_samples, FrameZones* out)
{
    *out = FrameZones{};
    // The number of sample times, and also the length of one zone's row in zone_samples.
    const int32_t n = timing.samples.count;
    const bool shutter = timing.shutter_duration > 0.0;
    const ShutterEnds ends = ShutterEndTimes(timing.frame_time, timing.shutter_phase, timing.shutter_duration);
    const float dx = timing.downsample_x, dy = timing.downsample_y;

    for (int32_t z = 0; z < kZoneSlots; ++z) {
        const ZoneSlotReads& slot = slots[z];
        if (!slot.active) continue;
        // Records are packed while slots are not: with slots 0 and 2 active, slot 2 fills record
        // 1. Use z for slot data and out->count for records.
        ZoneRecord& r = records[out->count];
        const bool colours = FillZoneRecord(slot.values, z, &r);
        ReadZoneTransformAt(in_data, z, HostTime(timing.frame_time), dx, dy, &r.frame);
        // A zone without size acts nowhere: the next active zone takes its record.
        if (!(ZoneSize(r, r.frame) > 0.0f)) {
            // The record was already partly filled. Clearing it leaves no trace of this slot if no
            // later zone takes the place.
            std::memset(static_cast<void*>(&r), 0, sizeof r);
            continue;
        }
        // Without an open shutter, all three samples are the same, so the zone stands still within
        // the frame.
        r.open = r.frame;
        r.close = r.frame;
        if (shutter) {
            ReadZoneTransformAt(in_data, z, HostTime(double(ends.open)), dx, dy, &r.open);
            ReadZoneTransformAt(in_data, z, HostTime(double(ends.close)), dx, dy, &r.close);
        }
        // The gradient is prepared only when FillZoneRecord reported that it is needed.
        if (colours) {
            bool one_colour = false;
            PrepareGradient(&slot.gradient, &r.gradient, &r.gradient_exponents, &one_colour);
            out->colour_on = 1;
        }
        // Samples over time are made only for force zones that were asked for, and only when there
        // is at least one sample time and a buffer to write to.
        if (r.influence_type == ZoneInfluenceForce && sampled_over_time[z] && n >= 1 && zone_samples) {
            for (int32_t k = 0; k < n; ++k) {
                // Starting from the frame's sample means a field the read does not write still
                // holds a sensible value.
                ZoneSample s = r.frame;
                ReadZoneTransformAt(in_data, z, HostTime(double(TimeSampleTime(timing.samples, k, timing.time_step))),
                                    dx, dy, &s);
                // Rows are addressed by slot, not by record: with 5 samples, sample 3 of slot 2
                // lands at index 13. Skipped slots leave their rows unwritten, which is why
                // sampled is set per slot below.
                zone_samples[int64_t(z) * n + k] = s;
            }
            out->sampled[z] = 1;
        }
        if (ZoneChangesAppearance(r)) out->change_appearance = 1;
        out->slots[out->count] = z;
        // The count moves only once the record is complete, which is what lets the skips above
        // reuse it.
        ++out->count;
    }
}

// --- 4. The frame's colliders -----------------------------------------------------------------

namespace {

// Per-frame samples of record k: copies of the frame sample read at every
// sample time (ground planes keep the ground rotation), and the track's
// speed bounds over them.
void AnimateCollider(PF_InData* in_data, const ModifierTiming& timing, int32_t slot, int32_t k, uint8_t ground,
                     TransformSample* per_frame, FrameColliders* out)
{
    const int32_t n = timing.samples.count;
    for (int32_t s = 0; s < n; ++s) {
        // Entry 1 is the sample at the frame time, between shutter open and close, so the
        // collider's shutter samples must be filled before this function runs.
        TransformSample x = out->samples[k][1];
        ReadColliderTransformAt(in_data, slot, HostTime(double(TimeSampleTime(timing.samples, s, timing.time_step))),
                                timing.downsample_x, timing.downsample_y, &x);
        // Applied after the read, so that the transform just read cannot overwrite the ground
        // rotation.
        if (ground) ApplyGroundRotation(&x);
        per_frame[s] = x;
    }
    ColliderRecord& rec = out->records[k];
    out->animated[k] = 1;
    // The record keeps only count, start and interval; the samples themselves stay in the caller's
    // buffer.
    rec.track.count = n;
    rec.track.start = timing.samples.start_seconds;
    rec.track.interval = timing.samples.interval_seconds;
    const TransformTrack track{per_frame, n, rec.track.start, rec.track.interval, nullptr, {0, 0, 0}};
    // The bounds are taken over the whole track, so this has to come after the loop has filled
    // every sample.
    TrackMaxSpeeds(track, &rec.max_linear_speed, &rec.max_angular_speed);
}

void DisposeHandle(PF_InData* in_data, PF_Handle h)
{
    // A null handle, or a host without the dispose callback, makes this a no-op, so callers need
    // not test first.
    if (h && in_data && in_data->utils && in_data->utils->host_dispose_handle) in_data->utils->host_dispose_handle(h);
}

}  // namespace

void BuildFrameColliders(PF_InData* in_data, SuiteHolder& suites, const ModifierTiming& timing,
                         const ColliderSlotReads slots[kColliderSlots], const ColliderBuildInputs& inputs,
                         FrameColliders* out)
{
    // Handles held in *out are overwritten here without being disposed, so it must not own any on
    // entry.
    std::memset(static_cast<void*>(out), 0, sizeof *out);
    const int32_t n = timing.samples.count;
    const int32_t m = timing.samples.track_count;
    const ShutterEnds ends = ShutterEndTimes(timing.frame_time, timing.shutter_phase, timing.shutter_duration);
    // Three track samples mean shutter open, frame and shutter close; otherwise the frame's
    // transform stands for all of them.
    const bool three = timing.track.samples == 3;
    const A_long frame_time = HostTime(timing.frame_time);
    const float dx = timing.downsample_x, dy = timing.downsample_y;

    for (int32_t c = 0; c < kColliderSlots; ++c) {
        const ColliderSlotReads& slot = slots[c];
        if (!slot.active) continue;
        // From here k numbers the record and c the slot. They drift apart as soon as one slot is
        // skipped.
        const int32_t k = out->count;
        ColliderRecord& rec = out->records[k];
        // A Sphere without radius is left out.
        if (!FillColliderRecord(slot.values, inputs.friction_model, timing.track, &rec)) continue;
        const uint8_t ground = ColliderIsGround(slot.values) ? 1 : 0;
        // Rows are addressed by record here, unlike the zone samples, which go by slot. With 5
        // samples, record 2 starts at index 10. Null means no samples over time are made.
        TransformSample* per_frame =
            (n >= 1 && inputs.collider_samples) ? inputs.collider_samples + int64_t(k) * n : nullptr;

        if (rec.type != ColliderTypeLayer) {
            TransformSample frame{}, open{}, close{};
            ReadColliderTransformAt(in_data, c, frame_time, dx, dy, &frame);
            open = close = frame;
            if (three) {
                ReadColliderTransformAt(in_data, c, HostTime(double(ends.open)), dx, dy, &open);
                ReadColliderTransformAt(in_data, c, HostTime(double(ends.close)), dx, dy, &close);
            }
            // Must come before AnimateCollider, which copies its starting sample from entry 1.
            SetColliderFrameSamples(frame, open, close, timing.track.samples, ground, out->samples[k]);
            if (inputs.transform_varies[c] && per_frame) AnimateCollider(in_data, timing, c, k, ground, per_frame, out);
        } else {
            // Percent becomes a fraction kept off both ends: 50 gives 0.5, 0 gives 0.01 and 100
            // gives 0.99.
            const float threshold = std::clamp(float(slot.layer_threshold / 100.0), 0.01f, 0.99f);
            const float grow = float(slot.values.grow_layer_borders);
            const float extrude = float(slot.layer_extrude);
            // The flow-around bits go by slot. A slot whose bit is clear passes -1 in place of a
            // reach.
            const float far_margin = ((inputs.flow_around_slots >> c) & 1u) ? inputs.flow_around_reach : -1.0f;
            const A_long layer_index = ColliderParamIndex(c, ColliderLayer);
            // The order open, frame, close matches the shutter samples, where entry 1 is the
            // frame.
            const int32_t times[3] = {int32_t(ends.open), int32_t(frame_time), int32_t(ends.close)};
            DistanceGrid* grid = inputs.layer_grids[k];

            bool single = BuildLayerColliderAtTime(in_data, suites, layer_index, slot.layer_channel, threshold,
                                                   inputs.resolution_factor, extrude, int16_t(timing.bit_depth),
                                                   timing.track.samples, times, grow, far_margin, out->samples[k],
                                                   grid, &out->grid_handles[k], &out->content_hash[k]);
            if (!single) {
                // After a failed build the handle, hash and grid are reset, so the steps below can
                // take a null handle to mean there is no single field.
                out->grid_handles[k] = nullptr;
                out->content_hash[k] = 0;
                if (grid) *grid = DistanceGrid{};
            }
            bool sequence = false;
            if (m >= 1 && inputs.track_slots[k]) {
                uint8_t* area = inputs.track_slots[k];
                // The area holds two tables of m 4-byte entries, each padded to 8 bytes, followed
                // by the grid records. With m = 5 each table takes 24 bytes, so the rates start at
                // byte 24 and the grids at byte 48.
                const int64_t tables = int64_t(Align8(4 * uint64_t(m)));
                auto* grid_map = reinterpret_cast<int32_t*>(area);
                auto* rates = reinterpret_cast<float*>(area + tables);
                auto* grids = reinterpret_cast<SequenceGrid*>(area + 2 * tables);
                // An extrude of 6 gives a half thickness of 3; zero and negative values give 0.
                const float half_thickness = extrude > 0.0f ? extrude * 0.5f : 0.0f;
                int32_t grid_count = 0;
                float max_rate = 0.0f, cell_size = 0.0f;
                PF_Handle handle = nullptr;
                uint64_t checksum = 0;
                // Tried even when the single field succeeded, since a sequence takes precedence
                // over it.
                sequence = BuildLayerColliderSequence(
                    in_data, suites, layer_index, slot.layer_channel, threshold, inputs.resolution_factor,
                    int16_t(timing.bit_depth), half_thickness, int32_t(timing.samples.first),
                    int32_t(timing.samples.interval), m, timing.time_step, timing.samples.interval_seconds,
                    inputs.sequence_budget, grow, far_margin, grid_map, rates, grids, &grid_count, &max_rate,
                    &cell_size, &handle, &checksum);
                // The shutter samples normally come with the single field. When that failed, the
                // layer's basis is read separately, and without it the sequence is given up too.
                if (sequence && !single) {
                    sequence = ReadLayerColliderBasis(in_data, suites, layer_index, timing.track.samples, times,
                                                      out->samples[k]);
                }
                if (sequence) {
                    // The sequence replaces the single field; the grid header
                    // only carries its cell size and thickness.
                    DisposeHandle(in_data, out->grid_handles[k]);
                    // Ownership of the sequence's handle passes to *out; the single field's handle
                    // has just been released.
                    out->grid_handles[k] = handle;
                    if (grid) {
                        *grid = DistanceGrid{};
                        grid->width = 2;
                        grid->height = 2;
                        grid->cell_size = cell_size;
                        grid->half_thickness = half_thickness;
                    }
                    // The hash has to describe the field now in use, so the sequence's checksum
                    // replaces the one of the single field.
                    out->content_hash[k] = checksum;
                    out->sequence[k] = 1;
                    out->sequence_cell_size[k] = cell_size;
                    out->sequence_max_rate[k] = max_rate;
                } else {
                    // The handle can be set here when the sequence was built but the basis could
                    // not be read, so it must be released.
                    DisposeHandle(in_data, handle);
                    // The whole area is zeroed, so no partly written tables remain for this
                    // record.
                    std::memset(area, 0, size_t(TrackSlotBytes(m)));
                }
            }
            // Neither a field nor a sequence: the collider is left out.
            if (!single && !sequence) {
                // No handle needs releasing at this point: the failed single build left it null,
                // and the sequence's own was disposed above. The count stays put, so the next slot
                // reuses this record.
                std::memset(static_cast<void*>(&rec), 0, sizeof rec);
                std::memset(static_cast<void*>(out->samples[k]), 0, sizeof out->samples[k]);
                continue;
            }
            if (per_frame) {
                // Layers do not consult transform_varies; the result of this call decides whether
                // the collider counts as animated.
                if (SampleLayerBasisOverTime(in_data, suites, layer_index, int32_t(timing.samples.first),
                                             int32_t(timing.samples.interval), n, timing.time_step,
                                             out->samples[k][1], per_frame)) {
                    ColliderRecord& r = out->records[k];
                    out->animated[k] = 1;
                    r.track.count = n;
                    r.track.start = timing.samples.start_seconds;
                    r.track.interval = timing.samples.interval_seconds;
                    const TransformTrack track{per_frame, n, r.track.start, r.track.interval, nullptr, {0, 0, 0}};
                    TrackMaxSpeeds(track, &r.max_linear_speed, &r.max_angular_speed);
                } else {
                    // A collider without usable samples stays in the list with its shutter samples
                    // only, and its row is cleared so that nothing half written remains.
                    std::memset(static_cast<void*>(per_frame), 0, sizeof(TransformSample) * size_t(n));
                }
            }
        }
        // Set last, for kept colliders only, so the first out->count entries lead from each record
        // back to its slot.
        out->slots[k] = c;
        ++out->count;
    }
}
