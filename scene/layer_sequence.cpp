// A layer collider's distance sequence (see layer_sequence.h and
// BuildLayerColliderSequence in layer_colliders.h), in phases:
//   1. Whether the layer needs a sequence, and its reference cell size
//   2. Sampling: each sampled time's coverage mask, de-duplicated by content
//   3. Windows: one grid per distinct mask and neighbourhood
//   4. Levels: each window coarsened to its share of the budget
//   5. The grids: distance transforms (and far fields) into one buffer
//   6. Rates of surface motion between samples, and the checksum
#include "scene/layer_sequence.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "host/suites.h"
#include "scene/distance_sequence.h"
#include "scene/layer_colliders.h"
#include "scene/layer_inputs.h"

namespace {

// The base grid's origin in SampleOneFrame depends on this value: with 2 margin cells before the
// picture, the centre of cell 0 lies 2 − 0.5 = 1.5 cells ahead of the picture's edge, which is the
// 1.5 used there. Change both together.
constexpr int32_t kBaseMargin = 2;            // empty base cells around a sampled picture
// DistanceGridWindow applies this below the box through `r` and above it through the 9 it adds to
// the size (8 cells plus one, because the last cell counts too). A change here needs the same
// change to that 9.
constexpr int32_t kWindowMargin = 8;          // empty level cells around a window's box
constexpr int32_t kMostLevel = 64;
constexpr int64_t kSequenceBytes = 268435456; // all grids of a sequence together
constexpr int64_t kLeastWindowBytes = 1048576;
// Box edges are stored as floats while origins and cell sizes are doubles, so an edge that belongs
// on a cell centre can come out slightly to one side of it.
constexpr double kBoxTolerance = 1e-4;        // in level cells, when a box edge lies on a cell centre

// Rounds up to a multiple of 8 (13 gives 16, 16 stays 16), so that the float arrays placed after
// the mask bytes in the scratch buffer start aligned.
int64_t Align8(int64_t n) { return (n + 7) & ~int64_t(7); }

// A double held within the 32-bit range.
int32_t Int32Of(double v) { return int32_t(std::clamp(v, double(INT32_MIN), double(INT32_MAX))); }

// FNV-1a, 64 bits, over little-endian words.
struct Fnv64 {
    uint64_t h = 0xcbf29ce484222325ull;
    void Byte(uint8_t b)
    {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    void Bytes(const uint8_t* p, size_t n)
    {
        for (size_t i = 0; i < n; ++i) Byte(p[i]);
    }
    // Taking the lowest byte first by shifting, instead of hashing the memory of the integer,
    // gives the same hash whatever the machine's byte order.
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i) Byte(uint8_t(v >> (8 * i)));
    }
    void U64(uint64_t v)
    {
        for (int i = 0; i < 8; ++i) Byte(uint8_t(v >> (8 * i)));
    }
    // Hashes the bit pattern, not the value: 0.0 and −0.0 compare equal but hash differently. The
    // copy through memcpy avoids reading a float through an integer pointer.
    void F32(float f)
    {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
};

// What the sequence is built from.
struct SequenceInputs {
    PF_InData* in_data;
    A_long layer_index;
    LayerGridSettings settings;
    float half_thickness;
    // Sample i lies at effect time time_step × (first + step × i), see SampleTime; `n` counts the
    // real samples, without the two extra neighbours.
    int32_t first, step, n, time_step;
    double interval;
    int32_t budget;
};

// The working buffers, all released when the build ends.
struct SequenceWork {
    // Masks and windows hold n records, which suffices because a real sample adds at most one of
    // each. The pool grows during sampling, so records refer to it by byte offset and not by
    // pointer.
    HostBuffer frames, masks, windows, pool, scratch, footprints;
    int32_t mask_count = 0;
    int32_t window_count = 0;
    int64_t pool_bytes = 0;
    bool missing = false;   // some real sample has no grid

    explicit SequenceWork(const PF_HandleSuite2* h)
        : frames(h), masks(h), windows(h), pool(h), scratch(h), footprints(h)
    {
    }
    // The frame buffer has n + 2 records: record 0 is the neighbour before the range and record n
    // + 1 the one after it. The shift by one lets AssignWindows ask for s − 1 and s + 1 without
    // bounds checks.
    SampledFrame& Frame(int32_t i) const { return frames.As<SampledFrame>()[i + 1]; }  // i = −1 .. n
    DistinctMask* Masks() const { return masks.As<DistinctMask>(); }
    GridWindow* Windows() const { return windows.As<GridWindow>(); }
};

// Widened to 64 bits before multiplying, so that large frame numbers do not overflow. With
// time_step 100, first 10 and step 2, sample −1 lies at 100 × (10 − 2) = 800.
int64_t SampleTime(const SequenceInputs& in, int32_t i)
{
    return int64_t(in.time_step) * (int64_t(in.first) + int64_t(in.step) * i);
}

// --- 1. Whether a sequence is needed --------------------------------------------------------

// A layer whose content never changes needs one only when it appears or
// disappears within the samples.
bool ContentChanges(const SequenceInputs& in, SuiteHolder& suites, AEGP_LayerH layer, bool span_known, double in_point,
                    double end)
{
    // Animated content settles the answer, whatever the span. Without a known span, appearing or
    // disappearing cannot be established, so still content then counts as unchanging.
    if (LayerContentIsAnimated(suites, layer)) return true;
    if (!span_known) return false;
    A_Time t0{0, 0}, t1{0, 0};
    if (!EffectTimeToCompTime(in.in_data, suites, SampleTime(in, 0), &t0) ||
        !EffectTimeToCompTime(in.in_data, suites, SampleTime(in, in.n - 1), &t1))
        return false;
    // Uses the same half-open span as SampleOneFrame: the layer is there at its in point but gone
    // at its end. With samples from 0 s to 4 s, an end of exactly 4 s already makes the last
    // sample empty, hence `<=`.
    return in_point > double(t0.value) / double(t0.scale) || end <= double(t1.value) / double(t1.scale);
}

// The cell is the geometric mean of the layer's world size per pixel in x and y, divided by the
// resolution factor: 2 and 8 units per pixel at factor 2 give √16 / 2 = 2. When the basis cannot
// be read or the cell is not positive, the layer scales are left out and the downsampling alone
// decides.
float ReferenceCellSize(const SequenceInputs& in, SuiteHolder& suites, AEGP_LayerH layer, const A_Time& now)
{
    const double dx = UnitsPerPixel(1.0f, in.in_data->downsample_x);
    const double dy = UnitsPerPixel(1.0f, in.in_data->downsample_y);
    const double r = double(in.settings.resolution_factor);
    TransformSample s;
    float xs = 0.0f, ys = 0.0f;
    if (LayerWorldBasis(suites, layer, now, &s, &xs, &ys)) {
        const float cell = float(std::sqrt(double(xs) * dx * dy * double(ys)) / r);
        if (cell > 0.0f) return cell;
    }
    return float(std::sqrt(dx * dy) / r);
}

// --- 2. Sampling ----------------------------------------------------------------------------

// The content hash of a mask's bounding box: its size, its place and cell,
// then its bytes row by row.
uint64_t BoxHash(const uint8_t* mask, int32_t W, int32_t c0, int32_t r0, int32_t columns, int32_t rows, float min_x,
                 float min_y, float cell)
{
    // The size goes in first, so that the same bytes arranged as 2 × 3 and 3 × 2 differ. The place
    // and cell go in because a grid is fixed in the layer plane: the same shape moved elsewhere
    // must count as another mask.
    Fnv64 f;
    f.U32(uint32_t(columns));
    f.U32(uint32_t(rows));
    f.F32(min_x);
    f.F32(min_y);
    f.F32(cell);
    // `W` is the row stride of the whole base grid; the hash covers just the box's part of each
    // row, so the empty surroundings do not affect it.
    for (int32_t r = 0; r < rows; ++r) f.Bytes(mask + size_t(r0 + r) * size_t(W) + size_t(c0), size_t(columns));
    return f.h;
}

// The distinct mask of a real sample's box: an earlier one of the same
// content, or a new one with its bytes in the pool. −2 when the pool cannot
// grow (the build is abandoned).
int32_t DistinctMaskOf(SequenceWork& work, const uint8_t* mask, int32_t W, int32_t c0, int32_t r0, int32_t columns,
                       int32_t rows, float min_x, float min_y, double x0, double y0, double cell)
{
    const uint64_t hash = BoxHash(mask, W, c0, r0, columns, rows, min_x, min_y, float(cell));
    DistinctMask* masks = work.Masks();
    for (int32_t k = 0; k < work.mask_count; ++k) {
        const DistinctMask& m = masks[k];
        // The place needs no comparison of its own, as the hash covers min_x and min_y. The cell
        // is compared here as a double, while the hash takes it rounded to float.
        if (m.hash == hash && m.columns == columns && m.rows == rows && m.cell_size == cell) return k;
    }
    const int64_t bytes = int64_t(columns) * rows;
    // Grow first, and take the pool pointer afterwards, since growing may change where the buffer
    // lies. The answer −2 stays apart from −1, which in a frame means a sample without a mask.
    if (!work.pool.Grow(work.pool_bytes + bytes)) return -2;
    uint8_t* pool = work.pool.As<uint8_t>(work.pool_bytes);
    // Rows are packed without gaps, `columns` bytes apart, and LevelMask reads them back with that
    // stride. The copy is needed because the next sample overwrites the scratch mask.
    for (int32_t r = 0; r < rows; ++r)
        std::memcpy(pool + size_t(r) * size_t(columns), mask + size_t(r0 + r) * size_t(W) + size_t(c0), size_t(columns));
    DistinctMask& m = masks[work.mask_count];
    m = DistinctMask{hash, x0, y0, cell, c0, r0, columns, rows, work.pool_bytes};
    work.pool_bytes += bytes;
    return work.mask_count++;
}

// Missing concerns one sample, which gets no grid while the build goes on; Abandon means a working
// buffer could not grow and ends the whole build.
enum class Sampled { Done, Missing, Abandon };

// One sampled time: its picture's mask, box and radius, and for a real
// sample its distinct mask.
Sampled SampleOneFrame(const SequenceInputs& in, SuiteHolder& suites, AEGP_LayerH layer, bool span_known,
                       double in_point, double end, int32_t i, SequenceWork& work)
{
    // Samples −1 and n are neighbours outside the range. They contribute a box and a radius to the
    // windows beside them, but get no mask and no entry in the map.
    const bool real = i >= 0 && i < in.n;
    SampledFrame& frame = work.Frame(i);
    // Set before the first early return, so that a Missing sample is left with mask −1 and no
    // content, which AssignWindows tests.
    frame = SampledFrame{-1, 0, {0, 0, 0, 0}, 0.0f};

    // The layer there at all, its scales, and its pixels.
    A_Time t{0, 0};
    const int64_t time = SampleTime(in, i);
    if (!EffectTimeToCompTime(in.in_data, suites, time, &t)) return Sampled::Missing;
    const double seconds = double(t.value) / double(t.scale);
    if (span_known && (seconds < in_point || seconds >= end)) return Sampled::Missing;
    TransformSample basis;
    float xs = 0.0f, ys = 0.0f;
    if (!LayerWorldBasis(suites, layer, t, &basis, &xs, &ys)) return Sampled::Missing;
    // The checkout takes the effect time, whereas the span test and the basis above use the
    // composition time. `pixels` refers into `picture`, so `picture` must outlive the sampling
    // below.
    CheckedOutLayer picture(in.in_data, in.layer_index, A_long(time));
    if (!picture.HasPicture()) return Sampled::Missing;
    const PF_LayerDef& pixels = picture.def.u.ld;

    // The base grid of this picture: the layer's cell at this scale.
    const double Ex = UnitsPerPixel(xs, in.in_data->downsample_x);
    const double Ey = UnitsPerPixel(ys, in.in_data->downsample_y);
    // `c` goes to FitGridSize by address and may come back changed, so the footprints, origin, box
    // and radius below must use its value after that call.
    double c = std::sqrt(Ex * Ey) / double(in.settings.resolution_factor);
    int32_t W = 0, H = 0, g = 0;
    if (!FitGridSize(double(pixels.width) * Ex, double(pixels.height) * Ey, 0.0f, &c, &W, &H, &g))
        return Sampled::Missing;
    // The footprints are three int32 arrays of W entries for the columns, followed by three of H
    // for the rows: 100 × 50 cells take 4 × 3 × 150 = 1800 bytes.
    if (!work.scratch.Grow(Align8(int64_t(W) * H)) || !work.footprints.Grow(4 * 3 * (int64_t(W) + H)))
        return Sampled::Abandon;
    uint8_t* mask = work.scratch.As<uint8_t>();
    int32_t* f = work.footprints.As<int32_t>();
    // c / Ex is the width of a cell in picture pixels, the unit in which the footprints are laid
    // over the picture.
    BoxFootprints(W, c / Ex, pixels.width, kBaseMargin, f, f + W, f + 2 * W);
    BoxFootprints(H, c / Ey, pixels.height, kBaseMargin, f + 3 * W, f + 3 * W + H, f + 3 * W + 2 * H);
    // A result of 0 means nothing visible at the chosen channel, so a fully empty picture is
    // treated like an absent layer.
    if (SampleLayerMask(pixels, in.settings.bit_depth, in.settings.channel, W, H, f, mask) == 0)
        return Sampled::Missing;

    // The visible cells' box and equivalent radius.
    const MaskCover cover = MaskCoverOf(mask, W, H);
    const int32_t x0 = cover.x0, x1 = cover.x1, y0 = cover.y0, y1 = cover.y1;
    // The layer-plane centre of base cell (0, 0), which lies in the margin. Kept in double for the
    // mask record, while the frame's box is rounded to float.
    const double ox = double(pixels.origin_x) * Ex - 1.5 * c, oy = double(pixels.origin_y) * Ey - 1.5 * c;
    frame.has_content = 1;
    frame.box[0] = float(x0 * c + ox);
    frame.box[1] = float(y0 * c + oy);
    frame.box[2] = float(x1 * c + ox);
    frame.box[3] = float(y1 * c + oy);
    frame.radius = float(EquivalentRadius(cover.sum, c));
    if (!real) return Sampled::Done;

    // x1 and y1 are the last visible cells themselves, hence the + 1: a single visible cell gives
    // a 1 × 1 mask, although its box of cell centres has no extent.
    const int32_t k =
        DistinctMaskOf(work, mask, W, x0, y0, x1 - x0 + 1, y1 - y0 + 1, frame.box[0], frame.box[1], ox, oy, c);
    if (k == -2) return Sampled::Abandon;
    frame.mask = k;
    return Sampled::Done;
}

// --- 3. Windows -----------------------------------------------------------------------------

void AssignWindows(const SequenceInputs& in, SequenceWork& work, int32_t* map)
{
    // One mask can need several windows. For samples A, A, B with differing boxes and empty
    // neighbours outside, the first window covers A, the second A and B, and the third B and A:
    // three windows from two masks.
    GridWindow* windows = work.Windows();
    for (int32_t s = 0; s < in.n; ++s) {
        map[s] = -1;
        const SampledFrame& frame = work.Frame(s);
        if (frame.mask < 0) continue;
        // The box and radius of the sample and its neighbours with content.
        GridWindow w{};
        w.mask = frame.mask;
        std::memcpy(w.box, frame.box, sizeof w.box);
        w.radius = frame.radius;
        for (int32_t nb : {s - 1, s + 1}) {
            const SampledFrame& other = work.Frame(nb);
            // An empty neighbour has an all-zero box, which would stretch the union to the layer
            // plane's origin if it were merged.
            if (!other.has_content) continue;
            w.box[0] = std::min(w.box[0], other.box[0]);
            w.box[1] = std::min(w.box[1], other.box[1]);
            w.box[2] = std::max(w.box[2], other.box[2]);
            w.box[3] = std::max(w.box[3], other.box[3]);
            w.radius = std::max(w.radius, other.radius);
        }
        int32_t found = -1;
        for (int32_t k = 0; k < work.window_count && found < 0; ++k) {
            const GridWindow& o = windows[k];
            // Exact float comparison is enough: repeating frames copy or merge identical values
            // and so reproduce the same bits. A near miss merely costs another grid.
            if (o.mask == w.mask && o.radius == w.radius && o.box[0] == w.box[0] && o.box[1] == w.box[1] &&
                o.box[2] == w.box[2] && o.box[3] == w.box[3])
                found = k;
        }
        if (found < 0) {
            found = work.window_count++;
            // The level and far fields are still 0 here; ChooseLevels fills them in.
            windows[found] = w;
        }
        map[s] = found;
    }
}

// --- 4. Levels ----------------------------------------------------------------------------

// Chooses each window's level; false when the grids together cannot fit.
bool ChooseLevels(const SequenceInputs& in, SequenceWork& work, int64_t* total_bytes)
{
    // Each window gets an equal part of the total, but at least 1 MiB. With a budget of 10 the
    // share is 26843545 bytes, or 6710886 cells of 4 bytes. Because of that minimum, many windows
    // can still exceed the total, which is why the sum is checked below.
    const int64_t share = std::max(kLeastWindowBytes, kSequenceBytes / std::max(2, in.budget));
    int64_t total = 0;
    for (int32_t k = 0; k < work.window_count; ++k) {
        GridWindow& w = work.Windows()[k];
        const DistinctMask& mask = work.Masks()[w.mask];
        int32_t level = kMostLevel;
        for (int32_t L = 1; L <= kMostLevel; ++L) {
            // Levels are tried from the finest up and the first that fits wins. If none fits, the
            // coarsest stays and only the overall limits below decide.
            if (DistanceGridExtent(mask, &w, L, in.settings.grow, in.settings.far_margin) <= share / 4) {
                level = L;
                break;
            }
        }
        // DistanceGridExtent also writes the window's level and far fields, so the last call must
        // be for the chosen level; BuildWindowGrids relies on those fields.
        const int64_t cells = DistanceGridExtent(mask, &w, level, in.settings.grow, in.settings.far_margin);
        // Tested before the multiplication by 4, which keeps the running total far from overflow.
        if (cells > kSequenceBytes / 4) return false;
        total += 4 * cells;
        if (total > kSequenceBytes) return false;
    }
    if (total < 1) return false;
    *total_bytes = total;
    return true;
}

// --- 5. The grids ---------------------------------------------------------------------------

// The mask of a window at its level: the stored box bytes at level 1, the
// rounded mean of L × L base cells above it (cells outside the box empty).
void LevelMask(const DistinctMask& m, const uint8_t* box, int32_t level, int32_t t, int32_t u, int32_t W, int32_t H,
               uint8_t* out)
{
    std::memset(out, 0, size_t(W) * size_t(H));
    const int64_t L = level;
    for (int32_t j = 0; j < H; ++j) {
        for (int32_t i = 0; i < W; ++i) {
            // The first base cell under this level cell, counted from the box's corner. `t` and
            // `u` can be negative, so this can be too. At level 2 with first_column 1, level
            // column 0 covers base columns 0 and 1, which are box columns −1 and 0; clipping
            // leaves column 0.
            const int64_t bx0 = L * (int64_t(i) + t) - m.first_column, by0 = L * (int64_t(j) + u) - m.first_row;
            const int64_t xa = std::max<int64_t>(bx0, 0), xb = std::min<int64_t>(bx0 + L, m.columns);
            const int64_t ya = std::max<int64_t>(by0, 0), yb = std::min<int64_t>(by0 + L, m.rows);
            if (xa >= xb || ya >= yb) continue;
            uint64_t sum = 0;
            for (int64_t y = ya; y < yb; ++y)
                for (int64_t x = xa; x < xb; ++x) sum += box[y * m.columns + x];
            // Divides by the full L × L area even where the box covers part of it, so that the
            // cells outside count as empty. At level 2, one cell of 255 gives (2 + 255) / 4 = 64;
            // at level 1 the byte comes through unchanged.
            const uint64_t area = uint64_t(L * L);
            out[size_t(j) * size_t(W) + size_t(i)] = uint8_t(std::min<uint64_t>(255u, (area / 2 + sum) / area));
        }
    }
}

// The smallest value on the grid's outermost rows and columns, world units.
float BorderDistance(const DistanceGrid& g, const float* v)
{
    // Grid values are in cells, so the result is multiplied by the cell size at the end. Corners
    // are visited twice, which does not affect a minimum.
    float least = kGridNoOutline;
    for (int32_t x = 0; x < g.width; ++x) {
        least = std::min(least, v[size_t(x)]);
        least = std::min(least, v[size_t(g.height - 1) * size_t(g.width) + size_t(x)]);
    }
    for (int32_t y = 0; y < g.height; ++y) {
        least = std::min(least, v[size_t(y) * size_t(g.width)]);
        least = std::min(least, v[size_t(y) * size_t(g.width) + size_t(g.width - 1)]);
    }
    return least * g.cell_size;
}

// Fills `values` window by window, near field then far field. The buffer was sized by ChooseLevels
// from the same window sizes, so grow, far margin and levels must not change between the two.
// Offsets count floats, not bytes. Grid k belongs to window k, the index that the map holds.
bool BuildWindowGrids(const SequenceInputs& in, SequenceWork& work, float* values, SequenceGrid* grids)
{
    int64_t offset = 0;
    const bool far_wanted = in.settings.far_margin >= 0.0f;
    for (int32_t k = 0; k < work.window_count; ++k) {
        const GridWindow& w = work.Windows()[k];
        const DistinctMask& mask = work.Masks()[w.mask];
        DistanceGrid g{};
        int32_t t = 0, u = 0;
        DistanceGridWindow(mask, w, w.level, in.settings.grow, far_wanted, &g, &t, &u);
        const int64_t cells = int64_t(g.width) * g.height;
        const int64_t far_cells = int64_t(w.far_width) * w.far_height;
        // The two work arrays serve both the near transform and the far field, so they take the
        // larger of the two cell counts.
        const int64_t floats = std::max(cells, far_cells);
        // Scratch layout: the level mask's bytes padded to 8, then two float arrays of `floats`
        // entries, together 8 × floats bytes.
        if (!work.scratch.Grow(Align8(cells) + 8 * floats)) return false;
        uint8_t* level_mask = work.scratch.As<uint8_t>();
        float* sx = work.scratch.As<float>(Align8(cells));
        float* sy = sx + floats;

        LevelMask(mask, work.pool.As<uint8_t>(mask.pool_offset), w.level, t, u, g.width, g.height, level_mask);
        float* near = values + offset;
        SignedDistanceTransform(level_mask, g.width, g.height, in.settings.threshold, near, sx, sy);

        SequenceGrid& sg = grids[k];
        sg = SequenceGrid{};
        g.half_thickness = in.half_thickness;
        float centroid[2];
        g.has_inside = InsideCentroidArea(g, near, centroid, &g.inside_area);
        g.centroid_x = centroid[0];
        g.centroid_y = centroid[1];
        if (far_cells > 0) {
            BuildFarField(&g, near, w.far_column, w.far_row, w.far_width, w.far_height, near + cells, sx, sy);
            // Relative to the grid's own near values, not to the start of the buffer: the far
            // field follows directly after `cells` floats.
            g.far_data_offset = cells;
        }
        // Copied after the centroid, area and far field are in place, since `g` is a local record
        // and later changes to it would not reach the output.
        sg.grid = g;
        sg.values_offset = offset;
        sg.border_distance = BorderDistance(g, near);
        offset += cells + far_cells;
    }
    return true;
}

// --- 6. Rates and checksum --------------------------------------------------------------------

float FillRates(const SequenceInputs& in, const SequenceGrid* grids, const int32_t* map, float* rates,
                const float* values)
{
    // A temporary view of the arrays being built, in the form MaxDistanceChange takes.
    DistanceSequence s{};
    s.grids = grids;
    s.frame_grid = map;
    s.frame_rate = rates;
    s.values = values;
    s.frame_count = in.n;
    s.frame_interval = in.interval;
    s.half_thickness = in.half_thickness;
    // The change between two grids is the same both ways; a looping
    // animation meets the same few pairs again and again.
    struct Pair {
        int32_t a, b;
        float rate;
    } seen[8];
    int32_t seen_count = 0;
    float most = 0.0f;
    for (int32_t i = 0; i + 1 < in.n; ++i) {
        // Sorting the pair lets A to B and B to A share one entry: a map of 0, 1, 0, 1 computes
        // the pair (0, 1) once. An index of −1 stands for a sample without a grid.
        const int32_t a = std::min(map[i], map[i + 1]), b = std::max(map[i], map[i + 1]);
        float rate = 0.0f;
        bool known = false;
        for (int32_t k = 0; k < seen_count && !known; ++k) {
            if (seen[k].a == a && seen[k].b == b) {
                rate = seen[k].rate;
                known = true;
            }
        }
        if (!known) {
            rate = MaxDistanceChange(s, a, b);
            // Once all eight places are taken, the sample number picks the one to overwrite. A
            // forgotten pair is just computed again, so this affects time and not the result.
            seen[seen_count < 8 ? seen_count++ : (i % 8)] = Pair{a, b, rate};
        }
        rates[i] = rate;
        most = std::max(most, rate);
    }
    // rates[i] describes the change from sample i to i + 1, and the last sample has no successor.
    // The caller has already refused n below 2.
    rates[in.n - 1] = 0.0f;
    return most;
}

// Hashes what the grids are derived from instead of their values: each mask's content hash, its
// window's box, radius and level, then the map. Samples without a grid enter as −1, so a layer
// vanishing at another sample changes the result.
uint64_t SequenceChecksum(const SequenceInputs& in, const SequenceWork& work, const int32_t* map)
{
    Fnv64 f;
    for (int32_t k = 0; k < work.window_count; ++k) {
        const GridWindow& w = work.Windows()[k];
        f.U64(work.Masks()[w.mask].hash);
        for (float b : w.box) f.F32(b);
        f.F32(w.radius);
        f.U32(uint32_t(w.level));
    }
    for (int32_t i = 0; i < in.n; ++i) f.U32(uint32_t(map[i]));
    f.F32(in.settings.grow);
    f.F32(in.settings.far_margin);
    return f.h;
}

}  // namespace

// --- Window sizing ----------------------------------------------------------------------------

void DistanceGridWindow(const DistinctMask& mask, const GridWindow& window, int32_t level, float grow,
                        bool far_wanted, DistanceGrid* grid, int32_t* t, int32_t* u)
{
    // `f` is the level cell's size, and `s` the distance from the centre of a block's first base
    // cell to the block's own centre: one base cell at level 3, none at level 1. LevelMask
    // averages the same blocks, so the two must agree on this.
    const double f = double(level) * mask.cell_size;
    const double s = double(level - 1) * 0.5 * mask.cell_size;
    const double g = grow > 0.0f ? std::ceil(double(grow) / f) : 0.0;
    const double r = g + kWindowMargin;
    // The tolerance keeps an edge on its cell centre: 2.99995 becomes cell 3, not 2. The upper
    // edge is treated the other way round, so 5.00003 stays 5 and not 6.
    const double lo_x = std::floor((window.box[0] - (s + mask.origin_x)) / f + kBoxTolerance);
    const double lo_y = std::floor((window.box[1] - (s + mask.origin_y)) / f + kBoxTolerance);
    const double hi_x = std::ceil((window.box[2] - (s + mask.origin_x)) / f - kBoxTolerance);
    const double hi_y = std::ceil((window.box[3] - (s + mask.origin_y)) / f - kBoxTolerance);
    double tx = lo_x - r, ty = lo_y - r;
    if (far_wanted) {
        const double k = FarCellFactor(float(f));
        // Moves the origin outwards to a whole far cell: with k = 4, −13 becomes −16. The margin
        // can only widen, and the size below is taken from the moved origin, so the far edge stays
        // where it was.
        tx = std::floor(tx / k) * k;
        ty = std::floor(ty / k) * k;
    }
    *t = Int32Of(tx);
    *u = Int32Of(ty);
    *grid = DistanceGrid{};
    // The last column is hi_x + g + 8. For a box from 0 to 10 without growth or snapping, tx is −8
    // and the width 27, covering columns −8 to 18.
    grid->width = Int32Of(hi_x + g - tx + 9.0);
    grid->height = Int32Of(hi_y + g - ty + 9.0);
    grid->cell_size = float(f);
    grid->origin_x = float(tx * f + s + mask.origin_x);
    grid->origin_y = float(ty * f + s + mask.origin_y);
}

int64_t DistanceGridExtent(const DistinctMask& mask, GridWindow* window, int32_t level, float grow, float far_margin)
{
    DistanceGrid g{};
    int32_t t = 0, u = 0;
    DistanceGridWindow(mask, *window, level, grow, far_margin >= 0.0f, &g, &t, &u);
    window->level = level;
    window->far_column = window->far_row = window->far_width = window->far_height = 0;
    // Counted in double, because the product of two clamped 32-bit sizes plus the far cells could
    // be too large for an exact integer sum; the return caps it.
    const double near = double(std::max(g.width, 0)) * double(std::max(g.height, 0));
    double cells = near;
    if (far_margin >= 0.0f) {
        const float G = std::max(grow, 0.0f);
        const float F = float(FarCellFactor(g.cell_size)) * g.cell_size;
        // How far the far field reaches beyond the box on each side: the grown radius scaled by
        // the probe reach, then the far margin, the growth and one far cell.
        const float R = (G + window->radius) * kProbeReachScale + far_margin + G + F;
        const double c0 = std::floor((window->box[0] - R - g.origin_x) / F);
        const double r0 = std::floor((window->box[1] - R - g.origin_y) / F);
        // Far cells are counted from the near grid's origin. Starting at c0 − 1 with 4 added to
        // the width leaves spare cells at both ends: c0 = −3 and an upper edge of 10 give 17
        // columns, from −4 to 12.
        const double fw = std::ceil((window->box[2] + R - g.origin_x) / F) - c0 + 4.0;
        const double fh = std::ceil((window->box[3] + R - g.origin_y) / F) - r0 + 4.0;
        window->far_column = Int32Of(c0 - 1.0);
        window->far_row = Int32Of(r0 - 1.0);
        window->far_width = Int32Of(fw);
        window->far_height = Int32Of(fh);
        cells += std::max(fw, 0.0) * std::max(fh, 0.0);
    }
    // The cap is small enough that the caller's comparison with its byte limit refuses it without
    // any overflow.
    return cells >= 4e18 ? INT64_MAX / 8 : int64_t(cells);
}

// --- The sequence ---------------------------------------------------------------------------

bool BuildLayerColliderSequence(PF_InData* in_data, SuiteHolder& suites, A_long layer_index, int32_t channel,
                                float threshold, float resolution_factor, int16_t bit_depth, float half_thickness,
                                int32_t first, int32_t step, int32_t n, int32_t time_step, double interval,
                                int32_t sequence_budget, float grow, float far_margin, int32_t* map, float* rates,
                                SequenceGrid* grids, int32_t* grid_count, float* max_rate,
                                float* reference_cell_size, PF_Handle* handle, uint64_t* checksum)
{
    // The outputs are cleared before any test. A later failure can leave the map and grids partly
    // written, but the grid count stays 0 and the handle null until everything has succeeded, so
    // those tell whether there is a sequence.
    if (n > 0) {
        std::memset(map, 0, sizeof(int32_t) * size_t(n));
        std::memset(rates, 0, sizeof(float) * size_t(n));
        std::memset(static_cast<void*>(grids), 0, size_t(kSequenceGridBytes) * size_t(n));
    }
    *grid_count = 0;
    *max_rate = 0.0f;
    *reference_cell_size = 0.0f;
    *handle = nullptr;
    *checksum = 0;
    // A single sample cannot show a change. Writing the test as !(interval > 0.0) also turns away
    // NaN.
    if (n <= 1 || !(interval > 0.0) || !in_data) return false;
    const SequenceInputs in{in_data,
                            layer_index,
                            LayerGridSettings{channel, threshold, resolution_factor, bit_depth, grow, far_margin},
                            half_thickness,
                            first,
                            step,
                            n,
                            time_step,
                            interval,
                            sequence_budget};

    // 1. The layer, whether its content changes, and its cell size now.
    A_Time now{0, 0};
    if (!EffectTimeToCompTime(in_data, suites, in_data->current_time, &now)) return false;
    // Not required to be active now: a layer outside its span at the current time may still be
    // visible at some of the samples.
    AEGP_LayerH layer = LayerFromLayerParam(in_data, suites, layer_index, now, false);
    if (!layer) return false;
    double in_point = 0.0, end = 0.0;
    const bool span_known = LayerSpanSeconds(suites, layer, &in_point, &end);
    if (!ContentChanges(in, suites, layer, span_known, in_point, end)) return false;
    const float reference_cell = ReferenceCellSize(in, suites, layer, now);

    // 2. The sampled times, one before and one after the range.
    const auto* handles = HandleSuite(suites);
    SequenceWork work(handles);
    if (!work.frames.Allocate(int64_t(sizeof(SampledFrame)) * (int64_t(n) + 2)) ||
        !work.masks.Allocate(int64_t(sizeof(DistinctMask)) * n) ||
        !work.windows.Allocate(int64_t(sizeof(GridWindow)) * n))
        return false;
    // Runs from −1 to n inclusive, filling all n + 2 frames. AssignWindows needs both neighbours
    // of each sample, so it has to wait until this loop is done.
    for (int32_t i = -1; i <= n; ++i) {
        const Sampled result = SampleOneFrame(in, suites, layer, span_known, in_point, end, i, work);
        if (result == Sampled::Abandon) return false;
        const bool real = i >= 0 && i < n;
        // Gaps count only within the range; an empty neighbour outside it does not call for a
        // sequence.
        if (real && work.Frame(i).mask < 0) work.missing = true;
    }

    // 3, 4. Windows and their levels; a single grid for all samples needs no sequence.
    AssignWindows(in, work, map);
    // No window means nothing was visible at any sample. One window with no gap means all samples
    // share one grid; with a gap, the layer comes or goes, and the map has to record that.
    if (work.window_count == 0 || (work.window_count == 1 && !work.missing)) return false;
    int64_t total_bytes = 0;
    if (!ChooseLevels(in, work, &total_bytes)) return false;

    // 5. The grids.
    HostBuffer values(handles);
    // Owned here until Release hands the handle to the caller. That has to stay after FillRates,
    // which still reads the values.
    if (!values.Allocate(total_bytes)) return false;
    if (!BuildWindowGrids(in, work, values.As<float>(), grids)) return false;

    // 6. Rates, checksum, and the outputs.
    *max_rate = FillRates(in, grids, map, rates, values.As<float>());
    *checksum = SequenceChecksum(in, work, map);
    *grid_count = work.window_count;
    *reference_cell_size = reference_cell;
    *handle = values.Release();
    return true;
}
