// Drawing one particle (see draw_particle.h).
#include "render/draw_particle.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "render/lighting.h"
#include "render/pixel_traits.h"
#include "render/raster.h"
#include "render/rods.h"
#include "render/sprite_raster.h"
#include "scene/frame_state.h"
#include "scene/look_choice.h"
#include "sim/particle_identity.h"
#include "sim/vec3.h"
#include "sim/zone_effects.h"

namespace {

// Row vector times the 3x3 rotation part of the camera's view matrix.
void TurnIntoCamera(const CameraRecord& camera, float a[3])
{
    // The matrix is row-major and its translation row, m[12..14], is left out, so this suits axes
    // and directions but not positions.
    const double* m = camera.view;
    float out[3];
    // Each output component reads all three inputs, so the results are gathered in `out` before
    // `a` is overwritten.
    for (int j = 0; j < 3; ++j) out[j] = float(a[0] * m[j] + a[1] * m[4 + j] + a[2] * m[8 + j]);
    for (int j = 0; j < 3; ++j) a[j] = out[j];
}

// A straight colour at the three depths (channels held to [0, 1], NaN as 0).
RasterColours ColoursOf(const float rgb[3])
{
    using T16 = PixelTraits<PF_Pixel16>;
    using T8 = PixelTraits<PF_Pixel8>;
    RasterColours c{};
    // The float colour keeps rgb exactly as given, so values above 1 survive at 32 bits; only the
    // two integer depths go through FromFloat.
    c.colour_f = PF_PixelFloat{1.0f, rgb[0], rgb[1], rgb[2]};
    c.colour16 = PF_Pixel16{32768, T16::FromFloat(rgb[0]), T16::FromFloat(rgb[1]), T16::FromFloat(rgb[2])};
    c.colour8 = PF_Pixel8{255, T8::FromFloat(rgb[0]), T8::FromFloat(rgb[1]), T8::FromFloat(rgb[2])};
    return c;
}

// --- Zone colour -----------------------------------------------------------------------------

// What one call needs at hand while it draws.
struct Drawing {
    const FrameState* frame;
    const LookDrawContext* context;
    const LookBlock* look;
    const DrawItem* item;
    const float* half_acceleration;
    // Holds at least one record: DrawParticle puts in a default camera when it is given none, so
    // index 0 can be read without a test.
    const CameraRecord* cameras;
    int32_t camera_count;
    double phase;       // the shutter's start relative to the frame time, host units (0 without motion blur)
    double duration;    // the shutter's length, host units (0 without motion blur)
    double time_scale;  // host units per second, > 0
    AngleOffsets offsets;
    // Used by discs and rods, with the light already multiplied in. Sprites take the light and the
    // unlit colour separately, through sprite_colour.
    RasterColours colours;
    SpriteColour sprite_colour;
    int64_t cell_offset;  // texels
    // True when the item stands for only a part of the shutter, from shutter_start to shutter_end
    // as fractions of its length.
    bool partial;
};

// The particle's age at the moment s of the shutter, host time units.
double AgeAt(const Drawing& d, double s)
{
    const FrameState& f = *d.frame;
    // s runs from 0 (shutter opens) to 1 (closes). With phase -5 and duration 10, s = 0.5 is the
    // frame time itself, t = 0. Under time remapping the item's stored age is the base and t is
    // scaled by the multiplier: age 60, multiplier 2 and t = 5 give 70. Otherwise the age is
    // counted from the birth time.
    const double t = d.phase + s * d.duration;
    if (f.time_remapped) return double(d.item->age) + t * f.time_multiplier;
    return f.frame_time + t - d.item->birth_time;
}

// Pulls an age into the particle's life for the places that need a position even when the shutter
// reaches outside it. A NaN age fails the first test and becomes 0, and a negative lifetime also
// gives 0.
double ClampAge(double age, double lifetime)
{
    if (!(age > 0.0)) return 0.0;
    return age < lifetime ? age : std::max(lifetime, 0.0);
}

// Birth and death themselves both count as alive. The test is negated so that a NaN age counts as
// outside.
bool OutsideLife(double age, double lifetime) { return !(age >= 0.0 && age <= lifetime); }

// The part is half open, so of two items that meet at 0.5 only the later one takes a sub-sample
// lying exactly there.
bool OutsidePart(const Drawing& d, float s)
{
    return d.partial && (s < d.item->shutter_start || s >= d.item->shutter_end);
}

void VelocityAt(const Drawing& d, float tau, float out[3])
{
    // The stored vector is half the acceleration, so the velocity after tau seconds is v +
    // 2·h·tau.
    for (int k = 0; k < 3; ++k) out[k] = d.item->velocity[k] + 2.0f * d.half_acceleration[k] * tau;
}

// Results are in full-resolution units: callers scale them by the downsample factors and, for
// discs, subtract the world's origin. `view` may be null when only the screen position and size
// are wanted.
bool Project(const Drawing& d, const CameraRecord& camera, float tau, float* x, float* y, float* radius, float* blur,
             ViewPoint* view)
{
    *blur = 0.0f;
    return ProjectPoint(*d.frame, d.half_acceleration, camera, d.context->centre_x, d.context->centre_y,
                        d.item->position, d.item->velocity, d.item->size, tau, x, y, radius, blur, view);
}

// The quad of one sprite sub-sample seen at `view`.
void FillQuad(const Drawing& d, const ViewPoint& view, float tau, float blur, int32_t texture_frame, SpriteQuad* q)
{
    const LookDrawContext& c = *d.context;
    float velocity[3], u[3], v[3];
    // The velocity is taken at this sub-sample's own time, so a sprite that follows its motion
    // turns along a curved path within one shutter.
    VelocityAt(d, tau, velocity);
    ParticleOrientation(*d.look, c.no_rotation, c.in_plane_rotation, c.face_camera, view.camera, velocity, tau,
                        d.offsets, u, v);
    // The rasteriser gets the axes in camera space. Camera-facing axes are built there already,
    // and turning them again would tilt the sprite away from the viewer; other axes are in world
    // space and have to be turned here.
    if (!c.face_camera && view.camera != nullptr) {
        TurnIntoCamera(*view.camera, u);
        TurnIntoCamera(*view.camera, v);
    }
    q->view_x = view.x;
    q->view_y = view.y;
    q->view_z = view.z;
    q->zoom = view.zoom;
    q->centre_x = view.centre_x;
    q->centre_y = view.centre_y;
    for (int k = 0; k < 3; ++k) {
        q->axis_u[k] = u[k];
        q->axis_v[k] = v[k];
    }
    // Only the blur is brought to output pixels here. The view position and zoom stay unscaled,
    // since RasterSprites passes the downsample factors on separately.
    q->blur_px = blur * d.frame->downsample_x;
    // The atlas is indexed in texels, frame first and then the cell inside it: frame 2 of 1000
    // texels with a cell offset of 250 starts at texel 2250. The product is made in 64 bits so
    // that a large atlas does not overflow it.
    const int64_t texel = int64_t(texture_frame) * c.texels_per_frame + d.cell_offset;
    q->texels = reinterpret_cast<const PF_PixelFloat*>(c.atlas) + texel;
}

void RasterSprites(const Drawing& d, const SpriteQuad* quads, int count, float radius, float blur)
{
    const LookDrawContext& c = *d.context;
    const FrameState& f = *d.frame;
    SpriteFalloff falloff;
    // One falloff serves all the quads of the call. When the setup reports that none is needed,
    // the rasteriser gets a null pointer instead.
    const bool edge = SpriteFalloffSetup(c.falloff_mode, radius, blur, d.look->softness, f.downsample_x, &falloff);
    RasterTexturedSprites(*c.world, &d.look->texture.mips, quads, count, c.cell_aspect_x * d.item->size,
                          c.cell_aspect_y * d.item->size, d.item->opacity, f.downsample_x, f.downsample_y, c.origin_x,
                          c.origin_y, c.bit_depth, d.look->blend_mode, d.sprite_colour, edge ? &falloff : nullptr,
                          c.rows);
}

// --- Motion-blurred shapes ------------------------------------------------------------------

void DrawBlurredSprite(const Drawing& d)
{
    const LookDrawContext& c = *d.context;
    const FrameState& f = *d.frame;
    const DrawItem& item = *d.item;

    // The shutter's ends give the sub-sample count and the edge.
    CameraRecord camera0, camera1;
    LerpCameraRecords(d.cameras, d.camera_count, 0.0f, &camera0);
    LerpCameraRecords(d.cameras, d.camera_count, 1.0f, &camera1);
    // The ends are clamped to the life rather than rejected, so a particle born or dying while the
    // shutter is open still yields two usable end points. The sub-samples below are tested
    // strictly instead.
    const float tau0 = float(ClampAge(AgeAt(d, 0.0), item.lifetime) / d.time_scale);
    const float tau1 = float(ClampAge(AgeAt(d, 1.0), item.lifetime) / d.time_scale);
    SpriteShutterEnd open{}, close{};
    open.visible = Project(d, camera0, tau0, &open.x, &open.y, &open.radius, &open.blur, nullptr);
    close.visible = Project(d, camera1, tau1, &close.x, &close.y, &close.radius, &close.blur, nullptr);
    const float max_spin = std::max({std::fabs(c.spin[0]), std::fabs(c.spin[1]), std::fabs(c.spin[2])});
    const SpriteShutterSpan span = SpriteShutterSamples(open, close, f.downsample_x, f.downsample_y, c.no_rotation,
                                                        max_spin, float(d.duration / d.time_scale));
    if (!span.drawn) return;
    // The clamp keeps n within the fixed array and at least 1, which the division by n below
    // relies on.
    const int n = std::clamp(span.samples, 1, SpriteQuadsMax);

    SpriteQuad quads[SpriteQuadsMax];
    for (int i = 0; i < n; ++i) {
        SpriteQuad& q = quads[i];
        // The quad is emptied before any test, so a skipped sub-sample leaves a blank entry that
        // still counts in n.
        q = SpriteQuad{};
        // Sub-samples sit at the middles of n equal slices: n = 4 gives 0.125, 0.375, 0.625 and
        // 0.875.
        const float s = (float(i) + 0.5f) / float(n);
        if (OutsidePart(d, s)) continue;
        const double age = AgeAt(d, s);
        if (OutsideLife(age, item.lifetime)) continue;
        // The frame is picked at the sub-sample's own age, so an image sequence can advance during
        // the shutter. A negative answer means that there is nothing to show at that age.
        const int32_t texture_frame = PickTextureFrame(f, *d.look, item.particle_id, age, c.frame_count);
        if (texture_frame < 0) continue;
        const float tau = float(age / d.time_scale);
        CameraRecord camera;
        // The camera is interpolated at the same moment as the particle, so the blur contains the
        // movement of both.
        LerpCameraRecords(d.cameras, d.camera_count, s, &camera);
        float x, y, radius, blur;
        ViewPoint view;
        if (!Project(d, camera, tau, &x, &y, &radius, &blur, &view)) continue;
        FillQuad(d, view, tau, blur, texture_frame, &q);
    }
    // The edge comes from the radius and blur of the whole shutter span, not from any single
    // sub-sample.
    RasterSprites(d, quads, n, span.radius, span.blur);
}

// Draws a moving disc as one polyline through k + 1 positions along the shutter, where sprites and
// rods are drawn as separate sub-samples. Each segment carries a weight for the share of the
// exposure spent on it.
void DrawDiscTrail(const Drawing& d)
{
    const LookDrawContext& c = *d.context;
    const FrameState& f = *d.frame;
    const DrawItem& item = *d.item;
    const int k = std::clamp(c.blur_segments, 1, PolylineTrailMaxSegments);

    float x[PolylineTrailMaxSegments + 1], y[PolylineTrailMaxSegments + 1];
    float radius[PolylineTrailMaxSegments + 1], blur[PolylineTrailMaxSegments + 1];
    double age[PolylineTrailMaxSegments + 1];
    bool visible[PolylineTrailMaxSegments + 1];
    for (int j = 0; j <= k; ++j) {
        float s = float(j) / float(k);
        // Vertices outside the item's part are pulled to its nearer end, so their segments span no
        // time. With k = 4 and the part 0.25 to 0.5, the vertices fall at 0.25, 0.25, 0.5, 0.5 and
        // 0.5.
        if (d.partial) s = std::min(std::max(s, item.shutter_start), item.shutter_end);
        age[j] = ClampAge(AgeAt(d, s), item.lifetime);
        // Vertex j belongs to camera sample j itself.
        const CameraRecord& camera = d.cameras[std::min(j, d.camera_count - 1)];
        float sx = 0.0f, sy = 0.0f, r = 0.0f, b = 0.0f;
        visible[j] = Project(d, camera, float(age[j] / d.time_scale), &sx, &sy, &r, &b, nullptr);
        // A hidden vertex gets plain zeros so that no unset value reaches the rasteriser; the
        // segments on both sides of it are given weight 0 below.
        if (!visible[j]) sx = sy = r = b = 0.0f;
        // The origin is subtracted after scaling, because it is already in output pixels.
        x[j] = sx * f.downsample_x - float(c.origin_x);
        y[j] = sy * f.downsample_y - float(c.origin_y);
        radius[j] = r * f.downsample_x;
        blur[j] = b * f.downsample_x;
    }

    // Each segment's share of the shutter: the age it spans over the
    // shutter's age span, clamped to [0, 1].
    const double span = f.time_remapped ? f.shutter_duration * f.time_multiplier : f.shutter_duration;
    // When remapped time stands still, or every age is clamped to the same value, the age
    // differences say nothing about exposure and the span may be 0. The k segments then share it
    // equally, for example 0.125 each for k = 8.
    const bool even = f.time_remapped && (span == 0.0 || age[k] == age[0]);
    float weight[PolylineTrailMaxSegments];
    for (int j = 0; j < k; ++j) {
        if (!visible[j] || !visible[j + 1]) {
            weight[j] = 0.0f;
            continue;
        }
        // A segment from age 42.5 to 45 in a shutter of 10 weighs 0.25. Segments wholly before
        // birth or after death have equal clamped ages and weigh 0, so a short-lived particle is
        // dimmer. When remapped time runs backwards, both difference and span are negative and the
        // share stays positive.
        weight[j] = even ? 1.0f / float(k) : ClampUnit(float((age[j + 1] - age[j]) / span));
    }
    RasterPolylineTrail(*c.world, x, y, radius, blur, weight, k, d.look->softness, item.opacity, c.bit_depth,
                        d.look->blend_mode, d.colours, c.rows);
}

void DrawBlurredRod(const Drawing& d)
{
    const LookDrawContext& c = *d.context;
    const FrameState& f = *d.frame;
    const DrawItem& item = *d.item;
    const RodFrame rod_frame = RodFrameOf(f);
    const RodLook rod_look = RodLookOf(*d.look, c);
    // The shape depends on the particle and not on the moment, so it is worked out once and shared
    // by all sub-samples.
    const RodShape shape = RodParameters(rod_frame, rod_look, item.particle_id, item.size);

    // The shutter's ends on screen give the sub-sample count.
    float sx[2] = {}, sy[2] = {}, ss[2] = {};
    bool visible[2];
    for (int e = 0; e < 2; ++e) {
        CameraRecord camera;
        LerpCameraRecords(d.cameras, d.camera_count, float(e), &camera);
        const float tau = float(ClampAge(AgeAt(d, e), item.lifetime) / d.time_scale);
        float p[3];
        DrawItemPositionAt(item, d.half_acceleration, tau, p);
        const ViewPoint view = TransformToView(camera, c.centre_x, c.centre_y, p[0], p[1], p[2]);
        // A point at or behind the camera plane has no usable perspective scale, so the end is
        // marked hidden before the division by view.z. Its screen values keep their initial zeros.
        visible[e] = view.z > 0.001f;
        if (!visible[e]) continue;
        const float g = view.zoom / view.z;
        sx[e] = view.x * g + view.centre_x;
        sy[e] = view.y * g + view.centre_y;
        ss[e] = g * item.size;
    }
    // The count is found from how far the rod travels and scales between the two ends, and is held
    // between 1 and the size of the strip array.
    const int n = std::clamp(MotionBlurSampleCount(rod_frame, rod_look, shape, item.size, visible[0], visible[1], sx[0],
                                                   sy[0], ss[0], sx[1], sy[1], ss[1], float(d.duration / d.time_scale)),
                             1, CapsuleStripsMax);

    CapsuleStrip strips[CapsuleStripsMax];
    for (int i = 0; i < n; ++i) {
        CapsuleStrip& strip = strips[i];
        // The strip is made empty first: a sub-sample skipped below must still be a valid entry,
        // because all n are handed to the rasteriser.
        strip.segment_count = 0;
        strip.opacity = 0.0f;
        strip.max_blur = 0.0f;
        const float s = (float(i) + 0.5f) / float(n);
        if (OutsidePart(d, s)) continue;
        const double age = AgeAt(d, s);
        if (OutsideLife(age, item.lifetime)) continue;
        const float tau = float(age / d.time_scale);
        CameraRecord camera;
        LerpCameraRecords(d.cameras, d.camera_count, s, &camera);
        float p[3], velocity[3], u[3], v[3], w[3];
        DrawItemPositionAt(item, d.half_acceleration, tau, p);
        const ViewPoint view = TransformToView(camera, c.centre_x, c.centre_y, p[0], p[1], p[2]);
        VelocityAt(d, tau, velocity);
        ParticleOrientation(*d.look, c.no_rotation, c.in_plane_rotation, c.face_camera, view.camera, velocity, tau,
                            d.offsets, u, v);
        // The rod needs a full frame, so the third axis is made perpendicular to the two that
        // ParticleOrientation returns.
        Cross3(u, v, w);
        // Each sub-sample is built with a share of 1/n. With n = 5 and only 3 moments inside the
        // life, the shares add up to 0.6, so a rod alive for part of the shutter comes out
        // fainter.
        BuildRodCapsules(rod_frame, rod_look, view, shape, u, v, w, c.face_camera, item.size, tau, 1.0f / float(n),
                         &strip);
    }
    RasterCapsuleStrips(*c.world, strips, n, d.look->softness, item.opacity, c.bit_depth, d.look->blend_mode,
                        d.colours, c.rows);
}

// --- Shapes at the frame time ---------------------------------------------------------------

void DrawStill(const Drawing& d)
{
    const LookDrawContext& c = *d.context;
    const FrameState& f = *d.frame;
    const DrawItem& item = *d.item;
    // This path runs only without motion blur, when phase and duration are 0, so the age is the
    // one at the frame time.
    const double age = AgeAt(d, 0.0);
    if (OutsideLife(age, item.lifetime)) return;
    const float tau = float(age / d.time_scale);
    const CameraRecord& camera = d.cameras[0];

    if (c.rod) {
        float p[3], velocity[3], u[3], v[3], w[3];
        DrawItemPositionAt(item, d.half_acceleration, tau, p);
        const ViewPoint view = TransformToView(camera, c.centre_x, c.centre_y, p[0], p[1], p[2]);
        const RodFrame rod_frame = RodFrameOf(f);
        const RodLook rod_look = RodLookOf(*d.look, c);
        const RodShape shape = RodParameters(rod_frame, rod_look, item.particle_id, item.size);
        VelocityAt(d, tau, velocity);
        ParticleOrientation(*d.look, c.no_rotation, c.in_plane_rotation, c.face_camera, view.camera, velocity, tau,
                            d.offsets, u, v);
        Cross3(u, v, w);
        CapsuleStrip strip;
        // The share is 1 because this single strip carries the whole exposure. The strip is read
        // only after a successful build.
        if (!BuildRodCapsules(rod_frame, rod_look, view, shape, u, v, w, c.face_camera, item.size, tau, 1.0f, &strip))
            return;
        RasterCapsuleStrips(*c.world, &strip, 1, d.look->softness, item.opacity, c.bit_depth, d.look->blend_mode,
                            d.colours, c.rows);
        return;
    }

    float x, y, radius, blur;
    ViewPoint view;
    if (c.textured) {
        const int32_t texture_frame = PickTextureFrame(f, *d.look, item.particle_id, age, c.frame_count);
        if (texture_frame < 0) return;
        if (!Project(d, camera, tau, &x, &y, &radius, &blur, &view)) return;
        SpriteQuad quad{};
        FillQuad(d, view, tau, blur, texture_frame, &quad);
        RasterSprites(d, &quad, 1, radius, blur);
        return;
    }

    // A disc looks the same from every side, so no orientation is worked out and the view point is
    // not requested.
    if (!Project(d, camera, tau, &x, &y, &radius, &blur, nullptr)) return;
    RasterSoftDisc(*c.world, x * f.downsample_x - float(c.origin_x), y * f.downsample_y - float(c.origin_y),
                   radius * f.downsample_x, blur * f.downsample_x, d.look->softness, item.opacity, c.bit_depth,
                   d.look->blend_mode, d.colours, c.rows);
}

}  // namespace

// ---------------------------------------------------------------------------
// DrawParticle

int DrawParticle(const FrameState& frame, const CameraRecord* cameras, const LookDrawContext contexts[4],
                 const DrawItem& item, const float* shadow_row, const ZoneRecord* zone_lists,
                 const int32_t* zone_counts)
{
    // Look.
    const int32_t slot = PickParticleLook(frame, item.particle_id);
    // The same slot indexes both the prepared contexts and the frame's looks, so the two arrays
    // must be in the same order.
    const LookDrawContext& c = contexts[slot];
    const LookBlock& look = frame.looks[slot];
    if (c.texture_missing) return 0;
    if (c.world == nullptr || c.world->data == nullptr) return 0;
    // FillQuad forms texel pointers from the atlas without testing it, so a textured look without
    // one has to stop here.
    if (c.textured && c.atlas == nullptr) return 0;

    Drawing d{};
    d.frame = &frame;
    d.context = &c;
    d.look = &look;
    d.item = &item;
    // Taken from the particle's own emitter, whose number is packed in its id.
    d.half_acceleration = frame.emitters[ParticleEmitter(item.particle_id)].half_acceleration;

    // Without samples the fixed perspective stands in for the camera.
    static const CameraRecord kNoCamera{};
    d.cameras = cameras;
    d.camera_count = frame.camera_sample_count;
    if (cameras == nullptr || d.camera_count < 1) {
        d.cameras = &kNoCamera;
        d.camera_count = 1;
    }

    // Times.
    d.partial = item.shutter_start > 0.0f || item.shutter_end < 1.0f;
    d.phase = c.motion_blur ? frame.shutter_phase : 0.0;
    d.duration = c.motion_blur ? frame.shutter_duration : 0.0;
    // Ages in host units are divided by this to give seconds, so a zero, negative or NaN scale is
    // replaced by 1.
    d.time_scale = frame.time_scale > 0.0 ? frame.time_scale : 1.0;
    // The middle sample stands for the whole shutter where one camera is enough, for lighting and
    // for the depth of an inherited colour. Five samples give index 2, and a single one gives
    // index 0.
    const CameraRecord& middle = d.cameras[d.camera_count / 2];
    d.offsets = RandomAngleOffsets(frame, look, item.particle_id);

    // Base colour: the look's, or the particle's own. Measuring the rows a
    // particle covers needs no colour and no light.
    const bool measuring = c.rows != nullptr && c.rows->measure;
    // With motion blur this is the age when the shutter opens. The colour phase and the texture
    // cell are both taken from it once, so they stay fixed over the sub-samples.
    const double age_now = AgeAt(d, 0.0);
    float rgb[3] = {c.colour_f.red, c.colour_f.green, c.colour_f.blue};
    d.colours = ContextColours(c);
    // When the colour does not vary between particles, the context's ready-made colours are kept
    // and none of this work is done.
    if (look.colour_varies && !measuring) {
        float phase = 0.0f;
        if (item.lifetime > 0.0) {
            const EmitterSummary& emitter = frame.emitters[ParticleEmitter(item.particle_id)];
            const double lifetime = item.lifetime;
            phase = LifeCyclePhase(std::min(lifetime, std::max(0.0, age_now)), lifetime, item.life_cycles,
                                   emitter.cycle_offset);
        }
        float given[3];
        // Stays false when the light or the parent yields no colour; SampleLookColour then gets
        // null and falls back to the look's flat colour.
        bool has_given = false;
        if (look.colour_source == ColourLight)
            has_given = EmittingLightColor(frame, item.birth_time, item.particle_id, given);
        else if (look.colour_source == ColourInherit)
            has_given = InheritParentColour(frame, middle, item, given);
        SampleLookColour(frame, look, item.particle_id, phase, item.depth, has_given ? given : nullptr, rgb);
        // Clamped before the zones blend in, so they start from a colour within [0, 1].
        for (float& ch : rgb) ch = ClampUnit(ch);
        const int32_t emitter = ParticleEmitter(item.particle_id);
        if (frame.zone_colour_on && zone_lists != nullptr && zone_counts != nullptr) {
            float point[3];
            DrawItemPositionAt(item, frame.emitters[emitter].half_acceleration, item.age_seconds, point);
            // The zone lists lie one after another, kZoneSlots entries per emitter, so emitter 2
            // starts at 2·kZoneSlots. Clamping the count keeps the read inside the emitter's own
            // block.
            BlendZoneColour(frame, zone_lists + emitter * kZoneSlots, std::clamp(zone_counts[emitter], 0, kZoneSlots),
                            point, item.particle_id, rgb);
        }
        d.colours = ColoursOf(rgb);
    }

    // Lighting.
    LightFactor light{1.0f, 1.0f, 1.0f};
    if (frame.shading_on && !measuring) {
        float p[3];
        DrawItemPositionAt(item, d.half_acceleration, item.age_seconds, p);
        float normal[3];
        // Stays null for discs, rods and camera-facing sprites; only a flat card with its own
        // orientation hands a surface normal to the lighting.
        const float* card = nullptr;
        if (c.textured && !c.face_camera) {
            float velocity[3], u[3], v[3];
            VelocityAt(d, item.age_seconds, velocity);
            // Called with face_camera false and no camera so that the axes, and the normal made
            // from them, stay in world space like the position p.
            ParticleOrientation(look, c.no_rotation, c.in_plane_rotation, false, nullptr, velocity, item.age_seconds,
                                d.offsets, u, v);
            Cross3(u, v, normal);
            card = normal;
        }
        light = LightParticle(LightingInputsOf(frame), middle, p, card, shadow_row);
        const float factor[3] = {light.r, light.g, light.b};
        float lit[3];
        for (int k = 0; k < 3; ++k) {
            // A factor may exceed 1: 1.5 on a channel of 0.8 gives 1.2, which the float colour
            // keeps. The negated test below turns NaN as well as negative values into 0.
            lit[k] = factor[k] * rgb[k];
            if (!(lit[k] > 0.0f)) lit[k] = 0.0f;
        }
        d.colours = ColoursOf(lit);  // 8 and 16 bits clamp to full
        d.colours.colour_f = PF_PixelFloat{1.0f, lit[0], lit[1], lit[2]};
    }
    // Set after the zones and the lighting, since it needs the final unlit colour and the light
    // side by side.
    d.sprite_colour = SpriteColour{light.r, light.g, light.b, rgb[0], rgb[1], rgb[2], look.texture_tint};

    // Texture cell.
    if (c.textured && c.cell_count > 1) {
        // Only picking by age (2) reads this fraction. It stays 0 for the other modes, and for an
        // age or lifetime that is not positive.
        float fraction = 0.0f;
        if (look.texture.cell_pick == 2 && item.lifetime > 0.0 && age_now > 0.0)
            fraction = float(age_now / item.lifetime);
        const int32_t cell = PickTextureCell(frame, look, item.particle_id, fraction, c.cell_count);
        d.cell_offset = int64_t(cell) * c.texels_per_cell;
    }

    // Drawing.
    if (!c.motion_blur) {
        DrawStill(d);
    } else if (c.textured) {
        DrawBlurredSprite(d);
    } else if (c.rod) {
        DrawBlurredRod(d);
    } else {
        DrawDiscTrail(d);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Per-particle choices

AngleOffsets RandomAngleOffsets(const FrameState& frame, const LookBlock& look, uint32_t particle_id)
{
    AngleOffsets a{0.0f, 0.0f, 0.0f};
    if (!(look.angle_variation > 0.0f)) return a;
    // Each axis draws from its own random stream, so switching face_camera leaves the z offset
    // unchanged. A camera-facing particle can turn only in its plane and therefore gets no x or y
    // offset.
    a.z = ParticleRandom(frame.seed, particle_id, StreamAngleZ) * look.angle_variation;
    if (!look.face_camera) {
        a.x = ParticleRandom(frame.seed, particle_id, StreamAngleX) * look.angle_variation;
        a.y = ParticleRandom(frame.seed, particle_id, StreamAngleY) * look.angle_variation;
    }
    return a;
}

int32_t PickTextureCell(const FrameState& frame, const LookBlock& look, uint32_t particle_id, float age_fraction,
                        int32_t cells)
{
    if (cells < 2) return 0;
    int32_t cell;
    switch (look.texture.cell_pick) {
    case 3: {  // By Index: the id as a signed number, brought into range
        // The remainder takes the sign of the id, so negative results are moved up by one period:
        // id 0xFFFFFFFF reads as -1, and with 4 cells it gives cell 3.
        const int32_t r = int32_t(particle_id) % cells;
        cell = r < 0 ? r + cells : r;
        break;
    }
    case 2:  // By Age
        cell = int32_t(float(cells) * ClampUnit(age_fraction));
        break;
    default:  // Random
        cell = int32_t(ParticleRandom(frame.seed, particle_id, StreamTextureCell) * float(cells));
        break;
    }
    // Needed at the upper end: an age fraction of exactly 1 gives `cells`, one past the last cell.
    return std::clamp(cell, 0, cells - 1);
}

// Returns a frame in 0..frames-1, or -1 when the particle is not to be drawn at this age; the
// callers skip it on a negative answer.
int32_t PickTextureFrame(const FrameState& frame, const LookBlock& look, uint32_t particle_id, double age,
                         int32_t frames)
{
    if (frames < 1) return -1;
    int64_t f;
    switch (look.texture.time_sampling) {
    case TextureRandomFrameHeld:
        f = int64_t(ParticleRandom(frame.seed, particle_id, StreamRandomFrame) * float(frames));
        break;
    case TextureCompTime:
        f = 0;
        break;
    default: {
        // Whole frames since birth; NaN and negative ages give frame 0.
        const double q = age / double(std::max(frame.time_step, 1));
        // The cap at 1e15 keeps the conversion to an integer defined for huge or infinite
        // quotients. An age of 250 with a time step of 100 gives 2 whole frames.
        const int64_t whole = !(q > 0.0) ? 0 : q < 1e15 ? int64_t(q) : int64_t(1e15);
        if (look.texture.time_sampling == TextureFromBirthLoop) {
            // The sequence repeats: with 4 frames, 10 whole frames since birth show frame 2.
            f = whole % frames;
        } else {
            // Without looping, the particle disappears once the sequence has run out instead of
            // holding the last frame.
            if (whole > int64_t(frames) - 1) return -1;
            f = whole;
        }
        break;
    }
    }
    return int32_t(std::clamp<int64_t>(f, 0, frames - 1));
}

// Picks the base colour in the order given colour, gradient, flat colour, and then mixes in the
// random variation. A given colour is varied too.
void SampleLookColour(const FrameState& frame, const LookBlock& look, uint32_t particle_id, float phase, float depth,
                      const float* given, float rgb[3])
{
    if (given != nullptr) {
        for (int k = 0; k < 3; ++k) rgb[k] = given[k];
    } else {
        // -1 marks that no gradient applies. The gradient positions are held to 0 or above, so the
        // sign alone tells the cases apart.
        float x = -1.0f;
        switch (look.colour_source) {
        case ColourGradientByAge: x = ClampUnit(phase); break;
        case ColourGradientRandom: x = ParticleRandom(frame.seed, particle_id, StreamGradientRandom); break;
        // Maps the depth range to 0..1: with near = 500 and inv_depth_range = 0.001, a depth of
        // 750 reads the gradient at 0.25.
        case ColourGradientByDepth: x = ClampUnit((depth - frame.near) * frame.inv_depth_range); break;
        default: break;
        }
        if (x >= 0.0f) {
            EvaluateGradient(look.gradient, look.gradient_exponents, x, &rgb[0], &rgb[1], &rgb[2]);
        } else {
            // The stored colour has alpha first, hence the index k + 1.
            for (int k = 0; k < 3; ++k) rgb[k] = float(look.colour[k + 1]) / 255.0f;
        }
    }
    const float v = look.colour_variation;
    if (!(v > 0.0f)) return;
    static constexpr RandomStream kStreams[3] = {StreamColourR, StreamColourG, StreamColourB};
    // A mix towards a random colour, not an addition: with v = 0.25, a channel of 0.8 and a random
    // value of 0.4 give 0.1 + 0.6 = 0.7. Separate streams let the channels vary independently.
    for (int k = 0; k < 3; ++k) rgb[k] = ParticleRandom(frame.seed, particle_id, kStreams[k]) * v + rgb[k] * (1.0f - v);
}

// Recomputes from the seed and the schedule when a particle is born, in host time units, so a
// child can ask about its parent without that parent's draw item.
double ScheduledBirthTime(const FrameState& frame, int32_t emitter, int32_t index)
{
    const EmitterSummary& e = frame.emitters[emitter];
    const ParticleId id = MakeParticleId(emitter, index);
    // The integer division is intended: all particles of one burst share a birth time. With 3 per
    // burst, index 7 belongs to burst 2 and is born at burst_start + 2·burst_every.
    if (e.burst) return double(index / std::max(e.burst_count, 1)) * e.burst_every + e.burst_start;
    const double u = ParticleRandom(frame.seed, id, StreamBirthOffset);
    // At a constant rate each index has its own interval and a random place in it: index 4 with u
    // = 0.5 and an interval of 10 is born at 45.
    if (!e.rate_integrated) return (u + double(index)) * e.emission_interval;

    // The emission position among the steps' cumulative counts.
    const double time_step = double(std::max(frame.time_step, 1));
    // The position is measured from the count already emitted at the first recorded step, since
    // the records begin there and not at time 0.
    const double m = u + double(index) - e.count_at_first_step;
    const int32_t steps = std::clamp(e.step_count, 0, kMaxEmitterSteps);
    if (steps > 1 && m > 0.0) {
        const EmitterStepRecord* r = EmitterStepRecordsOf(&frame, emitter);
        int32_t lo = 0, hi = steps - 1;  // count(lo) <= m, found in [lo, hi)
        // A position before the first record cannot be interpolated, so the first step's time is
        // used.
        if (!(r[lo].rate_or_count <= m)) return time_step * double(e.first_step);
        // Past the last record, the final pair is chosen and the clamped fraction becomes 1, so
        // the birth falls on the last step. Otherwise the halving keeps count(lo) <= m < count(hi)
        // until the two are neighbours.
        if (r[hi].rate_or_count <= m) lo = hi - 1;
        else
            while (hi - lo > 1) {
                const int32_t mid = lo + (hi - lo) / 2;
                if (r[mid].rate_or_count <= m) lo = mid;
                else hi = mid;
            }
        // Linear interpolation between the two counts: for counts 10 and 14, m = 11 gives 0.25;
        // with first_step 2, lo 3 and a time step of 100 the birth is at 525. Equal counts would
        // divide by 0, so they give fraction 0.
        const double span = r[lo + 1].rate_or_count - r[lo].rate_or_count;
        const double fraction = span > 0.0 ? std::clamp((m - r[lo].rate_or_count) / span, 0.0, 1.0) : 0.0;
        return time_step * (double(e.first_step) + double(lo) + fraction);
    }
    return time_step * double(e.first_step);
}

// Works out the colour the parent had when this child was born, by repeating the parent's own
// choices from its id. Returns false, leaving rgb untouched, when the emitter has no usable
// parent.
bool InheritParentColour(const FrameState& frame, const CameraRecord& camera, const DrawItem& item, float rgb[3])
{
    const int32_t child = ParticleEmitter(item.particle_id);
    const int32_t parent = frame.emitters[child].parent;
    if (parent < 0 || parent >= kEmitterSlots || frame.emitters[parent].no_look_in_use) return false;
    const EmitterSummary& p = frame.emitters[parent];

    const int32_t index = ChildParentIndex(item.particle_id);
    const ParticleId parent_id = MakeParticleId(parent, index);
    const double birth = ScheduledBirthTime(frame, parent, index);

    // The parent's lifetime and cycles, from its steps when they vary.
    double lifetime = p.lifetime, cycles = p.life_cycles;
    const int32_t steps = std::clamp(p.step_count, 0, kMaxEmitterSteps);
    if ((p.lifetime_varies || p.life_cycles_vary) && steps >= 2) {
        const EmitterStepRecord* r = EmitterStepRecordsOf(&frame, parent);
        const double x = birth / double(std::max(frame.time_step, 1)) - double(p.first_step);
        // The window start stops at steps - 2 so that record w + 1 exists. A birth at 450 with
        // time step 100 and first_step 2 gives x = 2.5, hence w = 2 and t = 0.5.
        const int32_t w = std::isfinite(x) ? int32_t(std::clamp(std::floor(x), 0.0, double(steps - 2))) : 0;
        const double t = std::clamp(x - double(w), 0.0, 1.0);
        if (p.lifetime_varies) lifetime = r[w].lifetime + (r[w + 1].lifetime - r[w].lifetime) * t;
        if (p.life_cycles_vary) cycles = r[w].life_cycles + (r[w + 1].life_cycles - r[w].life_cycles) * t;
    }
    // The phase uses the parent's age at the child's birth, not at the current frame, so the
    // inherited colour does not drift while the child lives.
    float phase = 0.0f;
    if (lifetime > 0.0)
        phase = LifeCyclePhase(std::clamp(item.birth_time - birth, 0.0, lifetime), lifetime, cycles, p.cycle_offset);

    const int32_t slot = PickParticleLook(frame, parent_id);
    const LookBlock& look = frame.looks[slot];
    // The depth is taken at the child's position at tau = 0, its own birth. The child's
    // acceleration is passed because the item belongs to the child; at tau = 0 it has no effect on
    // the position.
    const float depth = look.colour_source == ColourGradientByDepth
                            ? ProjectedDepth(frame.emitters[child].half_acceleration, camera, item, 0.0f)
                            : 0.0f;
    float light[3];
    const bool lit = look.colour_source == ColourLight && EmittingLightColor(frame, birth, parent_id, light);
    // A parent whose own look inherits gets null here and so its flat colour: the lookup goes up
    // one generation and does not recurse.
    SampleLookColour(frame, look, parent_id, phase, depth, lit ? light : nullptr, rgb);
    return true;
}

// ---------------------------------------------------------------------------
// Orientation

void ParticleOrientation(const LookBlock& look, bool no_rotation, bool in_plane, bool face_camera,
                         const CameraRecord* camera, const float velocity[3], float tau, const AngleOffsets& offsets,
                         float u[3], float v[3])
{
    // Builds the particle's two axes in two stages: first its own rotation, then, if wanted, a
    // turn that aligns the result with the motion. Skipping the rotation still leaves the second
    // stage in force.
    if (no_rotation) {
        u[0] = 1.0f, u[1] = 0.0f, u[2] = 0.0f;
        v[0] = 0.0f, v[1] = 1.0f, v[2] = 0.0f;
    } else {
        // Random offset, fixed rotation and spin add up to one angle; tau is in seconds, so spin
        // is an angle per second.
        const float z = offsets.z + look.rotate[2] + tau * look.spin[2];
        if (in_plane) {
            const float cz = std::cos(z), sz = std::sin(z);
            u[0] = cz, u[1] = sz, u[2] = 0.0f;
            v[0] = -sz, v[1] = cz, v[2] = 0.0f;
        } else {
            EulerToBasis(offsets.x + look.rotate[0] + tau * look.spin[0], offsets.y + look.rotate[1] + tau * look.spin[1],
                         z, u, v);
        }
    }
    if (!look.follow_motion) return;
    float direction[3] = {velocity[0], velocity[1], velocity[2]};
    // A camera-facing sprite lives in the camera's plane, so its direction has to be measured
    // there too; with no valid camera the world direction is used as it is.
    if (face_camera && camera != nullptr && camera->valid) TurnIntoCamera(*camera, direction);
    OrientToDirection(face_camera, look.reference_axis, direction, u, v);
}

void OrientToDirection(bool planar, int32_t reference_axis, const float d[3], float u[3], float v[3])
{
    if (planar) {
        const float len2 = d[0] * d[0] + d[1] * d[1];
        // Something at rest, or moving straight along the view axis, has no direction in the
        // plane, so the axes keep the rotation they already have. The test also catches NaN and
        // overflow.
        if (!(len2 > 0.0f) || !std::isfinite(len2)) return;
        const float len = std::sqrt(len2);
        // The direction's cosine and sine rotate both axes without computing an angle: d = (0, 2)
        // gives c = 0 and s = 1, which turns u = (1, 0) into (0, 1).
        const float c = d[0] / len, s = d[1] / len;
        for (float* q : {u, v}) {
            const float x = q[0] * c - q[1] * s;
            const float y = q[0] * s + q[1] * c;
            q[0] = x;
            q[1] = y;
        }
        return;
    }
    const float len2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (!(len2 > 0.0f) || !std::isfinite(len2)) return;
    const float len = std::sqrt(len2);
    const float f[3] = {d[0] / len, d[1] / len, d[2] / len};
    // The reference axis fixes the roll about the direction of motion, which the direction alone
    // leaves open. Values 1 and 2 choose x and y; any other value keeps z.
    float a[3] = {0.0f, 0.0f, 1.0f};
    if (reference_axis == 1) a[0] = 1.0f, a[2] = 0.0f;
    if (reference_axis == 2) a[1] = 1.0f, a[2] = 0.0f;
    float s[3];
    Cross3(f, a, s);
    float s2 = s[0] * s[0] + s[1] * s[1] + s[2] * s[2];
    // The cross product vanishes here and could not be normalised, so a fixed perpendicular is
    // used: y when the reference is x, and x otherwise.
    if (!(s2 > 0.0f)) {
        // The direction lies along the reference axis.
        s[0] = reference_axis == 1 ? 0.0f : 1.0f;
        s[1] = reference_axis == 1 ? 1.0f : 0.0f;
        s[2] = 0.0f;
        s2 = 1.0f;
    }
    const float inv = 1.0f / std::sqrt(s2);
    for (float& e : s) e *= inv;
    float t[3];
    // s and f are perpendicular unit vectors, so t is of unit length without another
    // normalisation.
    Cross3(s, f, t);
    for (float* q : {u, v}) {
        const float x = q[0], y = q[1], z = q[2];
        // Re-expresses the rotated axes in the new frame, with x going to f, y to t and z to s.
        // For motion along x with reference z, u = (1, 0, 0) stays on the motion and v = (0, 1, 0)
        // becomes (0, 0, 1).
        for (int k = 0; k < 3; ++k) q[k] = x * f[k] + y * t[k] + z * s[k];
    }
}

// ---------------------------------------------------------------------------
// Depth and phase

float ProjectedDepth(const float half_acceleration[3], const CameraRecord& camera, const DrawItem& item, float tau)
{
    float p[3];
    DrawItemPositionAt(item, half_acceleration, tau, p);
    // Without a valid camera, the depth is measured from a viewer at the default distance in front
    // of the z = 0 plane.
    if (!camera.valid) return p[2] + kDefaultCameraDistance;
    const double* m = camera.view;
    const double z = p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14];
    const double w = p[0] * m[3] + p[1] * m[7] + p[2] * m[11] + m[15];
    // The divide matters when the view matrix yields a w other than 1; a w of 0 cannot be divided
    // by, so z is returned as it is.
    return float(w != 0.0 ? z / w : z);
}

