// Zones and colliders of one frame (see zones.h).
#include "scene/zones.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "scene/camera.h"

namespace {

// A popup holding a 4-bit mask as value − 1; 0 outside 1..16.
int32_t PopupMask(int32_t value)
{
    // Bit n of the mask stands for slot n: value 6 gives 5, slots 0 and 2, and value 1 gives an
    // empty mask.
    const int32_t m = value - 1;
    return (m >= 0 && m <= 15) ? m : 0;
}

float Fraction(double percent) { return float(percent / 100.0); }

// The argument order matters: std::max(0, v) returns 0 when v is not a number, so such a value
// ends as 0 instead of spreading.
float Clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

// A whole step index held within ±2^40 steps; not a number gives 0.
int64_t StepIndex(double v)
{
    constexpr double kLimit = 1099511627776.0;  // 2^40
    // A NaN is the one value unequal to itself. std::clamp would pass it through, and converting
    // it to an integer is undefined.
    if (!(v == v)) return 0;
    return int64_t(std::clamp(v, -kLimit, kLimit));
}

}  // namespace

// --- Emitter masks ------------------------------------------------------------------------

int32_t ExtendMaskToChildEmitters(int32_t affected_value, const EmitterSummary summaries[kEmitterSlots])
{
    const int32_t m = PopupMask(affected_value);
    int32_t extended = m;
    for (int32_t e = 0; e < kEmitterSlots; ++e) {
        const EmitterSummary& s = summaries[e];
        const int32_t p = s.parent;
        // The parent is looked up in m, not in the growing result, so the outcome does not depend
        // on slot order and inheritance reaches one level. With m = 1, emitter 1 under parent 0 is
        // added (mask 3), but emitter 2 under parent 1 is not. The range test keeps the shift
        // valid for an emitter without a parent.
        if (p >= 0 && p < 30 && s.inherit_modifiers && (m & (1 << p))) extended |= 1 << e;
    }
    return extended;
}

uint32_t EmitterModifierMask(int32_t emitter, int32_t record_count, const int32_t* affected_values,
                             const EmitterSummary summaries[kEmitterSlots])
{
    uint32_t mask = 0;
    // Bits are numbered by record, not by slot, so affected_values must be in the packed record
    // order. The shift needs record_count to be at most 32.
    for (int32_t k = 0; k < record_count; ++k)
        if (ExtendMaskToChildEmitters(affected_values[k], summaries) & (1 << emitter)) mask |= 1u << k;
    return mask;
}

// --- Zones -----------------------------------------------------------------------------------

bool EmitterHasForceZone(uint32_t zone_mask, int32_t zone_count, const ZoneRecord* records)
{
    // Bit k of the mask and records[k] must mean the same zone, which is the numbering
    // EmitterModifierMask produces. The limit of 32 keeps the shift defined.
    for (int32_t k = 0; k < zone_count && k < 32; ++k)
        if ((zone_mask >> k) & 1u && records[k].influence_type == ZoneInfluenceForce) return true;
    return false;
}

ZoneTransformValues DefaultZoneTransformValues()
{
    ZoneTransformValues v{};
    v.width = v.height = v.depth = 600.0;
    v.radius = 300.0;
    v.falloff = 50.0;
    v.movement_strength = 50.0;
    return v;
}

ZoneSample MakeZoneSample(const ZoneTransformValues& values, float downsample_x, float downsample_y)
{
    ZoneSample z{};
    // The downsample factors must not be 0. With a factor of 0.5, a position read as 200 becomes
    // 400.
    z.position[0] = float(values.position[0] / downsample_x);
    z.position[1] = float(values.position[1] / downsample_y);
    z.position[2] = float(values.position[2] / downsample_y);
    EulerToBasis(values.rotation_x, values.rotation_y, values.rotation_z, z.axis_x, z.axis_y);
    // EulerToBasis fills two axes; the third is their cross product, so this has to come after
    // that call.
    z.axis_z[0] = z.axis_x[1] * z.axis_y[2] - z.axis_x[2] * z.axis_y[1];
    z.axis_z[1] = z.axis_x[2] * z.axis_y[0] - z.axis_x[0] * z.axis_y[2];
    z.axis_z[2] = z.axis_x[0] * z.axis_y[1] - z.axis_x[1] * z.axis_y[0];
    z.movement_strength = Fraction(values.movement_strength);
    z.radius = std::max(0.0f, float(values.radius));

    // The falloff is the outer part of the zone where its effect fades.
    const double falloff = std::clamp(values.falloff, 0.0, 100.0) / 100.0;
    // A radius of 300 with falloff 50 gives an inner radius of 150. Falloff 0 puts the inner
    // radius at the full radius, a hard edge; falloff 100 puts it at the centre.
    z.inner_radius = float((1.0 - falloff) * z.radius);
    z.half_width = float(std::max(0.0, values.width) * 0.5);
    z.half_height = float(std::max(0.0, values.height) * 0.5);
    z.half_depth = float(std::max(0.0, values.depth) * 0.5);
    // The box fade is measured from the thinnest side, so its width cannot exceed any half extent.
    // Half extents 300, 100 and 200 with falloff 50 give a fade of 50.
    z.smallest_half_extent = std::min({z.half_width, z.half_height, z.half_depth});
    z.box_falloff = float(z.smallest_half_extent * falloff);
    return z;
}

bool FillZoneRecord(const ZoneValues& values, int32_t zone_slot, ZoneRecord* record)
{
    // Clearing first matters beyond the fields set below: the early return relies on colour being
    // 0, and the frame state is hashed byte by byte, so stale gradient bytes would change the
    // hash.
    std::memset(static_cast<void*>(record), 0, sizeof(*record));
    ZoneRecord& z = *record;
    z.movement = (values.movement >= ZoneMovementAttract && values.movement <= ZoneMovementVortex) ? values.movement
                                                                                                 : ZoneMovementOff;
    z.shape = values.shape == ZoneShapeBox ? ZoneShapeBox : ZoneShapeSphere;
    z.zone_index = zone_slot;
    z.spin = values.spin;
    // The test uses the checked movement, not the value read: Force with an out-of-range movement
    // has already become Off and so ends as Displace. A Force record therefore always has a real
    // movement, and EmitterHasForceZone need not check it.
    z.influence_type =
        (values.influence_type == 2 && z.movement != ZoneMovementOff) ? ZoneInfluenceForce : ZoneInfluenceDisplace;
    z.movement_strength_variation = Clamp01(Fraction(values.movement_strength_variation));
    // These factors have a lower bound but no upper one: 150 percent stays 1.5.
    z.size_factor = std::max(0.0f, Fraction(values.changes_size));
    z.opacity_factor = std::max(0.0f, Fraction(values.opacity));
    z.appearance_strength = std::max(0.0f, Fraction(values.appearance_strength));
    z.appearance_strength_variation = Clamp01(Fraction(values.appearance_strength_variation));
    z.colour_source = (values.colour_source == ZoneColourSolid || values.colour_source == ZoneColourGradient)
                          ? values.colour_source
                          : ZoneColourOff;
    z.colour_blend_mode = (values.colour_blend_mode >= 1 && values.colour_blend_mode <= 5) ? values.colour_blend_mode : 1;
    // The blend mode is already set here, but the colour stays at the cleared 0.
    if (z.colour_source == ZoneColourOff) return false;
    for (int k = 0; k < 3; ++k) z.colour[k] = float(values.colour[k] / 255.0);
    return true;
}

float ZoneSize(const ZoneRecord& record, const ZoneSample& state)
{
    return record.shape == ZoneShapeBox ? state.smallest_half_extent : state.radius;
}

bool ZoneChangesAppearance(const ZoneRecord& record)
{
    // Exact comparison works because 100 percent divides to exactly 1.0. The appearance strength
    // is not considered, so a zone of strength 0 can still count as changing appearance.
    return record.size_factor != 1.0f || record.opacity_factor != 1.0f;
}

bool ZoneSampledOverTime(uint8_t active, int32_t influence_type_value, int32_t movement_value, uint8_t varies)
{
    // Takes the popup values as read, so it can be asked before a record exists. The conditions
    // match those under which FillZoneRecord chooses Force.
    return active && influence_type_value == 2 && movement_value >= ZoneMovementAttract &&
           movement_value <= ZoneMovementVortex && varies;
}

ZoneFrame PackZoneRecords(const ZoneSlotValues slots[kZoneSlots], uint8_t has_shutter, float downsample_x,
                          float downsample_y, ZoneRecord records[kZoneSlots])
{
    ZoneFrame frame{};
    for (int32_t z = 0; z < kZoneSlots; ++z) {
        const ZoneSlotValues& slot = slots[z];
        if (!slot.active) continue;
        // The record index is the number kept so far, not the slot: with slots 0 and 2 kept, they
        // fill records 0 and 1 and frame.slots starts 0, 2.
        ZoneRecord& r = records[frame.count];
        const bool colours = FillZoneRecord(slot.settings, z, &r);
        r.frame = MakeZoneSample(slot.frame, downsample_x, downsample_y);
        // A zone without size acts nowhere: the next active zone takes its record.
        if (!(ZoneSize(r, r.frame) > 0.0f)) {
            // If no later zone takes this record, the rejected zone's settings would otherwise
            // stay in it beyond the count. The negated test above also rejects a size that is not
            // a number.
            std::memset(static_cast<void*>(&r), 0, sizeof(r));
            continue;
        }
        // Size was tested at the frame time alone, so a kept zone may still have size 0 at shutter
        // open or close.
        r.open = has_shutter ? MakeZoneSample(slot.open, downsample_x, downsample_y) : r.frame;
        r.close = has_shutter ? MakeZoneSample(slot.close, downsample_x, downsample_y) : r.frame;
        // The frame flags are set after the size test, so a zone left out cannot switch them on.
        if (colours) frame.colour_on = 1;
        frame.needs_gradient[frame.count] = colours ? 1 : 0;
        if (ZoneChangesAppearance(r)) frame.change_appearance = 1;
        frame.slots[frame.count] = z;
        // Counted last, because the lines above use the count as this record's index.
        ++frame.count;
    }
    return frame;
}

// --- Colliders ----------------------------------------------------------------------------

bool ColliderIsGround(const ColliderValues& values)
{
    // Any type other than 2 and 3 counts as a Plane, as in FillColliderRecord; the two must agree.
    return values.type != 2 && values.type != 3 && values.ground;
}

bool FillColliderRecord(const ColliderValues& values, int32_t friction_model_value, const ColliderFrameTrack& track,
                        ColliderRecord* record)
{
    const int32_t type = values.type == 2 ? ColliderTypeSphere : values.type == 3 ? ColliderTypeLayer : ColliderTypePlane;
    // Checked before the clearing below, which is what leaves the record untouched on false. A
    // radius that is not a number is rejected too.
    if (type == ColliderTypeSphere && !(values.sphere_radius > 0.0)) return false;
    const bool ground = ColliderIsGround(values);

    std::memset(static_cast<void*>(record), 0, sizeof(*record));
    ColliderRecord& c = *record;
    c.type = type;
    const int32_t response = values.response_type - 1;
    c.response = (response >= ResponseReflect && response <= ResponsePassThrough) ? response : ResponseReflect;
    c.two_sided = values.two_sided ? 1 : 0;
    c.invert = (type == ColliderTypeLayer && values.invert_layer_channel) ? 1 : 0;
    c.friction_model = friction_model_value == 2 ? 1 : 0;
    // Rounds to the nearest whole number, halves up: 2.5 gives 3, while 0.4 gives 0, which means
    // never. The cap on the next line keeps the conversion to int32_t in range.
    const double hits = std::floor(values.kill_after_hits + 0.5);
    c.kill_after_hits = hits > 0.0 ? int32_t(std::min(hits, 2147483647.0)) : 0;
    // A ground plane keeps the cleared extents of 0 even when width and height were read, so it
    // has no bounds and skips the border shrinking below.
    if (!ground) {
        c.half_extents[0] = values.width > 0.0 ? float(values.width * 0.5) : 0.0f;
        c.half_extents[1] = values.height > 0.0 ? float(values.height * 0.5) : 0.0f;
    }
    c.sphere_radius = float(values.sphere_radius);
    c.surface_offset = type == ColliderTypeSphere ? 0.0f : float(values.grow_layer_borders);
    c.restitution = Fraction(values.restitution);
    c.restitution_variation = Fraction(values.restitution_variation);
    c.friction = Fraction(values.friction);
    c.scatter = values.scatter;
    c.rest_threshold = std::max(0.0f, float(values.rest_threshold));
    c.surface_velocity_factor = 1.0f;

    // A bounded plane shrinks by a negative border instead of sinking its
    // surface; an unbounded one keeps the offset.
    if (type == ColliderTypePlane && c.surface_offset < 0.0f && (c.half_extents[0] > 0.0f || c.half_extents[1] > 0.0f)) {
        // An axis without extent stays at 0. The floor of 0.5 keeps a bounded axis from reaching 0
        // and so looking unbounded: with a border of −4, a half extent of 10 becomes 6 and one of
        // 3 becomes 0.5.
        for (int k = 0; k < 2; ++k)
            if (c.half_extents[k] > 0.0f) c.half_extents[k] = std::max(c.half_extents[k] + c.surface_offset, 0.5f);
        // The border has been spent on the extents; keeping it would also sink the surface.
        c.surface_offset = 0.0f;
    }

    // The remaining track fields, the grid and sequence references and the maximum speeds stay at
    // the zeros written above.
    c.track.count = track.samples;
    c.track.start = track.start;
    c.track.interval = track.step;
    return true;
}

void ApplyGroundRotation(TransformSample* sample)
{
    // Row by row this is a quarter turn about x: it takes the local z axis (0, 0, 1) to (0, −1,
    // 0), which is up on screen.
    static constexpr float kGround[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
    std::memcpy(sample->basis, kGround, sizeof(kGround));
}

void SetColliderFrameSamples(const TransformSample& frame, const TransformSample& open, const TransformSample& close,
                             int32_t samples_per_frame, uint8_t ground, TransformSample out[3])
{
    const bool three = samples_per_frame == 3;
    out[0] = three ? open : frame;
    out[1] = frame;
    out[2] = three ? close : frame;
    // Done after the copies so that each sample is covered. The translations are kept, so an
    // animated ground plane still moves.
    if (ground)
        for (int k = 0; k < 3; ++k) ApplyGroundRotation(&out[k]);
}

uint32_t FlowAroundRecordMask(int32_t collider_count, const int32_t collider_slots[], uint32_t flow_around_slots)
{
    uint32_t mask = 0;
    for (int32_t k = 0; k < collider_count; ++k) {
        // Translates from slot numbering to record numbering: with slots 1 and 3 kept and slot
        // mask 8, record 1 is marked and the result is 2.
        const int32_t slot = collider_slots[k];
        if (slot >= 0 && slot < 32 && (flow_around_slots >> slot) & 1u) mask |= 1u << k;
    }
    return mask;
}

bool ClosedFormNeeded(int32_t collider_count, const EmitterSummary summaries[kEmitterSlots])
{
    if (collider_count > 0) return true;
    for (int32_t e = 0; e < kEmitterSlots; ++e)
        if (summaries[e].drag_on || summaries[e].force_zone_movement) return true;
    return false;
}

bool ColliderMoves(int32_t type_value, uint8_t transform_varies)
{
    if (type_value == 3) return true;
    return transform_varies != 0;
}

float SdfResolutionFactor(int32_t sdf_resolution_value)
{
    if (sdf_resolution_value == 1) return 1.0f;
    if (sdf_resolution_value == 3) return 0.25f;
    return 0.5f;
}

uint32_t FlowAroundSlotMask(int32_t flow_around_value, const uint8_t activate[kColliderSlots],
                            double added_modifiers_value, const int32_t affected_values[kColliderSlots],
                            int32_t active_emitter_mask)
{
    const int32_t chosen = PopupMask(flow_around_value);
    // "Added Modifiers" is a slider holding the board's 12-bit slot mask.
    int64_t added = 0;
    // Capped at 4095, the largest 12-bit mask, and rounded because a slider value may be slightly
    // off a whole number. Zero, negative and not-a-number values leave the mask empty.
    if (added_modifiers_value > 0.0) added = int64_t(std::floor(std::min(added_modifiers_value, 4095.0) + 0.5));
    uint32_t mask = 0;
    for (int32_t c = 0; c < kColliderSlots; ++c) {
        if (!(chosen & (1 << c)) || !activate[c]) continue;
        // Bits 8 to 11 belong to colliders 0 to 3, so a slider value of 256 puts collider 0 on the
        // board.
        const bool on_board = (added >> (8 + c)) & 1;
        const bool acts = (PopupMask(affected_values[c]) & active_emitter_mask) != 0;
        if (on_board || acts) mask |= 1u << c;
    }
    return mask;
}

// --- Time samples -----------------------------------------------------------------------------

TimeSamples ComputeTimeSamples(const TimeSampleInputs& in)
{
    TimeSamples t{};
    // These values are the result when nothing is sampled. The interval is 1 rather than 0, and
    // the time step below is at least 1, so the divisions stay valid.
    t.count = 0;
    t.first = 0;
    t.interval = 1;
    t.track_count = 0;
    t.sequence_budget = 2;
    const int64_t step = std::max(1, in.time_step);
    const double scale = in.time_scale;
    if (in.anything_sampled) {
        // From three steps before the oldest step any emitter samples (but not
        // before 0) to the shutter end, in at most 4096 samples.
        int64_t a = StepIndex(std::floor(in.frame_time / double(step))) - 1;
        int32_t history = 0;
        for (int32_t e = 0; e < kEmitterSlots; ++e) {
            // An inactive emitter or one without steps is skipped, as its first step would
            // otherwise stretch the range back for nothing.
            if (!in.emitter_active[e] || in.emitter_step_count[e] < 1) continue;
            a = std::min<int64_t>(a, in.emitter_first_step[e]);
            history = std::max(history, in.emitter_history_steps[e]);
        }
        a = std::max<int64_t>(a, 0);
        t.first = a < 4 ? 0 : a - 3;
        const int64_t end = StepIndex(std::ceil((in.frame_time + in.shutter_end_offset) / double(step)));
        // Taking the later of end and a keeps the span from going negative when the shutter ends
        // before the oldest step.
        const int64_t span = std::max(end, a) - t.first;
        // The range is extended by 4 steps, and the interval grows by one for every 4095 steps of
        // it. A span of 96 gives interval 1.
        t.interval = (span + 4) / 4095 + 1;
        // Division rounded up, plus one for the first sample, so the last sample reaches the end
        // of the range: span 96 gives 101 samples; span 4996 gives interval 2 and 2501 samples,
        // the last at offset 5000.
        t.count = int32_t((span + 4 + (span + 4) / 4095) / t.interval + 1);
        if (in.layer_collider_active) {
            t.track_count = t.count;
            // The history is counted in steps and the budget in samples, hence the division: 120
            // steps at interval 2 give 60 + 8 = 68.
            t.sequence_budget = std::max(0, history) / t.interval + 8;
        }
    }
    // In seconds, sample k lies at start_seconds + k · interval_seconds, the same instant
    // TimeSampleTime gives in host units. A time scale of 0 gives 0 for both.
    t.start_seconds = scale != 0.0 ? double(t.first * step) / scale : 0.0;
    t.interval_seconds = scale != 0.0 ? double(t.interval * step) / scale : 0.0;
    return t;
}

int64_t TimeSampleTime(const TimeSamples& samples, int32_t k, int32_t time_step)
{
    // The step needs the same lower limit of 1 as in ComputeTimeSamples, or the two would
    // disagree. With first 7, interval 2 and step 512, sample 3 is at 13 · 512 = 6656.
    return (samples.first + int64_t(k) * samples.interval) * int64_t(std::max(1, time_step));
}

ShutterEnds ShutterEndTimes(double frame_time, double shutter_phase, double shutter_duration)
{
    const double open = frame_time + shutter_phase;
    // The close time comes from the untruncated open time, so rounding does not add up: open 10.6
    // with duration 0.6 gives 10 and 11. Truncation goes toward zero, so −0.5 becomes 0.
    return ShutterEnds{int64_t(std::trunc(open)), int64_t(std::trunc(open + shutter_duration))};
}

ColliderFrameTrack ComputeColliderFrameTrack(double frame_time, double shutter_phase, double shutter_duration,
                                             double time_scale)
{
    ColliderFrameTrack track{1, 0.0, 0.0};
    // Without a positive time scale, seconds cannot be formed, so the track is one sample at 0.
    if (!(time_scale > 0.0)) return track;
    if (shutter_duration > 0.0) {
        track.samples = 3;
        track.start = double(ShutterEndTimes(frame_time, shutter_phase, shutter_duration).open) / time_scale;
        // Half the duration puts three samples across the shutter: frame time 1000, phase −250,
        // duration 500 and scale 1000 give 0.75, 1.0 and 1.25 seconds. The start uses the
        // truncated open time, the step the exact duration.
        track.step = shutter_duration * 0.5 / time_scale;
    } else {
        track.start = frame_time / time_scale;
    }
    return track;
}
