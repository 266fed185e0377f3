// Textured sprite rasteriser.
#include "render/sprite_raster.h"

#include <algorithm>
#include <cmath>

#include "render/pixel_traits.h"
#include "render/raster.h"
#include "render/texture_sampling.h"

bool SpriteFalloffSetup(int mode, float S, float B, float softness, float k, SpriteFalloff* out)
{
    *out = SpriteFalloff{};
    if (mode == 0 || !(S > 0.0f)) return false;
    const EdgeCoefficients e = SpriteShapeCoefficients(S * k, B * k, softness);
    out->c2 = e.c2;
    out->c3 = e.c3;
    if (mode == 2) {
        if (!(softness > 0.0f)) return false;
        out->square = 1;
        out->edge_scale = 1.0f / softness;
        return true;
    }
    // Round edge: the half-pixel margin keeps a one-pixel soft rim on small
    // sprites.
    const float half = k > 0.0f ? 0.5f / (S * k) : 0.5f / S;
    const float outer = B / S + 1.0f + half;
    const float inner = std::max(0.0f, 1.0f - softness - B / S - half);
    out->outer_sq = outer * outer;
    out->inner_sq = inner * inner;
    out->inverse_band = 1.0f / (out->outer_sq - out->inner_sq);
    out->square = 0;
    out->edge_scale = 0.0f;
    return true;
}

SpriteShutterSpan SpriteShutterSamples(const SpriteShutterEnd& open, const SpriteShutterEnd& close,
                                       float downsample_x, float downsample_y, bool no_rotation, float max_spin,
                                       float shutter_seconds)
{
    constexpr int kMax = SpriteQuadsMax;
    SpriteShutterSpan span{};
    if (!open.visible && !close.visible) return span;
    span.drawn = true;
    if (!open.visible || !close.visible) {
        const SpriteShutterEnd& seen = open.visible ? open : close;
        span.samples = kMax;
        span.radius = seen.radius;
        span.blur = seen.blur;
        return span;
    }
    const float dx = (close.x - open.x) * downsample_x, dy = (close.y - open.y) * downsample_y;
    float travel = std::sqrt(dx * dx + dy * dy) + std::fabs(close.radius - open.radius) * downsample_x;
    if (!no_rotation)
        travel += std::max(open.radius, close.radius) * downsample_x * std::fabs(max_spin) * shutter_seconds;
    span.samples = !(travel <= float(kMax)) ? kMax : std::max(1, int(std::ceil(travel)));
    span.radius = (open.radius + close.radius) * 0.5f;
    span.blur = (open.blur + close.blur) * 0.5f;
    return span;
}

namespace {

// A quad ready to rasterise.
struct PreparedQuad {
    float inv[9];         // pixel (x, y, 1) -> (u w, v w, w), row-major
    float corner_x[4], corner_y[4];
    float min_x, min_y, max_x, max_y;
    int px0, px1, py0, py1;  // pixel range
    const PF_PixelFloat* texels;
    bool kept;
};

// Sets up one quad: its forward projective map from (u, v, 1) to
// (x h, y h, h), its corners in output pixels and the inverse map. False
// drops the quad.
bool PrepareQuad(const SpriteQuad& q, float half_u, float half_v, float dsx, float dsy, float ox, float oy,
                 PreparedQuad* out)
{
    const float c[3] = {q.view_x, q.view_y, q.view_z};
    float p0[3], pu[3], pv[3];
    for (int k = 0; k < 3; ++k) {
        pu[k] = 2.0f * half_u * q.axis_u[k];
        pv[k] = 2.0f * half_v * q.axis_v[k];
        p0[k] = c[k] - half_u * q.axis_u[k] - half_v * q.axis_v[k];
    }
    // Output pixel x = (zoom P.x / P.z + centre_x) dsx - ox: homogeneous in P.
    const float ax = dsx * q.zoom, kx = dsx * q.centre_x - ox;
    const float ay = dsy * q.zoom, ky = dsy * q.centre_y - oy;
    const float m[9] = {ax * pu[0] + kx * pu[2], ax * pv[0] + kx * pv[2], ax * p0[0] + kx * p0[2],
                        ay * pu[1] + ky * pu[2], ay * pv[1] + ky * pv[2], ay * p0[1] + ky * p0[2],
                        pu[2],                   pv[2],                   p0[2]};

    static const float corner_u[4] = {0.0f, 1.0f, 1.0f, 0.0f};
    static const float corner_v[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    for (int k = 0; k < 4; ++k) {
        const float u = corner_u[k], v = corner_v[k];
        const float h = m[6] * u + m[7] * v + m[8];
        if (!(h > 0.001f)) return false;  // a corner behind the camera plane drops the whole quad
        out->corner_x[k] = (m[0] * u + m[1] * v + m[2]) / h;
        out->corner_y[k] = (m[3] * u + m[4] * v + m[5]) / h;
    }
    float area2 = 0.0f;
    for (int k = 0; k < 4; ++k) {
        const int n = (k + 1) & 3;
        area2 += out->corner_x[n] * out->corner_y[k] - out->corner_x[k] * out->corner_y[n];
    }
    area2 = std::fabs(area2);
    out->min_x = std::min({out->corner_x[0], out->corner_x[1], out->corner_x[2], out->corner_x[3]});
    out->max_x = std::max({out->corner_x[0], out->corner_x[1], out->corner_x[2], out->corner_x[3]});
    out->min_y = std::min({out->corner_y[0], out->corner_y[1], out->corner_y[2], out->corner_y[3]});
    out->max_y = std::max({out->corner_y[0], out->corner_y[1], out->corner_y[2], out->corner_y[3]});
    // Edge-on, or a box that is not ordered (not a number).
    if (!(area2 >= 0.04f) || !(out->min_x <= out->max_x) || !(out->min_y <= out->max_y)) return false;

    // Inverse map: the adjugate, negated when the determinant is negative so
    // that w > 0 in front.
    float a[9] = {m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
                  m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
                  m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
    const float det = m[0] * a[0] + m[1] * a[3] + m[2] * a[6];
    if (det == 0.0f || !std::isfinite(det)) return false;
    if (det < 0.0f)
        for (float& e : a) e = -e;
    std::copy(a, a + 9, out->inv);
    out->texels = q.texels;
    out->kept = true;
    return true;
}

float FalloffAt(const SpriteFalloff& f, float u, float v)
{
    const float p = 2.0f * u - 1.0f, q = 2.0f * v - 1.0f;
    if (f.square) {
        const float a = std::clamp((1.0f - std::fabs(p)) * f.edge_scale, 0.0f, 1.0f);
        const float b = std::clamp((1.0f - std::fabs(q)) * f.edge_scale, 0.0f, 1.0f);
        return a * a * (f.c2 + f.c3 * a) * b * b * (f.c2 + f.c3 * b);
    }
    const float d2 = p * p + q * q;
    if (d2 >= f.outer_sq) return 0.0f;
    if (d2 <= f.inner_sq) return 1.0f;
    const float t = (f.outer_sq - d2) * f.inverse_band;
    return t * t * (f.c2 + f.c3 * t);
}

// --- Phases of a textured sprite ---------------------------------------------------

// The prepared quads of one sprite, the spacing of consecutive ones, the
// quad nearest the middle (whose blur and area choose the filter) and the
// union of their boxes.
struct QuadSet {
    PreparedQuad quads[SpriteQuadsMax];
    int n;
    float spacing;
    int reference;
    float reference_blur, reference_area;
    float box_x0, box_y0, box_x1, box_y1;
};

// False when no quad is kept.
bool PrepareQuadSet(const SpriteQuad* quads, int n, float half_u, float half_v, float downsample_x,
                    float downsample_y, int origin_x, int origin_y, QuadSet* set)
{
    set->n = n;
    set->spacing = 0.0f;
    set->reference = -1;
    set->reference_blur = 0.0f, set->reference_area = 0.0f;
    set->box_x0 = 0.0f, set->box_y0 = 0.0f, set->box_x1 = 0.0f, set->box_y1 = 0.0f;
    bool any = false;
    const float ox = float(origin_x), oy = float(origin_y);
    PreparedQuad* prepared = set->quads;
    for (int i = 0; i < n; ++i) {
        PreparedQuad& pq = prepared[i];
        pq.kept = false;
        if (quads[i].texels == nullptr) continue;
        if (!PrepareQuad(quads[i], half_u, half_v, downsample_x, downsample_y, ox, oy, &pq)) continue;
        if (i > 0 && prepared[i - 1].kept) {
            const PreparedQuad& prev = prepared[i - 1];
            for (int k = 0; k < 4; ++k) {
                const float dx = pq.corner_x[k] - prev.corner_x[k], dy = pq.corner_y[k] - prev.corner_y[k];
                set->spacing = std::max(set->spacing, std::sqrt(dx * dx + dy * dy));
            }
        }
        const int mid = n >> 1;
        if (set->reference < 0 || std::abs(i - mid) < std::abs(set->reference - mid)) {
            set->reference = i;
            set->reference_blur = quads[i].blur_px;
            float area2 = 0.0f;
            for (int k = 0; k < 4; ++k) {
                const int m = (k + 1) & 3;
                area2 += pq.corner_x[m] * pq.corner_y[k] - pq.corner_x[k] * pq.corner_y[m];
            }
            set->reference_area = std::fabs(area2) * 0.5f;
        }
        if (!any) {
            set->box_x0 = pq.min_x, set->box_y0 = pq.min_y, set->box_x1 = pq.max_x, set->box_y1 = pq.max_y;
            any = true;
        } else {
            set->box_x0 = std::min(set->box_x0, pq.min_x), set->box_y0 = std::min(set->box_y0, pq.min_y);
            set->box_x1 = std::max(set->box_x1, pq.max_x), set->box_y1 = std::max(set->box_y1, pq.max_y);
        }
    }
    return any;
}

// Far below the last level the whole sprite fades under the weight that is
// ever written.
bool FadesAway(const MipTable& table, const SpriteFilter& filter, const SpriteQuad& reference, int levels,
               float opacity)
{
    if (!(filter.mip && filter.scale1 > 1)) return false;
    const int last = levels - 1;
    const float alpha = table.offsets[last] >= 0 ? reference.texels[table.offsets[last]].alpha : 0.0f;
    const float s1 = float(filter.scale1);
    return alpha * 0.4444f * opacity / (s1 * s1) < RasterMinWeight;
}

// The pixels the sprite can touch.
struct PixelRange {
    int x_lo, x_hi, y_lo, y_hi;
};

// Clips the padded box to the world and each quad's pixel range to it;
// false when nothing is left.
bool ClipQuadSet(const PF_EffectWorld& world, float pad, QuadSet* set, PixelRange* range)
{
    set->box_x0 -= pad, set->box_y0 -= pad, set->box_x1 += pad, set->box_y1 += pad;
    const int width = world.width, height = world.height;
    if (set->box_x1 < 0.0f || set->box_y1 < 0.0f || set->box_x0 > float(width) || set->box_y0 > float(height))
        return false;
    const int x_lo = std::max(0, FloorIndex(set->box_x0 - 0.5f, -1, width));
    const int x_hi = std::min(width - 1, CeilIndex(set->box_x1 + 0.5f, -1, width));
    const int y_lo = std::max(0, FloorIndex(set->box_y0 - 0.5f, -1, height));
    const int y_hi = std::min(height - 1, CeilIndex(set->box_y1 + 0.5f, -1, height));
    if (x_lo > x_hi || y_lo > y_hi) return false;
    for (int i = 0; i < set->n; ++i) {
        PreparedQuad& pq = set->quads[i];
        if (!pq.kept) continue;
        pq.px0 = std::max(x_lo, FloorIndex(pq.min_x - pad - 0.5f, x_lo, x_hi + 1));
        pq.px1 = std::min(x_hi, CeilIndex(pq.max_x + pad + 0.5f, x_lo - 1, x_hi));
        pq.py0 = std::max(y_lo, FloorIndex(pq.min_y - pad - 0.5f, y_lo, y_hi + 1));
        pq.py1 = std::min(y_hi, CeilIndex(pq.max_y + pad + 0.5f, y_lo - 1, y_hi));
        if (pq.px0 > pq.px1 || pq.py0 > pq.py1) pq.kept = false;
    }
    *range = PixelRange{x_lo, x_hi, y_lo, y_hi};
    return true;
}

// What every pixel of the sprite is drawn with.
struct SpritePixelTerms {
    const MipTable* table;
    SpriteFilter filter;
    const SpriteFalloff* falloff;
    const SpriteColour* colour;
    float o;           // the opacity shared by the quads
    int bit_depth;
    int blend_mode;
};

// The colour tinted by the texture tint, weighted by the opacity and the
// light, then blended once when anything is left.
void TintWeightAndBlend(const SpritePixelTerms& t, void* row, int x, PF_PixelFloat sum)
{
    const SpriteColour& colour = *t.colour;
    const float tint = colour.texture_tint;
    if (tint > 0.0f) {
        const float lum = (0.2126f * sum.red + 0.7152f * sum.green + 0.0722f * sum.blue) * tint;
        sum.red = lum * colour.colour_r + sum.red * (1.0f - tint);
        sum.green = lum * colour.colour_g + sum.green * (1.0f - tint);
        sum.blue = lum * colour.colour_b + sum.blue * (1.0f - tint);
    }
    sum.red *= t.o * colour.light_r;
    sum.green *= t.o * colour.light_g;
    sum.blue *= t.o * colour.light_b;
    sum.alpha *= t.o;
    if (sum.alpha >= RasterMinWeight || sum.red >= RasterMinWeight || sum.green >= RasterMinWeight ||
        sum.blue >= RasterMinWeight)
        BlendPremultipliedPixel(row, x, t.bit_depth, sum, t.blend_mode);
}

// One row: the quads that cover it sampled at each pixel and summed.
void RasterSpriteRow(const PF_EffectWorld& world, const QuadSet& set, const PixelRange& range,
                     const SpritePixelTerms& t, int y)
{
    const PreparedQuad* prepared = set.quads;
    int row_quads[SpriteQuadsMax];
    int listed = 0;
    for (int i = 0; i < set.n; ++i)
        if (prepared[i].kept && prepared[i].py0 <= y && y <= prepared[i].py1) row_quads[listed++] = i;
    if (listed == 0) return;
    void* row = WorldRow<char>(world, y);
    const float py = float(y) + 0.5f;

    // The homogeneous coordinates at the start of each quad's range; along
    // the row they grow by the map's first column per pixel.
    float uw[SpriteQuadsMax], vw[SpriteQuadsMax], ww[SpriteQuadsMax];
    for (int r = 0; r < listed; ++r) {
        const PreparedQuad& pq = prepared[row_quads[r]];
        const float* a = pq.inv;
        const float px = float(pq.px0) + 0.5f;
        uw[r] = a[0] * px + a[1] * py + a[2];
        vw[r] = a[3] * px + a[4] * py + a[5];
        ww[r] = a[6] * px + a[7] * py + a[8];
    }
    for (int x = range.x_lo; x <= range.x_hi; ++x) {
        PF_PixelFloat sum{0.0f, 0.0f, 0.0f, 0.0f};
        bool sampled = false;
        for (int r = 0; r < listed; ++r) {
            const PreparedQuad& pq = prepared[row_quads[r]];
            if (x < pq.px0 || x > pq.px1) continue;
            const float step = float(x - pq.px0);
            const float h = ww[r] + pq.inv[6] * step;
            const float uh = uw[r] + pq.inv[0] * step;
            const float vh = vw[r] + pq.inv[3] * step;
            if (!(h > 0.0f)) continue;
            const float u = uh / h, v = vh / h;
            if (!InsideSpriteMargin(*t.table, t.filter, u, v)) continue;
            PF_PixelFloat s = SampleSpriteTexels(pq.texels, *t.table, t.filter, u, v);
            if (t.falloff != nullptr) {
                const float m = FalloffAt(*t.falloff, u, v);
                s.alpha *= m, s.red *= m, s.green *= m, s.blue *= m;
            }
            sum.alpha += s.alpha, sum.red += s.red, sum.green += s.green, sum.blue += s.blue;
            sampled = true;
        }
        if (sampled) TintWeightAndBlend(t, row, x, sum);
    }
}

}  // namespace

void RasterTexturedSprites(const PF_EffectWorld& world, const MipTable* table, const SpriteQuad* quads, int count,
                           float half_u, float half_v, float opacity, float downsample_x, float downsample_y,
                           int origin_x, int origin_y, int bit_depth, int blend_mode, const SpriteColour& colour,
                           const SpriteFalloff* falloff, RasterRows* rows)
{
    // Guards.
    const int pixel_bytes = PixelBytes(bit_depth);
    if (pixel_bytes == 0 || world.data == nullptr || world.width <= 0 || world.height <= 0 ||
        int64_t(world.rowbytes) < int64_t(world.width) * pixel_bytes)
        return;
    if (table == nullptr || quads == nullptr || table->levels < 1 || count < 1) return;
    if (table->widths[0] < 1 || table->heights[0] < 1 || !(half_u > 0.0f) || !(half_v > 0.0f)) return;
    const int n = std::min(count, SpriteQuadsMax);
    const int levels = std::min(int(table->levels), MipTableMaxLevels);

    // The quads, the filter and levels chosen once for all of them, the clip.
    QuadSet set;
    if (!PrepareQuadSet(quads, n, half_u, half_v, downsample_x, downsample_y, origin_x, origin_y, &set)) return;
    const SpriteFilter filter =
        ChooseSpriteFilter(*table, set.reference_blur, set.spacing, set.reference_area);
    if (FadesAway(*table, filter, quads[set.reference], levels, opacity)) return;
    PixelRange range;
    if (!ClipQuadSet(world, filter.pad > 0.0f ? filter.pad : 0.0f, &set, &range)) return;

    // Rows: sum the quads' samples per pixel, tint, weight, blend once.
    const SpritePixelTerms terms{table, filter, falloff, &colour, opacity / float(n), bit_depth, blend_mode};
    int y_first = range.y_lo, y_last = range.y_hi;
    ClipRasterRows(rows, &y_first, &y_last);
    for (int y = y_first; y <= y_last; ++y) RasterSpriteRow(world, set, range, terms, y);
}
