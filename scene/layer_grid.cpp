// One layer's distance grid (see layer_grid.h).
#include "scene/layer_grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/suites.h"

namespace {

constexpr double kPi = 3.14159265358979;
// The margin of empty cells around the layer's pixels, besides the grow margin.
constexpr int32_t kGridMargin = 2;

// Rounds up to an even count: 5 becomes 6 and 6 stays. A run of floats padded this way fills whole
// 8-byte words.
int64_t Even(int64_t n) { return n + (n & 1); }
// Rounds up to a multiple of 8, so 13 becomes 16 and 16 stays. The byte mask needs this so that
// the float arrays placed behind it start aligned.
int64_t Align8(int64_t n) { return (n + 7) & ~int64_t(7); }

}  // namespace

// --- Host resources ---------------------------------------------------------------------------

bool HostBuffer::Allocate(int64_t bytes)
{
    // Whatever was held goes first, and Free also zeroes the size, so each failure below leaves
    // the buffer empty. The old contents are lost; Grow is the call that keeps them.
    Free();
    bytes = std::max<int64_t>(bytes, 8);
    handle = suite->host_new_handle(A_u_longlong(bytes));
    if (!handle) return false;
    data = suite->host_lock_handle(handle);
    if (!data) {
        suite->host_dispose_handle(handle);
        handle = nullptr;
        return false;
    }
    size_ = bytes;
    return true;
}

// A call that enlarges the buffer moves the contents to another handle, so pointers taken earlier
// from As or `data` must be fetched again.
bool HostBuffer::Grow(int64_t bytes)
{
    if (handle && bytes <= size_) return true;
    if (!handle) return Allocate(bytes);
    // A new handle with the contents copied: hosts need not resize handles.
    const int64_t wanted = std::max(bytes, 2 * size_);
    // With 100 bytes held, a request for 120 gets 200 and a request for 500 gets 500. Doubling
    // keeps the number of copies low when a buffer grows in small steps.
    PF_Handle grown = suite->host_new_handle(A_u_longlong(wanted));
    if (!grown) return false;
    void* p = suite->host_lock_handle(grown);
    if (!p) {
        suite->host_dispose_handle(grown);
        return false;
    }
    std::memcpy(p, data, size_t(size_));
    // The old handle may go only after the copy has read from it. Free also clears the three
    // fields that are set next.
    Free();
    handle = grown;
    data = p;
    size_ = wanted;
    return true;
}

void HostBuffer::Free()
{
    // Doing nothing when empty lets the destructor run after Release or a failed Allocate.
    if (!handle) return;
    suite->host_unlock_handle(handle);
    suite->host_dispose_handle(handle);
    handle = nullptr;
    data = nullptr;
    size_ = 0;
}

PF_Handle HostBuffer::Release()
{
    // The caller becomes the owner and must dispose the handle. Clearing the fields keeps the
    // destructor from disposing it too; an empty buffer returns null.
    PF_Handle h = handle;
    if (h) suite->host_unlock_handle(h);
    handle = nullptr;
    data = nullptr;
    size_ = 0;
    return h;
}

CheckedOutLayer::CheckedOutLayer(PF_InData* in, A_long index, A_long time) : in_data(in)
{
    ok = in_data->inter.checkout_param(in_data->effect_ref, index, time, in_data->time_step, in_data->time_scale,
                                       &def) == PF_Err_NONE;
}

CheckedOutLayer::~CheckedOutLayer()
{
    // Only a checkout that succeeded is paired with a checkin.
    if (ok) in_data->inter.checkin_param(in_data->effect_ref, &def);
}

bool CheckedOutLayer::HasPicture() const
{
    const PF_LayerDef& l = def.u.ld;
    return ok && l.data && l.width > 0 && l.height > 0 && l.extent_hint.left < l.extent_hint.right &&
           l.extent_hint.top < l.extent_hint.bottom;
}

double UnitsPerPixel(float layer_scale, const PF_RationalScale& downsample)
{
    // A numerator below 1 would divide by zero or turn the sign. At half resolution (1 / 2) a
    // layer scale of 1.5 gives 3 units per pixel.
    if (downsample.num < 1 || downsample.den == 0) return double(layer_scale);
    return double(layer_scale) * (double(downsample.den) / double(downsample.num));
}

int32_t SampleLayerMask(const PF_LayerDef& layer, int16_t bit_depth, int32_t channel, int32_t columns, int32_t rows,
                        const int32_t* f, uint8_t* mask)
{
    // `f` holds six runs end to end: three of `columns` entries, then three of `rows`. For 4
    // columns and 3 rows they start at 0, 4, 8, 12, 15 and 18, 21 entries in all.
    // BuildLayerDistanceGrid writes them in this same order.
    const bool luma = channel == 2;
    const int32_t* cs = f;
    const int32_t* ce = cs + columns;
    const int32_t* cn = ce + columns;
    const int32_t* rs = cn + columns;
    const int32_t* re = rs + rows;
    const int32_t* rn = re + rows;
    if (bit_depth == 32) return SampleGridFloat(layer, luma, columns, rows, cs, ce, cn, rs, re, rn, mask);
    if (bit_depth == 16) return SampleGrid16(layer, luma, columns, rows, cs, ce, cn, rs, re, rn, mask);
    // Any depth other than 32 or 16 is read as 8 bits.
    return SampleGrid8(layer, luma, columns, rows, cs, ce, cn, rs, re, rn, mask);
}

MaskCover MaskCoverOf(const uint8_t* mask, int32_t columns, int32_t rows)
{
    // The box starts inside out, so the first covered cell sets all four sides.
    MaskCover cover{columns, rows, -1, -1, 0.0};
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < columns; ++x) {
            const uint8_t v = mask[size_t(y) * size_t(columns) + size_t(x)];
            if (!v) continue;
            cover.sum += v;
            cover.x0 = std::min(cover.x0, x);
            cover.x1 = std::max(cover.x1, x);
            cover.y0 = std::min(cover.y0, y);
            cover.y1 = std::max(cover.y1, y);
        }
    return cover;
}

double EquivalentRadius(double sum, double cell)
{
    // `sum` / 255 is the covered area in full cells, and the radius follows from area = pi r². A
    // sum of 25500 with cells of side 2 is 100 cells, area 400, radius about 11.28.
    return std::sqrt(sum / 255.0 * cell * cell / kPi);
}

// --- One grid ---------------------------------------------------------------------------------

bool BuildLayerDistanceGrid(PF_InData* in_data, SuiteHolder& suites, A_long layer_index, A_long time,
                            const LayerGridSettings& settings, float x_scale, float y_scale, DistanceGrid* grid,
                            PF_Handle* handle, uint64_t* checksum)
{
    *handle = nullptr;
    *checksum = 0;
    const auto* handles = HandleSuite(suites);

    // 1. The layer's pixels.
    CheckedOutLayer layer(in_data, layer_index, time);
    if (!layer.HasPicture()) return false;
    const PF_LayerDef& pixels = layer.def.u.ld;
    const int32_t w = pixels.width, h = pixels.height;

    // 2, 3. Cell size and grid size.
    const double Ex = UnitsPerPixel(x_scale, in_data->downsample_x);
    const double Ey = UnitsPerPixel(y_scale, in_data->downsample_y);
    // The cells are square, so the side starts from the geometric mean of the two pixel sizes: 2
    // and 8 at factor 0.5 give 4 / 0.5 = 8. FitGridSize takes `c` by address, and everything below
    // uses the value it leaves there.
    double c = std::sqrt(Ex * Ey) / double(settings.resolution_factor);
    int32_t W = 0, H = 0, g = 0;
    if (!FitGridSize(double(w) * Ex, double(h) * Ey, settings.grow, &c, &W, &H, &g)) return false;
    const int32_t m = g + kGridMargin;
    const int64_t cells = int64_t(W) * H;

    // 4. One scratch buffer: the mask, two transform arrays, the footprints.
    HostBuffer scratch(handles);
    const int64_t mask_bytes = Align8(cells);
    const int64_t footprint_offset = mask_bytes + 8 * cells;
    // For 5 × 3 cells the mask takes 16 bytes, the two float arrays 120 and the six footprint runs
    // 96, so 232 in all.
    if (!scratch.Allocate(footprint_offset + 4 * 3 * (int64_t(W) + H))) return false;
    uint8_t* mask = scratch.As<uint8_t>();
    float* scratch_x = scratch.As<float>(mask_bytes);
    float* scratch_y = scratch_x + cells;
    int32_t* footprints = scratch.As<int32_t>(footprint_offset);

    // 5, 6. Footprints and the coverage mask.
    BoxFootprints(W, c / Ex, w, m, footprints, footprints + W, footprints + 2 * W);
    BoxFootprints(H, c / Ey, h, m, footprints + 3 * W, footprints + 3 * W + H, footprints + 3 * W + 2 * H);
    // A largest value of 0 means that no cell is covered, so there is no shape to measure
    // distances to.
    if (SampleLayerMask(pixels, settings.bit_depth, settings.channel, W, H, footprints, mask) == 0) return false;

    // 7. The record.
    *grid = DistanceGrid{};
    grid->width = W;
    grid->height = H;
    grid->cell_size = float(c);
    // The origin is the centre of cell 0, which lies `m` cells outside the picture. With m = 3 and
    // c = 2 it is -5, so cell 3 is centred at 1, half a cell inside the picture's edge.
    grid->origin_x = float((0.5 - m) * c + double(pixels.origin_x) * Ex);
    grid->origin_y = float((0.5 - m) * c + double(pixels.origin_y) * Ey);
    grid->data = nullptr;

    // 8. The far field's window around the visible cells.
    int32_t c0 = 0, r0 = 0, far_w = 0, far_h = 0;
    if (settings.far_margin >= 0.0f) {
        const MaskCover cover = MaskCoverOf(mask, W, H);
        const int32_t x0 = cover.x0, x1 = cover.x1, y0 = cover.y0, y1 = cover.y1;
        const float S = grid->cell_size;
        const float r = float(EquivalentRadius(cover.sum, double(S)));
        const float F = float(FarCellFactor(S)) * S;
        const float G = std::max(settings.grow, 0.0f);
        const float R = (r + G) * kProbeReachScale + settings.far_margin + G + F;
        const float lx = float(x0) * S + grid->origin_x, hx = float(x1) * S + grid->origin_x;
        const float ly = float(y0) * S + grid->origin_y, hy = float(y1) * S + grid->origin_y;
        // The window is counted in far cells from the near grid's origin. If the covered cells run
        // from 10 to 30 past it, with R = 20 and F = 8, the first column is floor(-10 / 8) - 1 =
        // -3 and the width is 7 + 3 + 3 = 13, so the columns run from -3 to 9.
        const double fc0 = std::floor((lx - R - grid->origin_x) / F) - 1.0;
        const double fr0 = std::floor((ly - R - grid->origin_y) / F) - 1.0;
        const double fw = std::ceil((hx + R - grid->origin_x) / F) - fc0 + 3.0;
        const double fh = std::ceil((hy + R - grid->origin_y) / F) - fr0 + 3.0;
        // The limits are tested while the numbers are still doubles, because casting an oversized
        // one to int32_t is undefined. NaN fails the test as well. A refused window leaves the far
        // size at 0, and the near grid is still built.
        if (fw > 0.0 && fh > 0.0 && fw * fh <= double(kMostGridCells) && std::fabs(fc0) < 1e9 &&
            std::fabs(fr0) < 1e9) {
            c0 = int32_t(fc0);
            r0 = int32_t(fr0);
            far_w = int32_t(fw);
            far_h = int32_t(fh);
        }
    }
    const int64_t far_cells = int64_t(far_w) * far_h;

    // 9, 10. The values: the distance transform, padded to an even count.
    HostBuffer out(handles);
    const int64_t near_count = Even(cells);
    const int64_t total_bytes = 4 * (near_count + Even(far_cells));
    if (!out.Allocate(total_bytes)) return false;
    float* values = out.As<float>();
    SignedDistanceTransform(mask, W, H, settings.threshold, values, scratch_x, scratch_y);
    // The pad is hashed with the values, so it must not hold leftover memory.
    if (near_count != cells) values[cells] = 0.0f;

    // 11. The far field, on the near scratch when it fits there.
    if (far_cells > 0) {
        float* far = values + near_count;
        if (Even(far_cells) != far_cells) far[far_cells] = 0.0f;
        HostBuffer far_scratch(handles);
        float* fx = scratch_x;
        float* fy = scratch_y;
        // The distance transform is finished with its two arrays, each `cells` floats long, so
        // they can be reused when the far field has no more cells than the near one.
        bool room = far_cells <= cells;
        if (!room && far_scratch.Allocate(8 * far_cells)) {
            fx = far_scratch.As<float>();
            fy = fx + far_cells;
            room = true;
        }
        if (room) {
            BuildFarField(grid, values, c0, r0, far_w, far_h, far, fx, fy);
            grid->far_data_offset = near_count;
        } else {
            // Running out of memory here costs only the far field. Its space is already part of
            // the buffer and the hash, so it is zeroed, and `far_data_offset` keeps its default.
            std::fill(far, far + Even(far_cells), 0.0f);
        }
    }

    // 12, 13. Checksum over every byte, pads included; centroid and area.
    *checksum = HashWords64(values, uint64_t(total_bytes));
    float centroid[2];
    grid->has_inside = InsideCentroidArea(*grid, values, centroid, &grid->inside_area);
    grid->centroid_x = centroid[0];
    grid->centroid_y = centroid[1];

    // 14. Handed out unlocked; the scratch and the parameter go back.
    *handle = out.Release();
    return true;
}
