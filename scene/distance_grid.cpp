// Distance grids (see distance_grid.h).
#include "scene/distance_grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/sampling.h"

namespace {

constexpr int32_t kFitTries = 8;
constexpr float kInverse255 = 0.003921569f;   // 1/255 in single precision
constexpr float kEdgeLow = 0.002f;            // coverages strictly between these are edge cells
constexpr float kEdgeHigh = 0.998f;
constexpr float kRoot2 = 1.4142135f;
constexpr float kLeastDirection = 1e-6f;
// Also sizes the weights array on the stack in GaussianBlurGrid, 2 × 64 + 1 = 129 floats.
constexpr int32_t kMostBlurRadius = 64;
// Far cells whose near counterpart lies this many cells inside the grid take
// its value (3 blur sigmas, rounded up, and one more).
constexpr int32_t kFarBorderCells = 4;
constexpr float kFarSeedValue = 100000.0f;    // near values beyond this carry no outline
constexpr float kFarSeedGradient = 0.9f;      // a near gradient this long marks a usable seed
constexpr float kFarCellUnits = 8.0f;         // world units per far cell, about

// --- The vector distance transform's propagation ----------------------------------------------

// Offers the neighbour at (ox, oy) to cell (x, y): its vector to the outline
// moved by the offset replaces the cell's when strictly shorter.
inline void Offer(float* vx, float* vy, int32_t w, int32_t h, int32_t x, int32_t y, int32_t ox, int32_t oy)
{
    // A cell's vector points from its own centre to the outline. The neighbour sits at +(ox, oy),
    // so adding that offset to its vector gives the same outline point as seen from this cell.
    const int32_t nx = x + ox, ny = y + oy;
    if (nx < 0 || nx >= w || ny < 0 || ny >= h) return;
    const size_t n = size_t(ny) * size_t(w) + size_t(nx);
    const size_t c = size_t(y) * size_t(w) + size_t(x);
    const float cx = vx[n] + float(ox), cy = vy[n] + float(oy);
    // Squared lengths are enough to compare. On a tie the cell keeps what it has, so the order in
    // which neighbours are offered can decide between equally near outline points.
    if (cx * cx + cy * cy < vx[c] * vx[c] + vy[c] * vy[c]) {
        vx[c] = cx;
        vy[c] = cy;
    }
}

// Two raster passes that carry every seed's vector to the outline across the
// grid through eight neighbours.
void PropagateVectors(float* vx, float* vy, int32_t w, int32_t h)
{
    // Downward pass: a row takes from its left neighbour and from the row above, which is already
    // finished. Changing the scan direction without changing the offsets would read neighbours
    // that have not been updated yet.
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            Offer(vx, vy, w, h, x, y, -1, 0);
            Offer(vx, vy, w, h, x, y, 0, -1);
            Offer(vx, vy, w, h, x, y, -1, -1);
            Offer(vx, vy, w, h, x, y, +1, -1);
        }
        // The sweep above moves vectors rightwards within the row; this one brings them back to
        // cells left of a seed before the next row reads them.
        for (int32_t x = w - 1; x >= 0; --x) Offer(vx, vy, w, h, x, y, +1, 0);
    }
    // Upward pass, the mirror image, for cells that lie above their nearest seed. It starts from
    // the vectors the first pass left behind.
    for (int32_t y = h - 1; y >= 0; --y) {
        for (int32_t x = w - 1; x >= 0; --x) {
            Offer(vx, vy, w, h, x, y, +1, 0);
            Offer(vx, vy, w, h, x, y, 0, +1);
            Offer(vx, vy, w, h, x, y, -1, +1);
            Offer(vx, vy, w, h, x, y, +1, +1);
        }
        for (int32_t x = 0; x < w; ++x) Offer(vx, vy, w, h, x, y, -1, 0);
    }
}

// --- Coverage of one pixel, per depth --------------------------------------------------------

struct Coverage8 {
    using Pixel = PF_Pixel8;
    static int32_t Alpha(const Pixel& p) { return p.alpha; }
    static int32_t Luma(const Pixel& p)
    {
        // The weights add up to 256, so the shift by 8 keeps full white at 255.
        const uint32_t l = (77u * p.red + 150u * p.green + 29u * p.blue) >> 8;
        // Adding 128 and folding the high byte back in divides by 255 with rounding, without a
        // division: l = 255 and alpha = 128 give 32768, then 32896 >> 8 = 128.
        const uint32_t x = l * p.alpha + 128u;
        return int32_t((x + (x >> 8)) >> 8);
    }
};

struct Coverage16 {
    using Pixel = PF_Pixel16;
    // Full scale at this depth is 32768, and 32768 >> 7 would be 256, one more than a byte holds;
    // 16384 gives 128.
    static int32_t Alpha(const Pixel& p) { return p.alpha >= 32768 ? 255 : p.alpha >> 7; }
    static int32_t Luma(const Pixel& p)
    {
        // The weights add 8 bits and the channels bring 15, so >> 15 leaves an 8-bit luma. White
        // comes out as 256, hence the cap at 255.
        const uint32_t l = std::min<uint32_t>(255u, (77u * p.red + 150u * p.green + 29u * p.blue) >> 15);
        const uint32_t x = uint32_t(Alpha(p)) * l + 128u;
        return int32_t((x + (x >> 8)) >> 8);
    }
};

struct CoverageFloat {
    using Pixel = PF_PixelFloat;
    // trunc(clamp(v, 0, 1) × 255 + 0.5), a value that is not a number as 0.
    static int32_t Byte(float v)
    {
        if (!(v > 0.0f)) return 0;
        if (v > 1.0f) v = 1.0f;
        return int32_t(v * 255.0f + 0.5f);
    }
    static int32_t Alpha(const Pixel& p) { return Byte(p.alpha); }
    // The clamp comes after the product with alpha, so a bright pixel can make up for low alpha:
    // luma 2 at alpha 0.5 counts as full coverage.
    static int32_t Luma(const Pixel& p) { return Byte((0.299f * p.red + 0.587f * p.green + 0.114f * p.blue) * p.alpha); }
};

// The one loop behind the three samplers. Footprints are separable, so a cell's pixels are the
// product of its row range and its column range, both as written by BoxFootprints. The mask is
// row-major with `columns` bytes per row.
template <class Coverage>
int32_t SampleGrid(const PF_LayerDef& layer, bool luma, int32_t columns, int32_t rows, const int32_t* column_start,
                   const int32_t* column_end, const int32_t* column_span, const int32_t* row_start,
                   const int32_t* row_end, const int32_t* row_span, uint8_t* mask)
{
    using Pixel = typename Coverage::Pixel;
    const auto* base = static_cast<const uint8_t*>(layer.data);
    int32_t largest = 0;
    for (int32_t i = 0; i < rows; ++i) {
        for (int32_t j = 0; j < columns; ++j) {
            uint64_t sum = 0;
            // A footprint wholly outside the layer has start equal to end, so the loops do not
            // run, no pixel is read and the cell becomes 0.
            for (int32_t r = row_start[i]; r < row_end[i]; ++r) {
                // Rows are stepped in bytes by rowbytes, since a row may be longer than its
                // pixels; the product is formed in a signed pointer-sized type.
                const auto* line = reinterpret_cast<const Pixel*>(base + std::ptrdiff_t(r) * layer.rowbytes);
                for (int32_t c = column_start[j]; c < column_end[j]; ++c)
                    sum += uint64_t(luma ? Coverage::Luma(line[c]) : Coverage::Alpha(line[c]));
            }
            // The mean over the whole footprint: pixels outside the layer count as empty.
            const uint64_t divisor = uint64_t(std::max(1, row_span[i])) * uint64_t(std::max(1, column_span[j]));
            // Half the divisor is added to round to nearest: two full pixels in a 2 × 2 footprint
            // give (510 + 2) / 4 = 128.
            const int32_t value = int32_t(std::min<uint64_t>(255u, (sum + divisor / 2) / divisor));
            mask[size_t(i) * size_t(columns) + size_t(j)] = uint8_t(value);
            largest = std::max(largest, value);
        }
    }
    return largest;
}

}  // namespace

// --- 2. Building a grid ----------------------------------------------------------------------

bool FitGridSize(double width_units, double height_units, float grow, double* cell, int32_t* width, int32_t* height,
                 int32_t* grow_cells)
{
    // Works on a copy: the caller's cell size and the other outputs are written only on success.
    double c = *cell;
    for (int32_t attempt = 0; attempt < kFitTries; ++attempt) {
        // Written as a negated comparison so that a cell size that is not a number also fails.
        if (!(c > 0.0) || !std::isfinite(c)) return false;
        const double g = grow > 0.0f ? std::ceil(double(grow) / c) : 0.0;
        // Four cells are added on top of the picture and its margin on both sides. The sizes stay
        // in double until they are known to fit, so a huge picture cannot overflow an integer
        // here.
        const double W = std::ceil(width_units / c) + 2.0 * g + 4.0;
        const double H = std::ceil(height_units / c) + 2.0 * g + 4.0;
        const double cells = W * H;
        if (cells <= double(kMostGridCells)) {
            *cell = c;
            *width = int32_t(W);
            *height = int32_t(H);
            *grow_cells = int32_t(g);
            return true;
        }
        // The cell count falls roughly with the square of the cell size, hence the square root.
        // The extra 1% covers the rounding up and the four fixed cells, which do not shrink. A
        // 4096 × 4096 picture at cell 1 needs 4100² cells; the cell becomes about 2.022 and the
        // second try gives 2030² = 4120900, which fits.
        c = c * 1.01 * std::sqrt(cells / double(kMostGridCells));
    }
    return false;
}

void BoxFootprints(int32_t n, double s, int32_t source_size, int32_t margin, int32_t* start, int32_t* end,
                   int32_t* span)
{
    for (int32_t i = 0; i < n; ++i) {
        // The source pixels whose centres lie in [t, t + s).
        const double t = double(i - margin) * s;
        // Pixel p has its centre at p + 0.5. Half-open ranges let neighbouring cells share a
        // boundary without counting a pixel twice: at s = 1.5 and no margin, cell 0 takes pixel 0
        // and cell 1 takes pixels 1 and 2.
        double first = std::ceil(t - 0.5), last = std::ceil(t + s - 0.5);
        // At s = 0.25 cell 0 spans [0, 0.25), which holds no pixel centre, so both bounds are 0;
        // it then takes pixel 0, and several cells share one pixel.
        if (first >= last) {
            // A cell smaller than a pixel: the pixel under its centre.
            first = std::floor(t + s / 2.0);
            last = first + 1.0;
        }
        // Taken before the clamping below, because SampleGrid divides by it: a cell half outside
        // the source must come out at half coverage.
        span[i] = int32_t(std::clamp(last - first, 1.0, 2147483647.0));
        // Both ends are limited in double before the conversion to integer, and end is held at
        // start or above. With s = 2 and a margin of 1, cell 0 covers pixels −2 and −1: start and
        // end are 0 and the span stays 2.
        const double lo = std::max(0.0, first);
        start[i] = int32_t(std::min(lo, double(source_size)));
        end[i] = int32_t(std::max(double(start[i]), std::min(double(source_size), last)));
    }
}

// The three entry points differ only in the pixel type the rows are cast to. The depth is not
// checked, so the caller must pick the one that matches the layer's data.
int32_t SampleGrid8(const PF_LayerDef& layer, bool luma, int32_t columns, int32_t rows, const int32_t* cs,
                    const int32_t* ce, const int32_t* cn, const int32_t* rs, const int32_t* re, const int32_t* rn,
                    uint8_t* mask)
{
    return SampleGrid<Coverage8>(layer, luma, columns, rows, cs, ce, cn, rs, re, rn, mask);
}

int32_t SampleGrid16(const PF_LayerDef& layer, bool luma, int32_t columns, int32_t rows, const int32_t* cs,
                     const int32_t* ce, const int32_t* cn, const int32_t* rs, const int32_t* re, const int32_t* rn,
                     uint8_t* mask)
{
    return SampleGrid<Coverage16>(layer, luma, columns, rows, cs, ce, cn, rs, re, rn, mask);
}

int32_t SampleGridFloat(const PF_LayerDef& layer, bool luma, int32_t columns, int32_t rows, const int32_t* cs,
                        const int32_t* ce, const int32_t* cn, const int32_t* rs, const int32_t* re, const int32_t* rn,
                        uint8_t* mask)
{
    return SampleGrid<CoverageFloat>(layer, luma, columns, rows, cs, ce, cn, rs, re, rn, mask);
}

// Seeds near the outline get sub-cell vectors, PropagateVectors spreads them, and the lengths get
// their sign from the mask. vx and vy hold the vectors until the lengths are taken; after that vx
// serves as the blur's scratch.
void SignedDistanceTransform(const uint8_t* mask, int32_t w, int32_t h, float threshold, float* values,
                             float* vx, float* vy)
{
    const size_t cells = size_t(w) * size_t(h);
    // Both components start at 1000000, a length of about 1.41 million. Unset neighbours may
    // shorten such a vector by a cell per step, and the gap down to kGridNoOutline keeps it
    // recognisable as unreached.
    std::fill(vx, vx + cells, kGridNoOutline);
    std::fill(vy, vy + cells, kGridNoOutline);
    // Coverage with the border cell standing in for a missing neighbour.
    auto cover = [&](int32_t x, int32_t y) {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return float(mask[size_t(y) * size_t(w) + size_t(x)]) * kInverse255;
    };
    auto is_edge = [](float a) { return kEdgeLow < a && a < kEdgeHigh; };

    // 1. Seeds: edge cells, and cells across the threshold from a side
    // neighbour where no side neighbour is an edge cell; each gets its vector
    // to the outline from its coverage and the direction of its neighbours'.
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const float a = cover(x, y);
            const bool inside = threshold <= a;
            // Order left, right, up, down; the gradient below reads the first two by index.
            const float side[4] = {cover(x - 1, y), cover(x + 1, y), cover(x, y - 1), cover(x, y + 1)};
            bool seed = is_edge(a);
            if (!seed) {
                bool across = false, edge_beside = false;
                for (float s : side) {
                    across = across || ((threshold <= s) != inside);
                    edge_beside = edge_beside || is_edge(s);
                }
                // For hard masks: where 0 meets 255 directly, the cells on both sides become
                // seeds. Beside an edge cell this is not done, since the partial coverage there
                // places the outline more precisely.
                seed = across && !edge_beside;
            }
            if (!seed) continue;

            const float ul = cover(x - 1, y - 1), u = cover(x, y - 1), ur = cover(x + 1, y - 1);
            const float l = side[0], r = side[1];
            const float dl = cover(x - 1, y + 1), d = cover(x, y + 1), dr = cover(x + 1, y + 1);
            // Differences over the 3 × 3 neighbourhood with the side cells weighted by √2. The
            // result points towards higher coverage, which is into the shape.
            float gx = (ur + kRoot2 * r + dr) - (ul + kRoot2 * l + dl);
            float gy = (dl + kRoot2 * d + dr) - (ul + kRoot2 * u + ur);
            const float length = std::sqrt(gx * gx + gy * gy);
            // The neighbours cancel out, as around a single isolated cell, and there is no
            // direction to normalise. The X axis is used so the seed still gets a finite vector.
            if (length <= kLeastDirection) {
                gx = 1.0f;
                gy = 0.0f;
            } else {
                gx /= length;
                gy /= length;
            }

            // Where the outline crosses the cell, from the coverage a cell of
            // that edge direction would have.
            const float ac = std::clamp(a, 0.0f, 1.0f);
            // Only the steepness of the edge matters for coverage, so signs and axes are folded
            // together and one set of formulas serves all directions.
            const float lo = std::min(std::fabs(gx), std::fabs(gy)), hi = std::max(std::fabs(gx), std::fabs(gy));
            float offset;
            if (lo < kLeastDirection) {
                offset = 0.5f - ac;
            } else {
                // Below coverage a1 the straight edge cuts just a corner triangle off the unit
                // cell, and above 1 − a1 it leaves just a corner free; in between, coverage
                // changes linearly with the edge's position. For a 45° edge a1 is 0.5 and the
                // linear part vanishes.
                const float a1 = 0.5f * lo / hi;
                if (ac < a1) {
                    // Half the cell's extent along the direction, less the height of the covered
                    // triangle. A 45° edge at coverage 0.125 gives 0.7071 − 0.3536 = 0.3536 cells
                    // to the outline.
                    offset = 0.5f * (lo + hi) - std::sqrt(2.0f * hi * lo * ac);
                } else if (ac < 1.0f - a1) {
                    offset = (0.5f - ac) * hi;
                } else {
                    // The mirror image of the first case, negative because the centre is covered:
                    // coverage 0.875 at 45° gives −0.3536.
                    offset = std::sqrt(2.0f * hi * lo * (1.0f - ac)) - 0.5f * (lo + hi);
                }
            }
            // Coverage places the edge as if the threshold were 0.5; this moves it to the real
            // one. For an axis-aligned edge the result is threshold − coverage, so a cell exactly
            // at the threshold has distance 0. Inside the shape it is negative and turns the
            // vector outwards.
            const float reach = offset + threshold - 0.5f;
            const size_t c = size_t(y) * size_t(w) + size_t(x);
            vx[c] = reach * gx;
            vy[c] = reach * gy;
        }
    }

    // 2. Every cell takes the nearest seed's outline.
    PropagateVectors(vx, vy, w, h);

    // 3. Lengths, negative inside.
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const size_t c = size_t(y) * size_t(w) + size_t(x);
            const bool inside = threshold <= float(mask[c]) * kInverse255;
            const float length = std::sqrt(vx[c] * vx[c] + vy[c] * vy[c]);
            // Two side neighbours across the threshold lead to at least one seed, so a grid
            // without seeds lies wholly on one side; its cells keep the marker value with that
            // side's sign.
            if (length >= kGridNoOutline) {
                values[c] = inside ? -kGridNoOutline : kGridNoOutline;
            } else {
                values[c] = inside ? -length : length;
            }
        }
    }
    // The vectors are no longer needed, so vx is overwritten as scratch.
    GaussianBlurGrid(values, w, h, kGridBlurSigma, vx);
}

void GaussianBlurGrid(float* values, int32_t w, int32_t h, float sigma, float* scratch)
{
    // The negated test also turns away a sigma that is not a number.
    if (!(sigma > 0.05f) || w < 1 || h < 1) return;
    // Three sigmas to either side: kGridBlurSigma gives ceil(2.4) = 3, a window of 7 cells.
    const int32_t R = std::min(kMostBlurRadius, int32_t(std::ceil(3.0f * sigma)));
    float weights[2 * kMostBlurRadius + 1];
    float total = 0.0f;
    for (int32_t i = -R; i <= R; ++i) {
        weights[i + R] = std::exp(-0.5f * float(i * i) / (sigma * sigma));
        total += weights[i + R];
    }
    // With weights that add up to 1, a constant area keeps its value and distances are not scaled.
    for (int32_t i = 0; i <= 2 * R; ++i) weights[i] /= total;

    // Rows are blurred into scratch and columns back into values. Writing over the source within
    // one pass would feed blurred cells into their neighbours' sums.
    for (int32_t y = 0; y < h; ++y) {
        const float* line = values + size_t(y) * size_t(w);
        float* out = scratch + size_t(y) * size_t(w);
        for (int32_t x = 0; x < w; ++x) {
            float sum = 0.0f;
            for (int32_t i = -R; i <= R; ++i) sum += line[std::clamp(x + i, 0, w - 1)] * weights[i + R];
            out[x] = sum;
        }
    }
    for (int32_t y = 0; y < h; ++y) {
        float* out = values + size_t(y) * size_t(w);
        for (int32_t x = 0; x < w; ++x) {
            float sum = 0.0f;
            for (int32_t i = -R; i <= R; ++i)
                sum += scratch[size_t(std::clamp(y + i, 0, h - 1)) * size_t(w) + size_t(x)] * weights[i + R];
            out[x] = sum;
        }
    }
}

int32_t FarCellFactor(float cell_size)
{
    if (!(cell_size > 0.0f)) return 1;
    // Rounded to the nearest whole factor: cell size 1 gives 8, size 3 gives 3 (far cells of 9
    // units), and size 20 gives 0, which is raised to 1.
    const float k = kFarCellUnits / cell_size + 0.5f;
    // Cells far below a unit would take absurd factors: held at a million.
    return std::max(1, int32_t(std::min(k, 1e6f)));
}

// Needs the finished, blurred near values and a grid whose width, height, cell size and origin are
// set. c0 and r0 count far cells and may be negative, which puts the far field's corner outside
// the near grid.
void BuildFarField(DistanceGrid* grid, const float* near, int32_t c0, int32_t r0, int32_t far_width,
                   int32_t far_height, float* far, float* vx, float* vy)
{
    const int32_t k = FarCellFactor(grid->cell_size);
    const float F = float(k) * grid->cell_size;
    const int64_t W = grid->width, H = grid->height;

    // 1. Far cells over the inner part of the near grid take its value in far
    // cells, and where the near gradient is clear, a seed towards the surface.
    for (int32_t j = 0; j < far_height; ++j) {
        for (int32_t i = 0; i < far_width; ++i) {
            const size_t f = size_t(j) * size_t(far_width) + size_t(i);
            far[f] = kGridNoOutline;
            vx[f] = kGridNoOutline;
            vy[f] = kGridNoOutline;
            // A far cell's centre falls exactly on a near cell's centre, so values are copied
            // without interpolation. 64 bits keep the product with a large factor from
            // overflowing.
            const int64_t col = int64_t(k) * (int64_t(i) + c0), row = int64_t(k) * (int64_t(j) + r0);
            // W − 5 is the last column less kFarBorderCells: a width of 100 admits columns 4 to
            // 95. This avoids cells whose blur window was clamped at the border, and keeps the
            // differences at ±1 below within the array.
            if (col < kFarBorderCells || col > W - 5 || row < kFarBorderCells || row > H - 5) continue;
            const auto at = [&](int64_t x, int64_t y) { return near[size_t(y * W + x)]; };
            const float d = at(col, row);
            far[f] = d / float(k);
            if (!(std::fabs(d) < kFarSeedValue)) continue;
            // Distance in cells per cell, so about 1 where one stretch of outline is nearest. It
            // drops where opposite sides compete, and the direction is then too vague for a seed.
            const float gx = (at(col + 1, row) - at(col - 1, row)) / 2.0f;
            const float gy = (at(col, row + 1) - at(col, row - 1)) / 2.0f;
            const float length = std::sqrt(gx * gx + gy * gy);
            if (!(length >= kFarSeedGradient)) continue;
            // Minus the distance times the unit gradient leads to the outline from either side, as
            // d is negative inside. With d = 12, k = 8 and gradient (1, 0) the vector is (−1.5, 0)
            // far cells.
            vx[f] = -(d / float(k)) * gx / length;
            vy[f] = -(d / float(k)) * gy / length;
        }
    }

    // 2. The seeds' outline carried outwards; cells beyond the near grid take
    // its (unsigned) distance.
    PropagateVectors(vx, vy, far_width, far_height);
    const size_t cells = size_t(far_width) * size_t(far_height);
    for (size_t f = 0; f < cells; ++f) {
        // Cells that took a near value keep it with its sign; the others still hold the marker.
        // Without a usable seed the vector is longer than kGridNoOutline and is cut back to it.
        if (far[f] >= kGridNoOutline) far[f] = std::min(kGridNoOutline, std::sqrt(vx[f] * vx[f] + vy[f] * vy[f]));
    }

    grid->far_width = far_width;
    grid->far_height = far_height;
    grid->far_cell_size = F;
    // c0 far cells of F units from near cell (0, 0): with cell size 1, k = 8 and c0 = −3 the far
    // origin lies 24 units before the near one.
    grid->far_origin_x = grid->origin_x + float(c0) * F;
    grid->far_origin_y = grid->origin_y + float(r0) * F;
}

// Values come as a separate argument because the grid's own data pointer may be null; only its
// size, cell size and origin are read. The area output is optional.
int32_t InsideCentroidArea(const DistanceGrid& grid, const float* values, float centroid[2], float* area)
{
    centroid[0] = centroid[1] = 0.0f;
    if (area) *area = 0.0f;
    if (!values || grid.width < 1 || grid.height < 1) return 0;
    double count = 0.0, columns = 0.0, rows = 0.0;
    for (int32_t y = 0; y < grid.height; ++y) {
        const float* line = values + size_t(y) * size_t(grid.width);
        for (int32_t x = 0; x < grid.width; ++x) {
            // Strictly negative, so a cell exactly on the outline, or one that is not a number,
            // counts as outside.
            if (!(line[x] < 0.0f)) continue;
            count += 1.0;
            columns += double(x);
            rows += double(y);
        }
    }
    if (count == 0.0) return 0;
    // The mean column and row are fractional cell indices; cell size and origin turn them into
    // layer-plane coordinates.
    centroid[0] = float(columns / count) * grid.cell_size + grid.origin_x;
    centroid[1] = float(rows / count) * grid.cell_size + grid.origin_y;
    if (area) *area = float(count) * grid.cell_size * grid.cell_size;
    return 1;
}

uint64_t HashWords64(const void* data, uint64_t bytes)
{
    uint64_t h = 0x9E3779B97F4A7C15ull;
    const auto* p = static_cast<const uint8_t*>(data);
    // Words are chained, so their order matters. 20 bytes hash as two words, and fewer than 8
    // return the starting value without reading the data.
    for (uint64_t i = 0; i + 8 <= bytes; i += 8) {
        uint64_t w = 0;
        // Assembled byte by byte, so the data needs no alignment and the result is the same on
        // machines of either byte order.
        for (int b = 7; b >= 0; --b) w = (w << 8) | p[i + uint64_t(b)];  // little-endian
        h ^= w;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    return h;
}

// --- 3. Point queries ------------------------------------------------------------------------

namespace {

// g clamped into [0, n − 1] (a value that is not a number as 0), with the
// amount by which it lay outside.
float ClampIndex(float g, int32_t n, float* excess)
{
    *excess = 0.0f;
    if (!(g >= 0.0f)) {
        *excess = g < 0.0f ? -g : 0.0f;
        return 0.0f;
    }
    const float top = float(n - 1);
    // With n = 10 an index of 11.5 becomes 9 with an excess of 2.5.
    if (g > top) {
        *excess = g - top;
        return top;
    }
    return g;
}

}  // namespace

float GridDistance2D(const DistanceGrid& grid, float x, float y)
{
    if (!grid.data || grid.width < 1 || grid.height < 1 || !(grid.cell_size > 0.0f)) return kGridNoOutline;
    const float inv = 1.0f / grid.cell_size;
    float ex, ey;
    const float gx = ClampIndex((x - grid.origin_x) * inv, grid.width, &ex);
    const float gy = ClampIndex((y - grid.origin_y) * inv, grid.height, &ey);
    // The excess is in cells, like the stored values, and is 0 inside the grid.
    const float e = (ex > 0.0f || ey > 0.0f) ? std::sqrt(ex * ex + ey * ey) : 0.0f;

    // The cell whose corner taps surround the point; a grid one cell across
    // takes the same cell for both taps.
    const int32_t ix = std::max(0, std::min(int32_t(gx), grid.width - 2));
    const int32_t iy = std::max(0, std::min(int32_t(gy), grid.height - 2));
    const int32_t jx = std::min(ix + 1, grid.width - 1), jy = std::min(iy + 1, grid.height - 1);
    // At the last cell centre the left tap is one cell back and the fraction is exactly 1, so the
    // last value is returned without reading past the row.
    const float fx = gx - float(ix), fy = gy - float(iy);
    const float* v = grid.data;
    const size_t W = size_t(grid.width);
    const float top = v[size_t(iy) * W + size_t(ix)] + (v[size_t(iy) * W + size_t(jx)] - v[size_t(iy) * W + size_t(ix)]) * fx;
    const float bottom =
        v[size_t(jy) * W + size_t(ix)] + (v[size_t(jy) * W + size_t(jx)] - v[size_t(jy) * W + size_t(ix)]) * fx;
    // Blend and excess are both in cells and are scaled together: a border value of 5 with
    // excesses 3 and 4 gives 10 cells, or 20 units at cell size 2.
    return (top + (bottom - top) * fy + e) * grid.cell_size;
}

float ExtrudedDistance(float d, float h, float z)
{
    if (!(h > 0.0f)) return d;
    const float e = std::fabs(z) - h;
    // Within the slab and the outline both terms are at most 0, and the larger one belongs to the
    // nearest face.
    if (std::max(d, e) <= 0.0f) return std::max(d, e);
    // Outside, a term that is not exceeded counts as 0, leaving the straight distance to a face;
    // if both are exceeded the nearest point is on the rim. d = 3, h = 2 and z = 6 give e = 4 and
    // distance 5.
    const float a = std::max(d, 0.0f), b = std::max(e, 0.0f);
    return std::sqrt(a * a + b * b);
}

float GridDistanceExtruded(const DistanceGrid& grid, float x, float y, float z)
{
    return ExtrudedDistance(GridDistance2D(grid, x, y), grid.half_thickness, z);
}

float GridDistanceGradient(const DistanceGrid& grid, float x, float y, float z, float direction[3])
{
    const float s = grid.cell_size;
    // The differences are not divided by the 2 × s between samples, so where the distance changes
    // evenly the returned length is about twice the cell size, not 1.
    direction[0] = GridDistanceExtruded(grid, x + s, y, z) - GridDistanceExtruded(grid, x - s, y, z);
    direction[1] = GridDistanceExtruded(grid, x, y + s, z) - GridDistanceExtruded(grid, x, y - s, z);
    direction[2] = GridDistanceExtruded(grid, x, y, z + s) - GridDistanceExtruded(grid, x, y, z - s);
    const float length = Normalize3(direction);
    // On a ridge or in a flat area the differences cancel; the caller still gets a unit vector and
    // can tell from the small length.
    if (!(length > kLeastDirection)) {
        direction[0] = direction[1] = 0.0f;
        direction[2] = 1.0f;
    }
    return length;
}

int32_t GridGradientBSpline(const DistanceGrid& grid, const float* values, float x, float y, float* value,
                            float gradient[2], float second[3])
{
    if (!values) return 0;
    // A far field takes over completely: the near values are then not consulted, even for points
    // inside the near grid.
    if (grid.far_width > 0) {
        const int32_t ok = SampleGridBSpline(values + grid.far_data_offset, grid.far_width, grid.far_height,
                                             grid.far_cell_size, grid.far_origin_x, grid.far_origin_y, 1, x, y, value,
                                             gradient, second);
        // −1 tells a miss on the far field apart from the 0 of a near grid or of absent values.
        return ok ? 1 : -1;
    }
    if (grid.width <= 3 || grid.height <= 3) return 0;
    // Spacing the taps by the far factor makes the near probe smooth over about the same 8 world
    // units as a far probe would.
    return SampleGridBSpline(values, grid.width, grid.height, grid.cell_size, grid.origin_x, grid.origin_y,
                             FarCellFactor(grid.cell_size), x, y, value, gradient, second);
}
