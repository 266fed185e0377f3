// Raster primitives: the soft, anti-aliased shapes particles are made of,
// drawn straight into the host's output world.
//
// Index
//   - Blend modes, edge coefficients (RasterColours and ClampUnit live in
//     render/pixel_traits.h, which the pixel blends build on)
//   - Safe float-to-index conversions
//   - Pixel blends (one pixel at 8, 16 and 32 bits)
//   - Span fillers
//   - Soft-edge model and energy rule
//   - Shapes: soft disc, capsule strips, polyline trail
//   - Vector paths: the lane width of the hot loops, chosen by the processor
//
// Pixels are A, R, G, B (alpha first), premultiplied: 0..255 at 8 bits,
// 0..32768 at 16 bits, float at 32 bits. Pixel (x, y) is evaluated at the
// integer coordinates x, y. Every shape shares one soft-edge profile
// f(s) = s^2 (c2 + c3 s), with s running linearly in squared distance from 0
// at the outer radius to 1 at the inner radius, and one energy rule, so that
// a blurred or softened particle keeps the brightness of a sharp one.
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/ae_effect.h"
#include "render/pixel_traits.h"
#include "render/rod_capsules.h"

// ---------------------------------------------------------------------------
// Blend modes, edge coefficients

// The look's blend mode; any other value blends as Normal.
enum BlendMode : int32_t {
    BlendMode_Normal = 1,
    BlendMode_Add = 2,
    BlendMode_Screen = 3,
};

// The soft-edge profile f(s) = s^2 (c2 + c3 s) and the edge weight k of the
// energy rule.
struct EdgeCoefficients {
    float c2;
    float c3;
    float k;
};
static_assert(sizeof(EdgeCoefficients) == 12);

// Coverage below this is neither computed further nor written.
constexpr float RasterMinWeight = 0.002f;
// A Normal blend at or above this weight copies the colour.
constexpr float RasterCopyWeight = 0.998f;
// The most segments a polyline trail draws.
constexpr int PolylineTrailMaxSegments = 64;
// The most capsule strips drawn at once.
constexpr int CapsuleStripsMax = 32;

// ---------------------------------------------------------------------------
// Safe float-to-index conversions. NaN never reaches an index: callers pass
// the bounds of a range so that NaN makes the range empty.

// ceil(v) limited to [lo, hi]; NaN gives hi (pass hi one past the last index
// for the start of a range).
inline int CeilIndex(float v, int lo, int hi)
{
    if (!(v <= float(hi))) return hi;
    if (!(v >= float(lo))) return lo;
    return int(std::ceil(v));
}

// floor(v) limited to [lo, hi]; NaN gives lo (pass lo one before the first
// index for the end of a range).
inline int FloorIndex(float v, int lo, int hi)
{
    if (!(v >= float(lo))) return lo;
    if (!(v <= float(hi))) return hi;
    return int(std::floor(v));
}

// ---------------------------------------------------------------------------
// Pixel blends. The weight is clamped to its range first: an overflowing
// weight would corrupt 8 and 16-bit pixels.

void BlendPixel8(PF_Pixel8& pixel, const PF_Pixel8& colour, int weight, int mode);      // weight 0..255
void BlendPixel16(PF_Pixel16& pixel, const PF_Pixel16& colour, int weight, int mode);   // weight 0..32768
void BlendPixelFloat(PF_PixelFloat& pixel, const PF_PixelFloat& colour, float weight, int mode);  // 0..1

// Blends an already weighted, premultiplied sample (A, R, G, B) into pixel x
// of a row of the given bit depth (8, 16 or 32).
void BlendPremultipliedPixel(void* row, int x, int bit_depth, const PF_PixelFloat& sample, int mode);

// ---------------------------------------------------------------------------
// Span fillers. The caller keeps x0..x1 inside the row.

// Pixels x0..x1 at one weight; a Normal span at weight >= 0.998 is a copy.
void FillSpan(void* row, int x0, int x1, float weight, int bit_depth, int mode, const RasterColours& colours);

// Pixels x0..x1 of a row under a disc's soft edge (centre x cx, squared row
// distance dy2, squared inner and outer radii, inv_band = 1/(outer2 - inner2)).
void FillSoftDiscSpan(void* row, int x0, int x1, float cx, float dy2, float inner2, float outer2, float inv_band,
                      float weight, float c2, float c3, int bit_depth, int mode, const RasterColours& colours);

// ---------------------------------------------------------------------------
// Soft-edge model and energy rule

// Edge profile of a shape of radius r and blur b: smoothstep at softness 0,
// flatter as blur grows.
EdgeCoefficients SpriteShapeCoefficients(float radius, float blur, float softness);

// The energy factor E of a disc of radius r (as given) and blur b: the
// weight that makes its summed coverage equal the area of a sharp disc of
// radius r. The shape's weight is min(1, E) x opacity.
float ShapeEnergy(float radius, float blur, float k);

// Inner radius of the soft edge.
float SoftEdgeInnerRadius(float radius, float blur, float softness);

// ---------------------------------------------------------------------------
// Rows. A frame drawn in horizontal bands draws every shape once per band it
// covers, each time writing only the band's rows; every pixel comes out as
// when the shape is drawn whole, since each row is computed on its own.

// The rows a shape may write, and the rows it covers.
struct RasterRows {
    int32_t first, end;                  // rows first <= y < end are written
    int32_t covered_first, covered_last; // grown to the world rows every shape drawn covers (empty: first > last)
    uint8_t measure;                     // 1: nothing is written, the shape's colour is not needed
};

// Rows that write everything and have covered nothing yet.
inline RasterRows AllRasterRows()
{
    return RasterRows{INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, 0};
}

// Rows that write nothing and gather the rows a shape covers.
inline RasterRows MeasureRasterRows()
{
    return RasterRows{0, 0, INT32_MAX, INT32_MIN, 1};
}

// Notes the world rows y_first..y_last a shape covers in `rows` and limits
// them to the rows it may write; a null `rows` leaves them alone.
inline void ClipRasterRows(RasterRows* rows, int* y_first, int* y_last)
{
    if (rows == nullptr || *y_last < *y_first) return;
    if (*y_first < rows->covered_first) rows->covered_first = *y_first;
    if (*y_last > rows->covered_last) rows->covered_last = *y_last;
    if (*y_first < rows->first) *y_first = rows->first;
    if (rows->end <= *y_last) *y_last = rows->end - 1;
}

// ---------------------------------------------------------------------------
// Shapes. Positions and radii are output pixels of the world; bit_depth is
// 8, 16 or 32 (anything else draws nothing). Every write stays inside the
// world; non-finite positions or sizes draw nothing. `rows`, when given,
// limits the rows written and gathers the rows covered.

void RasterSoftDisc(const PF_EffectWorld& world, float cx, float cy, float radius, float blur, float softness,
                    float opacity, int bit_depth, int mode, const RasterColours& colours, RasterRows* rows = nullptr);

// Up to 32 strips of up to 16 capsules each. Within a strip the largest
// coverage wins; strips (motion-blur sub-samples) add.
void RasterCapsuleStrips(const PF_EffectWorld& world, const CapsuleStrip* strips, int strip_count, float softness,
                         float opacity, int bit_depth, int mode, const RasterColours& colours,
                         RasterRows* rows = nullptr);

// A disc swept along n segments (n + 1 vertices; at most 64 segments);
// weight[j] is segment j's share of the shutter. The disc's profile is
// integrated along each segment in closed form.
void RasterPolylineTrail(const PF_EffectWorld& world, const float* x, const float* y, const float* radius,
                         const float* blur, const float* weight, int segment_count, float softness, float opacity,
                         int bit_depth, int mode, const RasterColours& colours, RasterRows* rows = nullptr);

// ---------------------------------------------------------------------------
// Vector paths. The coverage loops of the trail and the capsule strips, the
// 8-bit blend of their coverage, and the 8-bit un-premultiply of the
// finished frame (render/compositing.cpp) evaluate several pixels at once: 8
// lanes in AVX2 code on a processor that has it, 4 lanes in baseline x86-64
// code elsewhere. The choice is made once, at the first loop that asks; each
// lane computes what the other path's lane computes, so both give the same
// pixels.

enum RasterVectorPath : int32_t {
    RasterVectorPath_Auto = 0,      // the processor's best
    RasterVectorPath_Baseline = 1,  // 4 lanes, baseline x86-64
    RasterVectorPath_Avx2 = 2,      // 8 lanes, AVX2
};

// True when the processor (and the system) can run AVX2 code.
bool RasterCpuHasAvx2();

// The path the vector loops take: the one set below, or else the
// processor's best, chosen at the first call.
RasterVectorPath ChosenRasterVectorPath();

// Makes every later vector loop use `path` (tests compare the paths). Returns
// false, changing nothing, when the processor cannot run it.
bool SetRasterVectorPath(RasterVectorPath path);
