// Texture sampling: cubic kernels, the tile samplers and the choice of mip
// level and filter for a sprite.
#include "render/texture_sampling.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr PF_PixelFloat Transparent{0.0f, 0.0f, 0.0f, 0.0f};

inline void AddWeighted(PF_PixelFloat& sum, const PF_PixelFloat& texel, float w)
{
    sum.alpha += w * texel.alpha;
    sum.red += w * texel.red;
    sum.green += w * texel.green;
    sum.blue += w * texel.blue;
}

inline PF_PixelFloat Scaled(const PF_PixelFloat& p, float g)
{
    return PF_PixelFloat{p.alpha * g, p.red * g, p.green * g, p.blue * g};
}

bool TileUsable(const PF_PixelFloat* tile, int width, int height)
{
    return tile != nullptr && width > 0 && height > 0;
}

// Splits texture coordinate u into the first tap index and its fraction.
// Returns false when no tap of a 4x4 filter can reach the tile (far outside,
// or not a number), so no index is formed from such a value.
bool SplitCoordinate(float u, int size, int& i0, float& f)
{
    const float x = float(size) * u - 0.5f;
    if (!(x >= -4.0f && x <= float(size) + 4.0f)) return false;
    const float fl = std::floor(x);
    i0 = int(fl);
    f = x - fl;
    return true;
}

// Mitchell-Netravali (B = C = 1/3) at distance d.
inline float Mitchell(float d)
{
    if (d < 1.0f) return (7.0f * d * d * d - 12.0f * d * d + 16.0f / 3.0f) / 6.0f;
    if (d < 2.0f) return (-(7.0f / 3.0f) * d * d * d + 12.0f * d * d - 20.0f * d + 32.0f / 3.0f) / 6.0f;
    return 0.0f;
}

// Splits the coordinate of a 1x1 tile into the tap offset r and fraction t.
bool SplitUnitCoordinate(float u, int& r, float& t)
{
    const float x = u - 0.5f;
    if (!(x >= -4.0f && x <= 4.0f)) return false;
    const float fl = std::floor(x);
    r = int(fl);
    t = x - fl;
    return true;
}

// The weight of the single texel of a 1x1 tile along one axis.
float UnitTileWeight(int r, float t, bool bicubic, bool bspline)
{
    if (bicubic) {
        const int tap = 1 - r;
        if (tap < 0 || tap > 3) return 0.0f;
        return (bspline ? CubicBSplineWeights(t) : MitchellWeights(t)).w[tap];
    }
    if (r == 0) return 1.0f - t;
    if (r == -1) return t;
    return 0.0f;
}

}  // namespace

// ---------------------------------------------------------------------------
// Cubic kernels

CubicWeights CubicBSplineWeights(float t)
{
    const float t2 = t * t, t3 = t2 * t;
    const float u = 1.0f - t;
    return CubicWeights{{u * u * u / 6.0f, (4.0f - 6.0f * t2 + 3.0f * t3) / 6.0f,
                         (1.0f + 3.0f * t + 3.0f * t2 - 3.0f * t3) / 6.0f, t3 / 6.0f}};
}

CubicWeights MitchellWeights(float t)
{
    return CubicWeights{{Mitchell(std::fabs(-1.0f - t)), Mitchell(std::fabs(t)), Mitchell(std::fabs(1.0f - t)),
                         Mitchell(std::fabs(2.0f - t))}};
}

// ---------------------------------------------------------------------------
// Samplers on one tile

PF_PixelFloat SampleBilinearRgba(const PF_PixelFloat* tile, int width, int height, float u, float v)
{
    int i0, j0;
    float fx, fy;
    if (!TileUsable(tile, width, height) || !SplitCoordinate(u, width, i0, fx) || !SplitCoordinate(v, height, j0, fy))
        return Transparent;

    const float wx[2] = {1.0f - fx, fx};
    const float wy[2] = {1.0f - fy, fy};
    PF_PixelFloat sum = Transparent;
    for (int dj = 0; dj < 2; ++dj) {
        const int j = j0 + dj;
        if (j < 0 || j >= height) continue;
        for (int di = 0; di < 2; ++di) {
            const int i = i0 + di;
            if (i < 0 || i >= width) continue;
            AddWeighted(sum, tile[ptrdiff_t(j) * width + i], wx[di] * wy[dj]);
        }
    }
    return sum;
}

PF_PixelFloat SampleBicubicRgba(const PF_PixelFloat* tile, int width, int height, float u, float v, bool bspline)
{
    int i0, j0;
    float fx, fy;
    if (!TileUsable(tile, width, height) || !SplitCoordinate(u, width, i0, fx) || !SplitCoordinate(v, height, j0, fy))
        return Transparent;

    const CubicWeights wx = bspline ? CubicBSplineWeights(fx) : MitchellWeights(fx);
    const CubicWeights wy = bspline ? CubicBSplineWeights(fy) : MitchellWeights(fy);
    PF_PixelFloat sum = Transparent;
    for (int dj = 0; dj < 4; ++dj) {
        const int j = j0 - 1 + dj;
        if (j < 0 || j >= height) continue;
        for (int di = 0; di < 4; ++di) {
            const int i = i0 - 1 + di;
            if (i < 0 || i >= width) continue;
            AddWeighted(sum, tile[ptrdiff_t(j) * width + i], wx.w[di] * wy.w[dj]);
        }
    }
    // The negative lobes must not leave a negative channel next to a hard edge.
    sum.alpha = std::max(0.0f, sum.alpha);
    sum.red = std::max(0.0f, sum.red);
    sum.green = std::max(0.0f, sum.green);
    sum.blue = std::max(0.0f, sum.blue);
    return sum;
}

PF_PixelFloat SampleScaledRgba(const PF_PixelFloat* tile, int width, int height, int scale, float u, float v,
                               bool bicubic, bool bspline)
{
    if (!TileUsable(tile, width, height)) return Transparent;
    if (scale <= 1) {
        return bicubic ? SampleBicubicRgba(tile, width, height, u, v, bspline)
                       : SampleBilinearRgba(tile, width, height, u, v);
    }

    // A footprint larger than the tile: shrink the tile about its centre and
    // spread its energy over scale^2 as much area.
    const float g = 1.0f / float(scale);
    const float us = (u - 0.5f) * g + 0.5f;
    const float vs = (v - 0.5f) * g + 0.5f;
    const float g2 = g * g;

    if (width == 1 && height == 1) {
        int rx, ry;
        float tx, ty;
        if (!SplitUnitCoordinate(us, rx, tx) || !SplitUnitCoordinate(vs, ry, ty)) return Transparent;
        const float w = UnitTileWeight(rx, tx, bicubic, bspline) * UnitTileWeight(ry, ty, bicubic, bspline) * g2;
        return Scaled(tile[0], std::max(0.0f, w));
    }
    const PF_PixelFloat p = bicubic ? SampleBicubicRgba(tile, width, height, us, vs, bspline)
                                    : SampleBilinearRgba(tile, width, height, us, vs);
    return Scaled(p, g2);
}

// ---------------------------------------------------------------------------
// Mip and filter choice

namespace {

int TableLevels(const MipTable& table)
{
    return std::clamp(int(table.levels), 1, MipTableMaxLevels);
}

inline float NonNegativeFinite(float v)
{
    return std::isfinite(v) && v > 0.0f ? v : 0.0f;
}

}  // namespace

SpriteFilter ChooseSpriteFilter(const MipTable& table, float reference_blur, float spacing, float reference_area)
{
    SpriteFilter f{};
    const int levels = TableLevels(table);
    const float w0 = float(std::max(1, int(table.widths[0])));
    const float h0 = float(std::max(1, int(table.heights[0])));

    // Footprint: the depth-of-field blur, widened by the spacing of the
    // motion-blur sub-samples when they lie more than a pixel apart.
    float blur = 0.75f * NonNegativeFinite(reference_blur);
    const float s = NonNegativeFinite(spacing);
    if (s > 1.0f) blur = std::sqrt(blur * blur + s * s);
    const float h = std::sqrt(NonNegativeFinite(reference_area) / (w0 * h0));
    const float r = std::sqrt(blur * blur + 1.0f);
    const bool magnified = h > 2.0f;
    f.footprint = r;
    f.pixels_per_texel = h;

    int m1 = 0, m2 = 0;
    if (levels > 1 && r > h) {
        // log2 of the footprint in texels; beyond the last level the extra
        // scale keeps halving, up to level count + 8. Clamped before it
        // becomes an index; a sprite of no area takes the top.
        const float top = float(levels + 8);
        const float lod = h > 0.0f ? std::max(0.0f, std::log2(r / h)) : top;
        m1 = int(std::min(top, lod));
        f.frac = std::clamp(lod - float(m1), 0.0f, 1.0f);
        m2 = m1 + 1 <= levels + 8 ? m1 + 1 : m1;
        f.mip = 1;
    }
    f.level1 = std::min(levels - 1, m1);
    f.scale1 = 1 << (m1 - f.level1);
    f.level2 = std::min(levels - 1, m2);
    f.scale2 = 1 << (m2 - f.level2);
    f.blend_levels = (m1 != m2 && f.frac > 0.0f) ? 1 : 0;
    if (!f.mip) f.frac = 0.0f;

    if (f.mip) {
        f.bicubic = r > 2.0f ? 1 : 0;
        f.bspline = f.bicubic;
    } else {
        f.bicubic = magnified ? 1 : 0;
        f.bspline = 0;
    }

    float q = (f.mip && r > 2.0f) ? 2.0f : (magnified ? 2.0f : 1.0f);
    if (f.scale2 != 1) q *= float(f.scale2);
    f.margin = q;

    const float width1 = float(std::max(1, int(table.widths[f.level1])));
    const float width2 = float(std::max(1, int(table.widths[f.level2])));
    const float texel_px = f.blend_levels ? w0 * h * float(f.scale2) / width2 : w0 * h * float(f.scale1) / width1;
    const float a = f.mip ? (r > 2.0f ? 1.5f : 0.5f) : (magnified ? 1.0f : 0.5f);
    f.pad = std::max(blur, a * texel_px);
    return f;
}

bool InsideSpriteMargin(const MipTable& table, const SpriteFilter& filter, float u, float v)
{
    const int level = std::clamp(int(filter.level2), 0, TableLevels(table) - 1);
    const float mu = filter.margin / float(std::max(1, int(table.widths[level])));
    const float mv = filter.margin / float(std::max(1, int(table.heights[level])));
    return u >= -mu && u <= 1.0f + mu && v >= -mv && v <= 1.0f + mv;
}

PF_PixelFloat SampleSpriteTexels(const PF_PixelFloat* chain, const MipTable& table, const SpriteFilter& filter,
                                 float u, float v)
{
    if (chain == nullptr) return Transparent;
    const int levels = TableLevels(table);
    const bool bicubic = filter.bicubic != 0;
    const bool bspline = filter.bspline != 0;
    auto at_level = [&](int level, int scale) {
        level = std::clamp(level, 0, levels - 1);
        if (table.offsets[level] < 0) return Transparent;
        return SampleScaledRgba(chain + table.offsets[level], table.widths[level], table.heights[level], scale, u, v,
                                bicubic, bspline);
    };
    const PF_PixelFloat first = at_level(filter.level1, filter.scale1);
    if (!filter.blend_levels) return first;
    const PF_PixelFloat second = at_level(filter.level2, filter.scale2);
    const float t = filter.frac;
    return PF_PixelFloat{first.alpha + (second.alpha - first.alpha) * t, first.red + (second.red - first.red) * t,
                         first.green + (second.green - first.green) * t, first.blue + (second.blue - first.blue) * t};
}
