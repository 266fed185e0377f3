// Self-shadow maps.
#include "render/shadow_maps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "scene/frame_state.h"
#include "sim/particle_identity.h"
#include "sim/vec3.h"

namespace {

constexpr int kSide = ShadowMapSide;
constexpr int kBuckets = 65536;
constexpr float kMaxSplatRadius = 12.0f;

// The item's position at its reference age, relative to the light.
void RelativePosition(const ShadowInputs& in, const DrawItem& item, const ShadingLight& light, float p[3])
{
    DrawItemPositionAt(item, in.half_acceleration[ParticleEmitter(item.particle_id)], item.age_seconds, p);
    for (int k = 0; k < 3; ++k) p[k] -= light.position[k];
}

// Opacity of the map, bilinear at (x, y) in texel-centre coordinates, each
// clamped to the map first.
float LookupOpacity(const float* map, float x, float y)
{
    x = std::clamp(x, 0.0f, float(kSide - 1));
    y = std::clamp(y, 0.0f, float(kSide - 1));
    const int i0 = int(x), j0 = int(y);
    const int i1 = std::min(i0 + 1, kSide - 1), j1 = std::min(j0 + 1, kSide - 1);
    const float fx = x - float(i0), fy = y - float(j0);
    const float top = map[j0 * kSide + i0] * (1.0f - fx) + map[j0 * kSide + i1] * fx;
    const float bottom = map[j1 * kSide + i0] * (1.0f - fx) + map[j1 * kSide + i1] * fx;
    return top * (1.0f - fy) + bottom * fy;
}

// Adds an elliptic splat of weight w with radii rx, ry (texels) at (x, y).
void Splat(float* map, float x, float y, float rx, float ry, float w)
{
    if (!(w > 0.0f) || !(rx >= 0.0f) || !(ry >= 0.0f)) return;
    // A splat thinner than a texel keeps its total weight on half a texel.
    if (rx < 0.5f) {
        w *= 2.0f * rx;
        rx = 0.5f;
    }
    if (ry < 0.5f) {
        w *= 2.0f * ry;
        ry = 0.5f;
    }
    rx = std::min(rx, kMaxSplatRadius);
    ry = std::min(ry, kMaxSplatRadius);
    const int cx = int(x), cy = int(y);
    const int ex = int(rx + 0.5f), ey = int(ry + 0.5f);
    const int x0 = std::max(0, cx - ex), x1 = std::min(kSide - 1, cx + ex);
    const int y0 = std::max(0, cy - ey), y1 = std::min(kSide - 1, cy + ey);
    const float irx = 1.0f / rx, iry = 1.0f / ry;
    for (int ty = y0; ty <= y1; ++ty) {
        const float qy = (float(ty) + 0.5f - y) * iry;
        const float qy2 = qy * qy;
        float* row = map + ty * kSide;
        for (int tx = x0; tx <= x1; ++tx) {
            const float qx = (float(tx) + 0.5f - x) * irx;
            const float q = qx * qx + qy2;
            if (q < 1.0f) row[tx] += w * (1.0f - q);
        }
    }
}

// Stable counting sort of the items by their keys (key(i) of item i),
// nearest the light first. Keys outside [kmin, kmax] (or not numbers) land in
// the end buckets.
template <typename Key>
void SortByKey(Key key, int32_t count, float kmin, float kmax, int32_t* order, int32_t* histogram)
{
    const float scale = kmax > kmin ? float(kBuckets) / (kmax - kmin) : float(kBuckets);
    auto bucket = [&](float key) {
        const float b = (key - kmin) * scale;
        if (!(b > 0.0f)) return 0;
        if (!(b < float(kBuckets - 1))) return kBuckets - 1;
        return int(b);
    };
    std::memset(histogram, 0, sizeof(int32_t) * DrawListHistogramSize);
    for (int32_t i = 0; i < count; ++i) ++histogram[bucket(key(i)) + 1];
    for (int b = 1; b < DrawListHistogramSize; ++b) histogram[b] += histogram[b - 1];
    for (int32_t i = 0; i < count; ++i) order[histogram[bucket(key(i))]++] = i;
}

// --- Phases of one light's shadows ------------------------------------------------

// The map's centre and side in texels, as the projections below write them.
constexpr float kMapCentre = 0.5f * float(kSide);
constexpr float kMapSide = float(kSide);
static_assert(kMapCentre == 128.0f && kMapSide == 256.0f);

// The light's frame: z along the light, a1 and a2 across it (left 0 for a
// point light, whose map is octahedral).
struct LightFrame {
    float z[3];
    float a1[3];
    float a2[3];
};

// False when no frame can be built across the light's direction.
bool LightFrameOf(const ShadingLight& light, bool point, LightFrame* f)
{
    *f = LightFrame{{light.direction[0], light.direction[1], light.direction[2]}, {0, 0, 0}, {0, 0, 0}};
    if (point) return true;
    const float* z = f->z;
    const float h[3] = {std::fabs(z[2]) < 0.9f ? 0.0f : 1.0f, 0.0f, std::fabs(z[2]) < 0.9f ? 1.0f : 0.0f};
    Cross3(h, z, f->a1);
    const float len = std::sqrt(Dot3(f->a1, f->a1));
    if (!(len > 1e-6f)) return false;
    for (float& c : f->a1) c /= len;
    Cross3(z, f->a1, f->a2);
    return true;
}

// The items' keys along the light (each kept in key(i) until the item's
// factor replaces it), their range over the items that can cast, and a
// parallel light's extents across it.
struct KeyRange {
    float kmin, kmax;
    float e1, e2;   // parallel: the largest finite distances along a1 and a2
};

// False when no item can cast a shadow.
template <typename Key>
bool KeyRangeOf(const ShadowInputs& in, const DrawItem* items, int32_t count, const ShadingLight& light,
                const LightFrame& f, bool point, bool parallel, Key key_of, KeyRange* out)
{
    KeyRange r{0.0f, 0.0f, 0.0f, 0.0f};
    bool any = false;
    for (int32_t i = 0; i < count; ++i) {
        float p[3];
        RelativePosition(in, items[i], light, p);
        const float key = point ? std::sqrt(Dot3(p, p)) : Dot3(p, f.z);
        key_of(i) = key;
        if (parallel) {
            // An item that is not a finite point must not stretch the map
            // for all the others.
            const float d1 = std::fabs(Dot3(p, f.a1)), d2 = std::fabs(Dot3(p, f.a2));
            if (std::isfinite(d1) && std::isfinite(d2)) {
                r.e1 = std::max(r.e1, d1);
                r.e2 = std::max(r.e2, d2);
            }
        }
        const bool qualifies = parallel ? std::isfinite(key) : (key > 0.0f && std::isfinite(key));
        if (!qualifies) continue;
        if (!any) {
            r.kmin = r.kmax = key;
            any = true;
        } else {
            r.kmin = std::min(r.kmin, key);
            r.kmax = std::max(r.kmax, key);
        }
    }
    *out = r;
    return any;
}

// Texels per world unit across the light: a spot's cone fills the map, a
// parallel light's map holds every item with a margin; a point light's map
// is angular.
void TexelScale(const ShadingLight& light, bool parallel, const KeyRange& r, float* sx, float* sy)
{
    *sx = *sy = 0.0f;
    if (light.type == ShadingLight_Spot) {
        *sx = *sy = light.shadow_tan > 0.0f ? kMapCentre / light.shadow_tan : 0.0f;
    } else if (parallel) {
        *sx = kMapCentre / (1.08f * std::max(0.001f, r.e1));
        *sy = kMapCentre / (1.08f * std::max(0.001f, r.e2));
    }
}

// Where a point p (relative to the light) falls on the map, and the radii of
// a splat reaching `reach` around it. False when it is behind a spot or at a
// point light.
bool MapPoint(const ShadingLight& light, bool parallel, const LightFrame& f, float sx, float sy, const float p[3],
              float reach, float* X, float* Y, float* rx, float* ry)
{
    if (light.type == ShadingLight_Spot) {
        const float k = Dot3(p, f.z);
        if (!(k > 0.0f)) return false;
        *X = Dot3(p, f.a1) / k * sx + kMapCentre;
        *Y = Dot3(p, f.a2) / k * sy + kMapCentre;
        *rx = *ry = reach / k * sx;
        return true;
    }
    if (parallel) {
        *X = Dot3(p, f.a1) * sx + kMapCentre;
        *Y = Dot3(p, f.a2) * sy + kMapCentre;
        *rx = reach * sx;
        *ry = reach * sy;
        return true;
    }
    const float r = std::sqrt(Dot3(p, p));
    if (!(r > 0.0f)) return false;
    // Octahedral map: the lower half folded over the upper.
    const float nx = p[0] / r, ny = p[1] / r, nz = p[2] / r;
    const float s = std::fabs(nx) + std::fabs(ny) + std::fabs(nz);
    float u = nx / s, v = ny / s;
    if (nz < 0.0f) {
        const float fu = (u >= 0.0f ? 1.0f : -1.0f) * (1.0f - std::fabs(v));
        const float fv = (v >= 0.0f ? 1.0f : -1.0f) * (1.0f - std::fabs(u));
        u = fu;
        v = fv;
    }
    *X = (u * 0.5f + 0.5f) * kMapSide;
    *Y = (v * 0.5f + 0.5f) * kMapSide;
    *rx = *ry = kMapCentre * reach / (r * s * std::sqrt(s));
    return true;
}

// One light's column of factors: the items nearest the light first, each
// reading the map before it splats into it.
void ShadowOneLight(const ShadowInputs& in, const ShadingLight& light, int column, int columns, const DrawItem* items,
                    int32_t count, int32_t* order, int32_t* histogram, float* opacity_map, float* factors)
{
    auto factor = [&](int32_t i) -> float& { return factors[int64_t(i) * columns + column]; };
    auto unshadowed = [&] {
        for (int32_t i = 0; i < count; ++i) factor(i) = 1.0f;
    };
    const bool point = light.type == ShadingLight_Point;
    const bool parallel = light.type == ShadingLight_Parallel;
    LightFrame f;
    KeyRange range;
    if ((!point && !parallel && light.type != ShadingLight_Spot) || !LightFrameOf(light, point, &f) ||
        !KeyRangeOf(in, items, count, light, f, point, parallel, factor, &range)) {
        unshadowed();
        return;
    }
    float sx, sy;
    TexelScale(light, parallel, range, &sx, &sy);
    // The keys sit in the factors' column: each is read only by the sort,
    // before the item's factor is written over it.
    SortByKey(factor, count, range.kmin, range.kmax, order, histogram);

    std::memset(opacity_map, 0, sizeof(float) * kSide * kSide);
    for (int32_t n = 0; n < count; ++n) {
        const int32_t i = order[n];
        const DrawItem& item = items[i];
        float p[3];
        RelativePosition(in, item, light, p);
        float X, Y, rx, ry;
        // Behind the light, outside the map (truncated toward zero), or not a number.
        if (!MapPoint(light, parallel, f, sx, sy, p, light.shadow_spread + item.size, &X, &Y, &rx, &ry) ||
            !(X > -1.0f && X < float(kSide)) || !(Y > -1.0f && Y < float(kSide))) {
            factor(i) = 1.0f;
            continue;
        }
        const float o = LookupOpacity(opacity_map, X - 0.5f, Y - 0.5f);
        factor(i) = 1.0f - (1.0f - std::exp(-o)) * in.shadow_strength;

        float w = item.opacity;
        if (item.shutter_start > 0.0f || item.shutter_end < 1.0f) w *= item.shutter_end - item.shutter_start;
        Splat(opacity_map, X, Y, rx, ry, w);
    }
}

}  // namespace

ShadowInputs ShadowInputsOf(const FrameState& frame)
{
    ShadowInputs in{};
    in.lights = frame.lights;
    in.light_count = std::clamp(frame.light_count, 0, ShadingLightsMax);
    in.shadow_light_count = std::clamp(frame.shadow_light_count, 0, ShadowLightsMax);
    in.shadow_strength = frame.shadow_strength;
    for (int e = 0; e < 4; ++e)
        for (int k = 0; k < 3; ++k) in.half_acceleration[e][k] = frame.emitters[e].half_acceleration[k];
    return in;
}

void BuildShadowMaps(const ShadowInputs& in, const DrawItem* items, int32_t count, int32_t* order, int32_t* histogram,
                     float* opacity_map, float* factors)
{
    const int columns = std::clamp(int(in.shadow_light_count), 0, ShadowLightsMax);
    const int lights = std::clamp(int(in.light_count), 0, ShadingLightsMax);
    if (count <= 0 || columns == 0 || in.lights == nullptr || items == nullptr || order == nullptr ||
        histogram == nullptr || opacity_map == nullptr || factors == nullptr)
        return;
    for (int li = 0; li < lights; ++li) {
        const ShadingLight& light = in.lights[li];
        const int column = light.shadow_index;
        if (column < 0 || column >= columns) continue;
        ShadowOneLight(in, light, column, columns, items, count, order, histogram, opacity_map, factors);
    }
}
