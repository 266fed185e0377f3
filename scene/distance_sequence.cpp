// Distance sequence sampling (see distance_sequence.h).
#include "scene/distance_sequence.h"

#include <algorithm>
#include <cmath>

#include "sim/sampling.h"

namespace {

// Reads a time-sampled series of distance grids at any time. BracketAt turns a time into two grid
// indices and a fraction, and SequenceDistanceAt and SequenceSampleAt blend those grids or, where
// one is absent, take the nearer. Every distance query goes through SequenceFrameDistance, which
// also covers points beyond the grid. The centroid and rate functions work on whole samples and
// intervals instead. Nothing here changes the sequence, so the calls need no order.
constexpr float kLeastDirection = 1e-6f;
// Cells this near an outline (in cells) measure how fast it moves.
constexpr float kOutlineBand = 2.0f;

// The bracketing samples of a time.
struct Bracket {
    int32_t i;       // sample at or before the time
    int32_t a, b;    // their grids, −1 where absent
    double f;        // fraction towards sample i + 1
};

bool HasInterval(const DistanceSequence& s) { return s.frame_count > 1 && s.frame_interval > 0.0; }

// With four frames, position 2.75 gives i = 2, f = 0.75 and grids 2 and 3 of the frame table;
// position 3 gives i = 3, f = 0 and the same grid twice.
Bracket BracketAt(const DistanceSequence& s, double time)
{
    Bracket k{0, -1, -1, 0.0};
    if (s.frame_count < 1 || !s.frame_grid) return k;
    double p = HasInterval(s) ? TimeToSampleIndex(time, s.start_time, s.frame_interval) : 0.0;
    // Written negated so that NaN also becomes 0 before the cast to an integer.
    if (!(p >= 0.0)) p = 0.0;
    p = std::min(p, double(s.frame_count - 1));
    k.i = int32_t(std::floor(p));
    k.f = p - double(k.i);
    k.a = s.frame_grid[k.i];
    k.b = k.i + 1 < s.frame_count ? s.frame_grid[k.i + 1] : k.a;
    return k;
}

// An absent grid gives 0 and leaves the outputs unwritten.
int32_t SampleOne(const DistanceSequence& s, int32_t grid, float x, float y, float* value, float gradient[2],
                  float second[3])
{
    if (grid < 0) return 0;
    const SequenceGrid& g = s.grids[grid];
    return GridGradientBSpline(g.grid, s.values + g.values_offset, x, y, value, gradient, second);
}

bool Usable(const DistanceSequence& s, int32_t j)
{
    // The order matters: j is checked before it indexes frame_grid, and the grid index before it
    // indexes grids. Callers may therefore pass i − 3 or i + 3 unchecked.
    return j >= 0 && j < s.frame_count && s.frame_grid[j] >= 0 && s.grids[s.frame_grid[j]].grid.has_inside;
}

void Centroid(const DistanceSequence& s, int32_t j, float c[2])
{
    const DistanceGrid& g = s.grids[s.frame_grid[j]].grid;
    c[0] = g.centroid_x;
    c[1] = g.centroid_y;
}

}  // namespace

DistanceGrid SequenceGridView(const DistanceSequence& sequence, const SequenceGrid& grid)
{
    DistanceGrid view = grid.grid;
    // The view borrows the sequence's values and must not outlive them.
    view.data = sequence.values ? sequence.values + grid.values_offset : nullptr;
    return view;
}

float SequenceFrameDistance(const DistanceSequence& sequence, const SequenceGrid& grid, float x, float y)
{
    const DistanceGrid& g = grid.grid;
    if (!(g.cell_size > 0.0f)) return kGridNoOutline;
    // Cell centres lie at whole numbers, so the last one is at width − 1, not width.
    const float gx = (x - g.origin_x) / g.cell_size, gy = (y - g.origin_y) / g.cell_size;
    const float top_x = float(g.width - 1), top_y = float(g.height - 1);
    if (gx >= 0.0f && gx <= top_x && gy >= 0.0f && gy <= top_y) return GridDistance2D(SequenceGridView(sequence, grid), x, y);
    const float ex = gx < 0.0f ? -gx : (gx > top_x ? gx - top_x : 0.0f);
    const float ey = gy < 0.0f ? -gy : (gy > top_y ? gy - top_y : 0.0f);
    // With 11 columns of cell size 2 from origin 0, x = 26 is gx = 13, three cells past the last
    // centre, which adds 6 to the border distance.
    return std::sqrt(ex * ex + ey * ey) * g.cell_size + grid.border_distance;
}

float SequenceDistanceAt(const DistanceSequence& s, float x, float y, double time, float* rate)
{
    if (rate) *rate = 0.0f;
    const Bracket k = BracketAt(s, time);
    // Equal indices mean both absent, the last sample, or two samples sharing a grid; there is
    // nothing to blend and the rate stays 0.
    if (k.a == k.b) return k.a < 0 ? kGridNoOutline : SequenceFrameDistance(s, s.grids[k.a], x, y);
    if (k.a >= 0 && k.b >= 0) {
        const float da = SequenceFrameDistance(s, s.grids[k.a], x, y);
        const float db = SequenceFrameDistance(s, s.grids[k.b], x, y);
        if (rate) *rate = float(double(db - da) / s.frame_interval);
        return da + (db - da) * float(k.f);
    }
    // Appearing or disappearing: the nearer sample decides.
    const int32_t nearer = k.f < 0.5 ? k.a : k.b;
    return nearer < 0 ? kGridNoOutline : SequenceFrameDistance(s, s.grids[nearer], x, y);
}

float SequenceFrameDistanceExtruded(const DistanceSequence& s, int32_t index, float x, float y, float z)
{
    if (index < 0) return kGridNoOutline;
    return ExtrudedDistance(SequenceFrameDistance(s, s.grids[index], x, y), s.half_thickness, z);
}

float SequenceGradient(const DistanceSequence& s, float x, float y, float z, double time, float direction[3])
{
    const float h = s.half_thickness, step = s.gradient_step;
    auto D = [&](float px, float py, float pz) { return ExtrudedDistance(SequenceDistanceAt(s, px, py, time, nullptr), h, pz); };
    // The differences are not divided by 2 · step, so the returned length is the slope times that:
    // a slope of 1 with step 0.5 returns about 1.
    direction[0] = D(x + step, y, z) - D(x - step, y, z);
    direction[1] = D(x, y + step, z) - D(x, y - step, z);
    direction[2] = D(x, y, z + step) - D(x, y, z - step);
    const float length = Normalize3(direction);
    // A NaN length fails this test too and gets the fallback direction.
    if (!(length > kLeastDirection)) {
        direction[0] = direction[1] = 0.0f;
        direction[2] = 1.0f;
    }
    return length;
}

int32_t SequenceSampleAt(const DistanceSequence& s, float x, float y, double time, float* value, float gradient[2],
                         float second[3])
{
    const Bracket k = BracketAt(s, time);
    // Exactly one grid is absent. The switch at f = 0.5 matches SequenceDistanceAt, so both change
    // sides at the same time.
    if ((k.a < 0 || k.b < 0) && k.a != k.b) {
        const int32_t nearer = k.f < 0.5 ? k.a : k.b;
        return SampleOne(s, nearer, x, y, value, gradient, second);
    }
    // At f = 0 the second probe would not count, so the last return handles it with grid a alone.
    if (k.a >= 0 && k.b >= 0 && k.a != k.b && k.f > 0.0) {
        float va, ga[2], sa[3], vb, gb[2], sb[3];
        const int32_t ra = SampleOne(s, k.a, x, y, &va, ga, sa);
        // Both probes must succeed before anything is blended; on failure this function has
        // written none of the outputs.
        if (ra <= 0) return ra;
        const int32_t rb = SampleOne(s, k.b, x, y, &vb, gb, sb);
        if (rb <= 0) return rb;
        const float f = float(k.f);
        *value = va + (vb - va) * f;
        for (int i = 0; i < 2; ++i) gradient[i] = ga[i] + (gb[i] - ga[i]) * f;
        for (int i = 0; i < 3; ++i) second[i] = sa[i] + (sb[i] - sa[i]) * f;
        return 1;
    }
    return SampleOne(s, k.a, x, y, value, gradient, second);
}

void SequenceCentroidVelocity(const DistanceSequence& s, int32_t i, float velocity[2])
{
    velocity[0] = velocity[1] = 0.0f;
    if (!(s.frame_interval > 0.0)) return;
    const double D = s.frame_interval;
    float a[2], b[2], c[2], d[2];
    // The spans of 4 and 6 intervals add up to the divisor 10. A centroid moving 3 per sample
    // gives 12 + 18 = 30, and 30 / (10 · D) = 3 / D. Samples i and i ± 1 are not needed.
    if (Usable(s, i + 3) && Usable(s, i + 2) && Usable(s, i - 2) && Usable(s, i - 3)) {
        Centroid(s, i + 2, a);
        Centroid(s, i + 3, b);
        Centroid(s, i - 2, c);
        Centroid(s, i - 3, d);
        const float w = float(1.0 / (10.0 * D));
        for (int k = 0; k < 2; ++k) velocity[k] = (a[k] + b[k] - c[k] - d[k]) * w;
    } else if (Usable(s, i + 1) && Usable(s, i - 1)) {
        Centroid(s, i + 1, a);
        Centroid(s, i - 1, b);
        const float w = float(1.0 / (2.0 * D));
        for (int k = 0; k < 2; ++k) velocity[k] = (a[k] - b[k]) * w;
    } else if (Usable(s, i)) {
        const float w = float(1.0 / D);
        Centroid(s, i, a);
        if (Usable(s, i + 1)) {
            Centroid(s, i + 1, b);
            for (int k = 0; k < 2; ++k) velocity[k] = (b[k] - a[k]) * w;
        } else if (Usable(s, i - 1)) {
            Centroid(s, i - 1, b);
            for (int k = 0; k < 2; ++k) velocity[k] = (a[k] - b[k]) * w;
        }
    }
}

double NextMarkedFrameTime(const DistanceSequence& s, double from, double to)
{
    if (s.frame_count <= 1 || !(s.frame_interval > 0.0)) return -1.0;
    // Interval j has its middle at position j + 0.5, so this is the last middle at or before
    // `from`. From position 3.2 it gives 2; middle 2.5 is rejected by m > from, and 3.5 is the
    // first candidate.
    const double first = std::floor(TimeToSampleIndex(from, s.start_time, s.frame_interval) - 0.5);
    const int64_t last = int64_t(s.frame_count) - 2;
    if (!(first <= double(last))) return -1.0;
    // Limiting `first` as a real keeps a far earlier time from overflowing the cast.
    for (int64_t j = std::max<int64_t>(0, int64_t(std::max(first, -1.0))); j <= last; ++j) {
        const double m = SampleIndexToTime(double(j) + 0.5, s.start_time, s.frame_interval);
        if (m > to) return -1.0;
        // A negative rate marks an interval in which the collider appears or disappears.
        if (m > from && s.frame_rate[j] < 0.0f) return m;
    }
    return -1.0;
}

float SequenceMaxRate(const DistanceSequence& s, double from, double to)
{
    if (s.frame_count < 2 || !(s.frame_interval > 0.0)) return 0.0f;
    const double ja = std::floor(TimeToSampleIndex(from, s.start_time, s.frame_interval));
    const double jb = std::floor(TimeToSampleIndex(to, s.start_time, s.frame_interval));
    const double last = double(s.frame_count - 2);
    if (!(jb >= 0.0) || !(ja <= last)) return 0.0f;
    // n samples have n − 1 intervals, the last being n − 2. With five samples, positions 1.3 to 9
    // cover intervals 1 to 3.
    const int32_t lo = int32_t(std::max(0.0, ja)), hi = int32_t(std::min(jb, last));
    float most = 0.0f;
    // Starting from 0 leaves the negative marks out of the maximum.
    for (int32_t j = lo; j <= hi; ++j) most = std::max(most, s.frame_rate[j]);
    return most;
}

float MaxDistanceChange(const DistanceSequence& s, int32_t a, int32_t b)
{
    if (a == b) return 0.0f;
    if (a < 0 || b < 0) return -1.0f;
    float most = 0.0f;
    // Each grid's outline cells are measured against the other grid, because cells near only one
    // outline would miss motion seen from the other.
    for (int pass = 0; pass < 2; ++pass) {
        const SequenceGrid& A = s.grids[pass == 0 ? a : b];
        const SequenceGrid& B = s.grids[pass == 0 ? b : a];
        const float* values = s.values + A.values_offset;
        const DistanceGrid& g = A.grid;
        for (int32_t row = 0; row < g.height; ++row) {
            for (int32_t col = 0; col < g.width; ++col) {
                const float v = values[size_t(row) * size_t(g.width) + size_t(col)];
                if (!(std::fabs(v) <= kOutlineBand)) continue;
                const float x = float(col) * g.cell_size + g.origin_x, y = float(row) * g.cell_size + g.origin_y;
                // Stored values are in cells and are scaled before comparing; the grids may differ
                // in origin and size. With cell size 2, v = −0.5 is −1; against 2 in the other
                // grid the change is 3, or 6 per second at an interval of 0.5.
                most = std::max(most, std::fabs(SequenceFrameDistance(s, B, x, y) - g.cell_size * v));
            }
        }
    }
    return s.frame_interval > 0.0 ? float(double(most) / s.frame_interval) : 0.0f;
}
