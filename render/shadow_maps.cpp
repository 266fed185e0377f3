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

// Stable counting sort of the items by their key (spare), nearest the light
// first. Keys outside [kmin, kmax] (or not numbers) land in the end buckets.
void SortByKey(const DrawItem* items, int32_t count, float kmin, float kmax, int32_t* order, int32_t* histogram)
{
    const float scale = kmax > kmin ? float(kBuckets) / (kmax - kmin) : float(kBuckets);
    auto bucket = [&](float key) {
        const float b = (key - kmin) * scale;
        if (!(b > 0.0f)) return 0;
        if (!(b < float(kBuckets - 1))) return kBuckets - 1;
        return int(b);
    };
    std::memset(histogram, 0, sizeof(int32_t) * DrawListHistogramSize);
    for (int32_t i = 0; i < count; ++i) ++histogram[bucket(items[i].spare) + 1];
    for (int b = 1; b < DrawListHistogramSize; ++b) histogram[b] += histogram[b - 1];
    for (int32_t i = 0; i < count; ++i) order[histogram[bucket(items[i].spare)]++] = i;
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

void BuildShadowMaps(const ShadowInputs& in, DrawItem* items, int32_t count, int32_t* order, int32_t* histogram,
                     float* opacity_map, float* factors)
{
    const int columns = std::clamp(int(in.shadow_light_count), 0, ShadowLightsMax);
    const int lights = std::clamp(int(in.light_count), 0, ShadingLightsMax);
    if (count <= 0 || columns == 0 || in.lights == nullptr || items == nullptr || order == nullptr ||
        histogram == nullptr || opacity_map == nullptr || factors == nullptr)
        return;
    const float strength = in.shadow_strength;

    for (int li = 0; li < lights; ++li) {
        const ShadingLight& light = in.lights[li];
        const int column = light.shadow_index;
        if (column < 0 || column >= columns) continue;
        auto factor = [&](int32_t i) -> float& { return factors[int64_t(i) * columns + column]; };
        auto unshadowed = [&] {
            for (int32_t i = 0; i < count; ++i) factor(i) = 1.0f;
        };

        const bool point = light.type == ShadingLight_Point;
        const bool parallel = light.type == ShadingLight_Parallel;
        if (!point && !parallel && light.type != ShadingLight_Spot) {
            unshadowed();
            continue;
        }

        // 1. Light frame: z along the light, a1 and a2 across it.
        float z[3] = {light.direction[0], light.direction[1], light.direction[2]};
        float a1[3] = {0, 0, 0}, a2[3] = {0, 0, 0};
        if (!point) {
            const float h[3] = {std::fabs(z[2]) < 0.9f ? 0.0f : 1.0f, 0.0f, std::fabs(z[2]) < 0.9f ? 1.0f : 0.0f};
            Cross3(h, z, a1);
            const float len = std::sqrt(Dot3(a1, a1));
            if (!(len > 1e-6f)) {
                unshadowed();
                continue;
            }
            for (float& c : a1) c /= len;
            Cross3(z, a1, a2);
        }

        // 2. Keys along the light and their range.
        float kmin = 0.0f, kmax = 0.0f, e1 = 0.0f, e2 = 0.0f;
        bool any = false;
        for (int32_t i = 0; i < count; ++i) {
            float p[3];
            RelativePosition(in, items[i], light, p);
            const float key = point ? std::sqrt(Dot3(p, p)) : Dot3(p, z);
            items[i].spare = key;
            if (parallel) {
                // An item that is not a finite point must not stretch the map
                // for all the others.
                const float d1 = std::fabs(Dot3(p, a1)), d2 = std::fabs(Dot3(p, a2));
                if (std::isfinite(d1) && std::isfinite(d2)) {
                    e1 = std::max(e1, d1);
                    e2 = std::max(e2, d2);
                }
            }
            const bool qualifies = parallel ? std::isfinite(key) : (key > 0.0f && std::isfinite(key));
            if (!qualifies) continue;
            if (!any) {
                kmin = kmax = key;
                any = true;
            } else {
                kmin = std::min(kmin, key);
                kmax = std::max(kmax, key);
            }
        }
        if (!any) {
            unshadowed();
            continue;
        }

        // 3. Texels per world unit across the light.
        float sx = 0.0f, sy = 0.0f;
        if (light.type == ShadingLight_Spot) {
            sx = sy = light.shadow_tan > 0.0f ? 128.0f / light.shadow_tan : 0.0f;
        } else if (parallel) {
            sx = 128.0f / (1.08f * std::max(0.001f, e1));
            sy = 128.0f / (1.08f * std::max(0.001f, e2));
        }

        // 4. Nearest the light first.
        SortByKey(items, count, kmin, kmax, order, histogram);

        // 5-8. Read the map, then splat.
        std::memset(opacity_map, 0, sizeof(float) * kSide * kSide);
        for (int32_t n = 0; n < count; ++n) {
            const int32_t i = order[n];
            const DrawItem& item = items[i];
            float p[3];
            RelativePosition(in, item, light, p);
            const float reach = light.shadow_spread + item.size;
            float X, Y, rx, ry;
            if (light.type == ShadingLight_Spot) {
                const float k = Dot3(p, z);
                if (!(k > 0.0f)) {
                    factor(i) = 1.0f;
                    continue;
                }
                X = Dot3(p, a1) / k * sx + 128.0f;
                Y = Dot3(p, a2) / k * sy + 128.0f;
                rx = ry = reach / k * sx;
            } else if (parallel) {
                X = Dot3(p, a1) * sx + 128.0f;
                Y = Dot3(p, a2) * sy + 128.0f;
                rx = reach * sx;
                ry = reach * sy;
            } else {
                const float r = std::sqrt(Dot3(p, p));
                if (!(r > 0.0f)) {
                    factor(i) = 1.0f;
                    continue;
                }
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
                X = (u * 0.5f + 0.5f) * 256.0f;
                Y = (v * 0.5f + 0.5f) * 256.0f;
                rx = ry = 128.0f * reach / (r * s * std::sqrt(s));
            }

            // Outside the map (truncated toward zero), or not a number.
            if (!(X > -1.0f && X < float(kSide)) || !(Y > -1.0f && Y < float(kSide))) {
                factor(i) = 1.0f;
                continue;
            }

            const float o = LookupOpacity(opacity_map, X - 0.5f, Y - 0.5f);
            factor(i) = 1.0f - (1.0f - std::exp(-o)) * strength;

            float w = item.opacity;
            if (item.shutter_start > 0.0f || item.shutter_end < 1.0f) w *= item.shutter_end - item.shutter_start;
            Splat(opacity_map, X, Y, rx, ry, w);
        }
    }
}
