// Occluders (see occluders.h).
#include "scene/occluders.h"

#include <algorithm>
#include <cmath>

#include "host/effect_globals.h"
#include "host/suites.h"
#include "params/param_index.h"
#include "platform/aegp_project_suites.h"
#include "platform/aegp_stream_suites.h"
#include "platform/pf_suites.h"
#include "scene/camera.h"
#include "scene/frame_state.h"
#include "scene/layer_inputs.h"

namespace {

// Layers that never occlude: nulls, guides and adjustment layers.
constexpr AEGP_LayerFlags kNeverOccluding =
    AEGP_LayerFlag_NULL_LAYER | AEGP_LayerFlag_GUIDE_LAYER | AEGP_LayerFlag_ADJUSTMENT_LAYER;
constexpr A_long kNameUnits = 64;

double SecondsOf(const A_Time& t) { return t.scale ? double(t.value) / double(t.scale) : 0.0; }

// Whole-number downsample factor of a fraction of output pixels per composition pixel.
A_short WholeFactor(float downsample)
{
    if (!(downsample > 0.0f)) return 1;
    return A_short(std::clamp(std::lround(1.0 / double(downsample)), 1L, 64L));
}

// Whether the layer's name (or else its source's) begins with "OBS_", letters without regard to case.
bool NamedAsOccluder(SuiteHolder& suites, AEGP_LayerH layer)
{
    A_u_short name[kNameUnits];
    if (GetLayerNameUtf16(suites, layer, name, kNameUnits) < 4) return false;
    auto upper = [](A_u_short c) { return (c >= 'a' && c <= 'z') ? A_u_short(c - 'a' + 'A') : c; };
    return upper(name[0]) == 'O' && upper(name[1]) == 'B' && upper(name[2]) == 'S' && name[3] == '_';
}

// Whether a layer of the composition qualifies as an occluder under modes 3 to 5.
bool Qualifies(SuiteHolder& suites, AEGP_LayerH layer, AEGP_LayerH own, int32_t mode, int32_t label)
{
    const AEGP_LayerSuite14* layers = LayerSuite(suites);
    if (!layer || layer == own) return false;
    AEGP_ObjectType type = AEGP_ObjectType_NONE;
    if (layers->AEGP_GetLayerObjectType(layer, &type) != 0 || type == AEGP_ObjectType_NONE ||
        type == AEGP_ObjectType_LIGHT || type == AEGP_ObjectType_CAMERA) {
        return false;
    }
    AEGP_LayerFlags flags = 0;
    if (layers->AEGP_GetLayerFlags(layer, &flags) != 0 || (flags & kNeverOccluding)) return false;
    switch (mode) {
    case OccludersAll3D:
        return (flags & AEGP_LayerFlag_LAYER_IS_3D) != 0;
    case OccludersByLabel: {
        AEGP_LabelID l = 0;
        return layers->AEGP_GetLayerLabel(layer, &l) == 0 && l == label;
    }
    case OccludersByName:
        return NamedAsOccluder(suites, layer);
    default:
        return false;
    }
}

// The coverage of one pixel in 0..1: alpha, or alpha limited by luminance.
template <class Pixel>
float Coverage(const Pixel& p, bool luminance, float unit)
{
    const float a = float(p.alpha) * unit;
    if (!luminance) return a;
    const float y = (0.299f * float(p.red) + 0.587f * float(p.green) + 0.114f * float(p.blue)) * unit;
    return std::min(a, y);
}

// Fills the map with the mean coverage of each r × r block.
template <class Pixel>
void FillMap(const uint8_t* base, A_u_long row_bytes, int32_t width, int32_t height, int32_t r, bool luminance,
             float unit, uint8_t* map, int32_t map_width, int32_t map_height)
{
    for (int32_t my = 0; my < map_height; ++my) {
        const int32_t y0 = my * r, y1 = std::min(height, y0 + r);
        for (int32_t mx = 0; mx < map_width; ++mx) {
            const int32_t x0 = mx * r, x1 = std::min(width, x0 + r);
            float sum = 0.0f;
            int32_t n = 0;
            for (int32_t y = y0; y < y1; ++y) {
                const auto* row = reinterpret_cast<const Pixel*>(base + size_t(y) * row_bytes);
                for (int32_t x = x0; x < x1; ++x, ++n) sum += Coverage(row[x], luminance, unit);
            }
            float v = n > 0 ? sum / float(n) : 0.0f;
            if (!(v > 0.0f)) v = 0.0f;
            map[size_t(my) * size_t(map_width) + size_t(mx)] = uint8_t(std::min(v, 1.0f) * 255.0f + 0.5f);
        }
    }
}

// The host objects of one layer render, released on every way out.
struct LayerRender {
    const AEGP_LayerRenderOptionsSuite2* options_suite;
    const AEGP_RenderSuite8* render_suite;
    AEGP_LayerRenderOptionsH options = nullptr;
    AEGP_FrameReceiptH receipt = nullptr;
    ~LayerRender()
    {
        if (receipt) render_suite->AEGP_CheckinFrame(receipt);
        if (options) options_suite->AEGP_Dispose(options);
    }
};

// --- The steps of rendering one occluder layer.

// Whether the layer is switched on (when `require_video`) and `comp_time` lies inside its span.
bool LiveAt(const AEGP_LayerSuite14* layers, AEGP_LayerH layer, AEGP_LayerFlags flags, int32_t require_video,
            const A_Time& comp_time)
{
    if (require_video && !(flags & AEGP_LayerFlag_VIDEO_ACTIVE)) return false;
    A_Time in_point{0, 0}, duration{0, 0};
    if (layers->AEGP_GetLayerInPoint(layer, AEGP_LTimeMode_CompTime, &in_point) == 0 &&
        layers->AEGP_GetLayerDuration(layer, AEGP_LTimeMode_CompTime, &duration) == 0 && in_point.scale != 0 &&
        duration.scale != 0 && comp_time.scale != 0) {
        const double t = SecondsOf(comp_time), in = SecondsOf(in_point);
        if (t < in || t >= in + SecondsOf(duration)) return false;
    }
    return true;
}

// The screen-to-layer map of a flat layer: the inverse of the 2-D part of its
// layer-to-world matrix `m`. False when that part cannot be inverted.
bool ScreenToLayerOf(const A_Matrix4& m, double s[6])
{
    const double m00 = m.mat[0][0], m01 = m.mat[0][1], m10 = m.mat[1][0], m11 = m.mat[1][1];
    const double m30 = m.mat[3][0], m31 = m.mat[3][1];
    const double det = m11 * m00 - m10 * m01;
    if (std::fabs(det) < 1e-12) return false;
    s[0] = m11 / det;
    s[1] = -m10 / det;
    s[2] = -(m30 * m11 - m31 * m10) / det;
    s[3] = -m01 / det;
    s[4] = m00 / det;
    s[5] = -(m31 * m00 - m30 * m01) / det;
    return true;
}

// The plane of a 3-D layer from its layer-to-world matrix `m`: origin, axes,
// unit normal and the inverse squared axis lengths. False when an axis or the
// normal has no length.
bool LayerPlaneOf(const A_Matrix4& m, OccluderMap* o)
{
    for (int i = 0; i < 3; ++i) {
        o->plane_origin[i] = float(m.mat[3][i]);
        o->plane_x_axis[i] = float(m.mat[0][i]);
        o->plane_y_axis[i] = float(m.mat[1][i]);
    }
    const float* X = o->plane_x_axis;
    const float* Y = o->plane_y_axis;
    const float n[3] = {X[1] * Y[2] - X[2] * Y[1], X[2] * Y[0] - X[0] * Y[2], X[0] * Y[1] - X[1] * Y[0]};
    const float xx = X[0] * X[0] + X[1] * X[1] + X[2] * X[2];
    const float yy = Y[0] * Y[0] + Y[1] * Y[1] + Y[2] * Y[2];
    const float nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    if (!(xx > 0.0f) || !(yy > 0.0f) || !(nn > 0.0f)) return false;
    const float inv_n = 1.0f / std::sqrt(nn);
    for (int i = 0; i < 3; ++i) o->plane_normal[i] = n[i] * inv_n;
    o->inv_x_axis_length2 = 1.0f / xx;
    o->inv_y_axis_length2 = 1.0f / yy;
    return true;
}

// The occluder's placement: 3-D (a plane), collapsed (screen = layer) or flat
// (screen-to-layer map), and whether the channel is inverted. False when the
// layer cannot be placed.
bool PlaceOccluder(const A_Matrix4& m, AEGP_LayerFlags flags, int32_t channel, OccluderMap* o)
{
    o->planar = (flags & AEGP_LayerFlag_LAYER_IS_3D) ? 1 : 0;
    o->collapsed = (flags & AEGP_LayerFlag_COLLAPSE) ? 1 : 0;
    o->invert = (channel == OccluderAlphaInverted || channel == OccluderLuminanceInverted) ? 1 : 0;
    double* s = o->screen_to_layer;
    if (o->collapsed || o->planar) {
        s[0] = 1.0, s[1] = 0.0, s[2] = 0.0, s[3] = 0.0, s[4] = 1.0, s[5] = 0.0;
    }
    if (!o->collapsed && !o->planar && !ScreenToLayerOf(m, s)) return false;
    if (o->planar && !LayerPlaneOf(m, o)) return false;
    return true;
}

// A rendered layer frame: its pixels and the region of the layer they cover.
struct RenderedFrame {
    const uint8_t* bytes = nullptr;
    A_u_long row_bytes = 0;
    A_long width = 0;
    A_long height = 0;
    A_LRect region{};
};

// The first pixel of `world` at the frame's depth; null when the host gives none.
const void* BaseAddressOf(const AEGP_WorldSuite3* worlds, AEGP_WorldH world, int16_t bit_depth)
{
    const void* base = nullptr;
    A_Err err = 0;
    if (bit_depth == 32) {
        PF_PixelFloat* p = nullptr;
        err = worlds->AEGP_GetBaseAddr32(world, &p);
        base = p;
    } else if (bit_depth == 16) {
        PF_Pixel16* p = nullptr;
        err = worlds->AEGP_GetBaseAddr16(world, &p);
        base = p;
    } else {
        PF_Pixel8* p = nullptr;
        err = worlds->AEGP_GetBaseAddr8(world, &p);
        base = p;
    }
    return err != 0 ? nullptr : base;
}

// Renders `layer` at `comp_time` (straight matte, the frame's depth and
// downsampling) into `r`, which keeps the frame checked out, and describes
// its pixels in `frame`. False when any host step fails.
bool RenderLayerFrame(LayerRender* r, const AEGP_WorldSuite3* worlds, AEGP_LayerH layer, int16_t bit_depth,
                      const A_Time& comp_time, float downsample_x, float downsample_y, RenderedFrame* frame)
{
    if (r->options_suite->AEGP_NewFromLayer(AegpPluginId, layer, &r->options) != 0 || !r->options) return false;
    const AEGP_WorldType type =
        bit_depth == 32 ? AEGP_WorldType_32 : (bit_depth == 16 ? AEGP_WorldType_16 : AEGP_WorldType_8);
    if (r->options_suite->AEGP_SetTime(r->options, comp_time) != 0 ||
        r->options_suite->AEGP_SetWorldType(r->options, type) != 0 ||
        r->options_suite->AEGP_SetMatteMode(r->options, AEGP_MatteMode_STRAIGHT) != 0 ||
        r->options_suite->AEGP_SetDownsampleFactor(r->options, WholeFactor(downsample_x),
                                                   WholeFactor(downsample_y)) != 0) {
        return false;
    }
    if (r->render_suite->AEGP_RenderAndCheckoutLayerFrame(r->options, nullptr, nullptr, &r->receipt) != 0 ||
        !r->receipt)
        return false;
    AEGP_WorldH world = nullptr;
    if (r->render_suite->AEGP_GetReceiptWorld(r->receipt, &world) != 0 || !world) return false;
    if (r->render_suite->AEGP_GetRenderedRegion(r->receipt, &frame->region) != 0) return false;
    if (worlds->AEGP_GetSize(world, &frame->width, &frame->height) != 0 || frame->width <= 0 || frame->height <= 0)
        return false;
    if (worlds->AEGP_GetRowBytes(world, &frame->row_bytes) != 0) return false;
    frame->bytes = static_cast<const uint8_t*>(BaseAddressOf(worlds, world, bit_depth));
    return frame->bytes != nullptr;
}

// Fills `map` with the frame's coverage reduced by `reduction` (an unreduced
// 8-bit alpha is copied as it is).
void FillCoverage(const RenderedFrame& frame, int16_t bit_depth, int32_t reduction, bool luminance, uint8_t* map,
                  int32_t map_width, int32_t map_height)
{
    const uint8_t* bytes = frame.bytes;
    const A_u_long row_bytes = frame.row_bytes;
    const int32_t width = frame.width, height = frame.height;
    if (bit_depth == 32) {
        FillMap<PF_PixelFloat>(bytes, row_bytes, width, height, reduction, luminance, 1.0f, map, map_width,
                               map_height);
    } else if (bit_depth == 16) {
        FillMap<PF_Pixel16>(bytes, row_bytes, width, height, reduction, luminance, 1.0f / 32768.0f, map, map_width,
                            map_height);
    } else if (reduction == 1 && !luminance) {
        for (int32_t y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const PF_Pixel8*>(bytes + size_t(y) * row_bytes);
            for (int32_t x = 0; x < width; ++x) map[size_t(y) * size_t(width) + size_t(x)] = row[x].alpha;
        }
    } else {
        FillMap<PF_Pixel8>(bytes, row_bytes, width, height, reduction, luminance, 1.0f / 255.0f, map, map_width,
                           map_height);
    }
}

// The frame's coverage map of `map_width` × `map_height` bytes in a new,
// unlocked host handle; null when the host has no memory for it.
PF_Handle NewCoverageMap(const PF_HandleSuite2* handles, const RenderedFrame& frame, int32_t channel,
                         int16_t bit_depth, int32_t reduction, int32_t map_width, int32_t map_height)
{
    PF_Handle handle = handles->host_new_handle(uint64_t(map_width) * uint64_t(map_height));
    if (!handle) return nullptr;
    auto* map = static_cast<uint8_t*>(handles->host_lock_handle(handle));
    if (!map) {
        handles->host_dispose_handle(handle);
        return nullptr;
    }
    const bool luminance = channel == OccluderLuminance || channel == OccluderLuminanceInverted;
    FillCoverage(frame, bit_depth, reduction, luminance, map, map_width, map_height);
    handles->host_unlock_handle(handle);
    return handle;
}

// Where the map's bytes lie: a map byte per `reduction` pixels of the
// downsampled frame, from the rendered region's corner.
void SetMapPlacement(OccluderMap* o, PF_Handle handle, int32_t map_width, int32_t map_height, int32_t reduction,
                     const A_LRect& region, float downsample_x, float downsample_y)
{
    o->map = handle;
    o->width = map_width;
    o->height = map_height;
    o->scale_x = downsample_x / float(reduction);
    o->scale_y = downsample_y / float(reduction);
    o->origin_x = float(region.left) / float(reduction);
    o->origin_y = float(region.top) / float(reduction);
}

}  // namespace

// --- 1. Choice and rendering -------------------------------------------------------------

int32_t OccluderReduction(int32_t width, int32_t height)
{
    int32_t r = 1;
    while (width / r > kOccluderMapLargestSide || height / r > kOccluderMapLargestSide) r *= 2;
    return r;
}

void GatherOccluders(PF_InData* in_data, SuiteHolder& suites, FrameState* frame, int32_t mode, int32_t label,
                     int32_t channel, int16_t bit_depth, const A_Time& comp_time, float downsample_x,
                     float downsample_y)
{
    frame->occluder_count = 0;
    for (OccluderMap& map : frame->occluders) map.map = nullptr;
    if (AegpPluginId == 0 || !in_data || mode < OccludersLayer || mode > OccludersByName) return;

    // The effect's layer, its composition and the composition's item.
    const auto* pf = PFInterfaceSuite(suites);
    const AEGP_LayerSuite14* layers = LayerSuite(suites);
    const auto* comps = CompSuite(suites);
    AEGP_LayerH own = nullptr;
    if (pf->AEGP_GetEffectLayer(in_data->effect_ref, &own) != 0 || !own) return;
    AEGP_CompH comp = nullptr;
    if (layers->AEGP_GetLayerParentComp(own, &comp) != 0 || !comp) return;
    AEGP_ItemH comp_item = nullptr;
    if (comps->AEGP_GetItemFromComp(comp, &comp_item) != 0) comp_item = nullptr;

    // A layer the effect's own picture depends on is never rendered from here.
    auto renderable = [&](AEGP_LayerH layer) { return layer != own && !LayerUsesItem(suites, layer, comp_item, 0); };

    if (mode == OccludersLayer) {
        const AEGP_LayerIDVal id = LayerParamLayerId(in_data, suites, OccluderLayer, comp_time, true);
        AEGP_LayerH layer = nullptr;
        if (id == 0 || layers->AEGP_GetLayerFromLayerID(comp, id, &layer) != 0 || !layer) return;
        if (!renderable(layer)) return;
        if (RenderOccluderLayer(suites, &frame->occluders[0], layer, channel, bit_depth, comp_time, downsample_x,
                                downsample_y, 0)) {
            frame->occluder_count = 1;
        }
        return;
    }

    A_long count = 0;
    if (layers->AEGP_GetCompNumLayers(comp, &count) != 0) return;
    for (A_long i = 0; i < count && frame->occluder_count < kMaxOccluders; ++i) {
        AEGP_LayerH layer = nullptr;
        if (layers->AEGP_GetCompLayerByIndex(comp, i, &layer) != 0 || !layer) continue;
        if (!Qualifies(suites, layer, own, mode, label) || !renderable(layer)) continue;
        if (RenderOccluderLayer(suites, &frame->occluders[frame->occluder_count], layer, channel, bit_depth,
                                comp_time, downsample_x, downsample_y, 1)) {
            ++frame->occluder_count;
        }
    }
}

bool RenderOccluderLayer(SuiteHolder& suites, OccluderMap* out, AEGP_LayerH layer, int32_t channel, int16_t bit_depth,
                         const A_Time& comp_time, float downsample_x, float downsample_y, int32_t require_video)
{
    out->map = nullptr;
    const AEGP_LayerSuite14* layers = LayerSuite(suites);

    // 1-2. Switched on and inside its span.
    AEGP_LayerFlags flags = 0;
    if (layers->AEGP_GetLayerFlags(layer, &flags) != 0) return false;
    if (!LiveAt(layers, layer, flags, require_video, comp_time)) return false;

    // 3-6. Placement.
    A_Matrix4 m{};
    if (layers->AEGP_GetLayerToWorldXform(layer, &comp_time, &m) != 0) return false;
    OccluderMap o{};
    if (!PlaceOccluder(m, flags, channel, &o)) return false;

    // 7. The layer's frame at the frame time: straight matte, the frame's depth and downsampling.
    LayerRender r{AcquireSuite<AEGP_LayerRenderOptionsSuite2>(suites, kAEGPLayerRenderOptionsSuite,
                                                                kAEGPLayerRenderOptionsSuiteVersion2),
                  AcquireSuite<AEGP_RenderSuite8>(suites, kAEGPRenderSuite, kAEGPRenderSuiteVersion8)};
    const auto* worlds = AcquireSuite<AEGP_WorldSuite3>(suites, kAEGPWorldSuite, kAEGPWorldSuiteVersion3);
    const auto* handles = HandleSuite(suites);
    RenderedFrame frame{};
    if (!RenderLayerFrame(&r, worlds, layer, bit_depth, comp_time, downsample_x, downsample_y, &frame)) return false;

    // 8-9. The coverage map, reduced to at most 2048 on a side.
    const int32_t reduction = OccluderReduction(frame.width, frame.height);
    const int32_t map_width = (frame.width + reduction - 1) / reduction;
    const int32_t map_height = (frame.height + reduction - 1) / reduction;
    PF_Handle handle = NewCoverageMap(handles, frame, channel, bit_depth, reduction, map_width, map_height);
    if (!handle) return false;

    // 10. Stored with its placement.
    SetMapPlacement(&o, handle, map_width, map_height, reduction, frame.region, downsample_x, downsample_y);
    *out = o;
    return true;
}

// --- 2. Visibility ------------------------------------------------------------------------

namespace {

// The map's coverage at layer point (lx, ly), bilinear between byte centres; 0 outside.
float MapCoverage(const OccluderMap& o, const uint8_t* bytes, double lx, double ly)
{
    const float u = float(lx) * o.scale_x - o.origin_x;
    const float w = float(ly) * o.scale_y - o.origin_y;
    if (!(u >= 0.0f) || !(w >= 0.0f) || u >= float(o.width) || w >= float(o.height)) return 0.0f;
    const float fx = u - 0.5f, fy = w - 0.5f;
    const float x0f = std::floor(fx), y0f = std::floor(fy);
    const float tx = fx - x0f, ty = fy - y0f;
    auto at = [&](int32_t x, int32_t y) {
        x = std::clamp(x, 0, o.width - 1);
        y = std::clamp(y, 0, o.height - 1);
        return float(bytes[size_t(y) * size_t(o.width) + size_t(x)]) * (1.0f / 255.0f);
    };
    const int32_t x0 = int32_t(x0f), y0 = int32_t(y0f);
    const float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * tx;
    const float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * tx;
    return top + (bottom - top) * ty;
}

}  // namespace

float OccluderVisibility(const FrameState& frame, const float half_acceleration[3], const uint8_t* const* maps,
                         const CameraRecord* camera, float centre_x, float centre_y, const float start[3],
                         const float velocity[3], float t)
{
    if (!maps || frame.occluder_count <= 0) return 1.0f;
    float p[3];
    for (int i = 0; i < 3; ++i) p[i] = start[i] + velocity[i] * t + half_acceleration[i] * t * t;
    const bool has_camera = camera && camera->valid;
    const float eye[3] = {has_camera ? camera->position[0] : centre_x, has_camera ? camera->position[1] : centre_y,
                          has_camera ? camera->position[2] : -800.0f};

    float result = 1.0f;
    bool screen_done = false;
    double sx = 0.0, sy = 0.0;
    const int32_t count = std::min(frame.occluder_count, kMaxOccluders);
    for (int32_t i = 0; i < count; ++i) {
        const OccluderMap& o = frame.occluders[i];
        const uint8_t* bytes = maps[i];
        if (!bytes || !o.map || o.width <= 0 || o.height <= 0) continue;
        double lx = 0.0, ly = 0.0;
        bool placed = false;
        if (o.planar) {
            const float* N = o.plane_normal;
            const float d[3] = {p[0] - eye[0], p[1] - eye[1], p[2] - eye[2]};
            const float m = N[0] * d[0] + N[1] * d[1] + N[2] * d[2];
            if (std::fabs(m) < 1e-12f) continue;
            const float e[3] = {o.plane_origin[0] - eye[0], o.plane_origin[1] - eye[1], o.plane_origin[2] - eye[2]};
            const float s = (N[0] * e[0] + N[1] * e[1] + N[2] * e[2]) / m;
            if (!(s > 0.0f && s < 1.0f)) continue;  // the plane is not between the eye and the particle
            if (!o.collapsed) {
                const float h[3] = {eye[0] + s * d[0] - o.plane_origin[0], eye[1] + s * d[1] - o.plane_origin[1],
                                    eye[2] + s * d[2] - o.plane_origin[2]};
                const float* X = o.plane_x_axis;
                const float* Y = o.plane_y_axis;
                lx = double((h[0] * X[0] + h[1] * X[1] + h[2] * X[2]) * o.inv_x_axis_length2);
                ly = double((h[0] * Y[0] + h[1] * Y[1] + h[2] * Y[2]) * o.inv_y_axis_length2);
                placed = true;
            }
        }
        if (!placed) {
            if (!screen_done) {
                // The particle's screen point, once per call. A particle behind the
                // eye is not seen through the occluders at all: nothing hides it.
                if (has_camera) {
                    const double* v = camera->view;
                    double x = p[0] * v[0] + p[1] * v[4] + p[2] * v[8] + v[12];
                    double y = p[0] * v[1] + p[1] * v[5] + p[2] * v[9] + v[13];
                    double z = p[0] * v[2] + p[1] * v[6] + p[2] * v[10] + v[14];
                    const double w = p[0] * v[3] + p[1] * v[7] + p[2] * v[11] + v[15];
                    if (w != 0.0) x /= w, y /= w, z /= w;
                    if (z <= 0.0) return 1.0f;
                    sx = camera->zoom / z * x + 0.5 * camera->plane_width;
                    sy = camera->zoom / z * y + 0.5 * camera->plane_height;
                } else {
                    if (double(p[2]) + 800.0 <= 1.0) return 1.0f;
                    const double k = 800.0 / (double(p[2]) + 800.0);
                    sx = (double(p[0]) - centre_x) * k + centre_x;
                    sy = (double(p[1]) - centre_y) * k + centre_y;
                }
                screen_done = true;
            }
            const double* s = o.screen_to_layer;
            lx = s[0] * sx + s[1] * sy + s[2];
            ly = s[3] * sx + s[4] * sy + s[5];
        }
        float c = std::max(0.0f, MapCoverage(o, bytes, lx, ly));
        if (o.invert) c = 1.0f - c;
        result *= 1.0f - c;
        if (!(result > 0.0f)) return 0.0f;
    }
    return result;
}
