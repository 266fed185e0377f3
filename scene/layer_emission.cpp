// Layer emission (see layer_emission.h).
#include "scene/layer_emission.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/effect_globals.h"
#include "host/suites.h"
#include "platform/aegp_project_suites.h"
#include "platform/aegp_stream_suites.h"
#include "scene/camera_samples.h"
#include "scene/distance_grid.h"
#include "scene/layer_grid.h"
#include "scene/layer_inputs.h"

namespace {

constexpr int32_t kSide = kEmissionGridSide;

// Full-resolution pixels per delivered pixel along one axis (1 for a factor below 1).
double Upsampling(const PF_RationalScale& factor)
{
    // Also keeps a zero numerator out of the division below. A factor of 1/2 gives 2.
    if (factor.num < 1) return 1.0;
    return double(factor.den) / double(factor.num);
}

// The picture's density grid, summed cell by cell over the read pixels.
template <class Pixel, class Value>
void ReduceGrid(const PF_LayerDef& picture, uint16_t* grid, Value value)
{
    const int64_t W = picture.width, H = picture.height;
    // The stride is 1 up to 1023 pixels, then 2 from 1024, and so on. A cell therefore reads at
    // most 4 pixels per axis, and 16 values of up to 255 sum to no more than 4080, well within 16
    // bits.
    const int64_t sx = W < 513 ? 1 : W / 512;
    const int64_t sy = H < 513 ? 1 : H / 512;
    const auto* base = static_cast<const uint8_t*>(picture.data);
    for (int32_t j = 0; j < kSide; ++j) {
        const int64_t y0 = (H * j) >> 8, y1 = (H * (j + 1)) >> 8;
        for (int32_t k = 0; k < kSide; ++k) {
            // At width 1920 cell 0 covers columns 0 to 6 and, with a stride of 3, reads 0, 3 and
            // 6; the stride restarts at the cell's own edge. In a picture narrower than 256 some
            // cells have x0 equal to x1, read nothing and stay 0.
            const int64_t x0 = (W * k) >> 8, x1 = (W * (k + 1)) >> 8;
            uint16_t sum = 0;
            for (int64_t y = y0; y < y1; y += sy) {
                // Rows are stepped in bytes by rowbytes, since a row may be longer than width ×
                // sizeof(Pixel).
                const auto* row = reinterpret_cast<const Pixel*>(base + y * int64_t(picture.rowbytes));
                for (int64_t x = x0; x < x1; x += sx) sum = uint16_t(sum + value(row[x]));
            }
            grid[j * kSide + k] = sum;
        }
    }
}

}  // namespace

void ClearLayerEmitterSample(LayerEmitterSample* sample)
{
    *sample = LayerEmitterSample{};
    // 0 is a valid map index, so "no map" needs its own value.
    sample->map = -1;
}

// --- 2. Step sampling -------------------------------------------------------------------------

void SampleLayerEmitterStep(PF_InData* in_data, SuiteHolder& suites, const EmitterSummary& summary,
                            LayerEmitterFrames* frames, int32_t step_index, int32_t step_time, int32_t sample,
                            LayerEmitterSample* out, EmitterStepRecord* step, A_long layer_index)
{
    // Set before the first early return, so a step that cannot be placed is still marked as a
    // layer step. `out` must have been cleared beforehand: the returns below leave its map
    // untouched.
    out->emits_from_layer = 1;
    if (!frames || !frames->valid || !frames->layer || !in_data) return;
    AEGP_LayerH layer = frames->layer;

    // The step's composition time; the layer must exist then.
    A_Time comp_time{0, 0};
    if (!EffectTimeToCompTime(in_data, suites, step_time, &comp_time)) return;
    double in_point = 0.0, end = 0.0;
    // The span is half open: a step exactly at `end` is already outside. When the span cannot be
    // read, the test is skipped and the step goes on.
    if (LayerSpanSeconds(suites, layer, &in_point, &end)) {
        const double t = double(comp_time.value) / double(comp_time.scale);
        if (t < in_point || t >= end) return;
    }

    // Placement: rows 0, 1 and 3 of the layer-to-world matrix.
    const auto* layers = LayerSuite(suites);
    A_Matrix4 m{};
    if (layers->AEGP_GetLayerToWorldXform(layer, &comp_time, &m) != 0) return;
    float origin[3], x_axis[3], y_axis[3], n[3];
    for (int i = 0; i < 3; ++i) {
        origin[i] = float(m.mat[3][i]);
        x_axis[i] = float(m.mat[0][i]);
        y_axis[i] = float(m.mat[1][i]);
    }
    // The cross product x axis × y axis; swapping the operands would flip the normal and with it
    // the direction of a depth offset.
    n[0] = x_axis[1] * y_axis[2] - x_axis[2] * y_axis[1];
    n[1] = x_axis[2] * y_axis[0] - x_axis[0] * y_axis[2];
    n[2] = x_axis[0] * y_axis[1] - x_axis[1] * y_axis[0];
    const float n2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    // Rejects a layer scaled to nothing along an axis, which has no normal. Written as a negation
    // so that a NaN is rejected too, before the division below.
    if (!(n2 > 0.0f)) return;
    const float inv_n = 1.0f / std::sqrt(n2);

    // The anchor point in the world ((0, 0, 0) when its stream cannot be read).
    const auto* streams = StreamSuite(suites);
    double a[3] = {0.0, 0.0, 0.0};
    AEGP_StreamVal2 anchor_value{};
    if (ReadLayerStreamValue(*streams, AegpPluginId, layer, AEGP_LayerStream_ANCHORPOINT, comp_time, &anchor_value)) {
        a[0] = anchor_value.three_d.x;
        a[1] = anchor_value.three_d.y;
        a[2] = anchor_value.three_d.z;
    }
    float anchor[3];
    // The anchor is a point in layer coordinates, so it goes through the full matrix: translation
    // row plus the three axis rows weighted by its coordinates. An anchor of (0, 0, 0) gives the
    // layer's origin.
    for (int i = 0; i < 3; ++i)
        anchor[i] = float(m.mat[3][i] + m.mat[0][i] * a[0] + m.mat[1][i] * a[1] + m.mat[2][i] * a[2]);

    // The held frame of the step; its map is built once, at its first step.
    const int32_t time_step = std::max<int32_t>(1, in_data->time_step);
    // With first_step 10, step_index 7 and a frame_step of 4, the absolute step is 17. Its held
    // frame is 17 / 4 = 4, and with a first_held_frame of 2 the slot is 2. A static source has the
    // single slot 0.
    const int64_t absolute = std::max<int64_t>(0, int64_t(summary.first_step) + step_index);
    const int32_t frame_step = std::max(1, frames->frame_step);
    const int32_t slot = frames->static_source ? 0 : int32_t(absolute / frame_step - frames->first_held_frame);
    // current_slot must start at a value that no step yields, or the first held frame would build
    // no map. The old map is dropped before the build, so if that fails the remaining steps of
    // this slot go without a map and do not retry.
    if (slot != frames->current_slot) {
        frames->current_slot = slot;
        frames->current_map = -1;
        frames->current_valid = 0;
        int32_t fetch_time = step_time;
        if (!frames->static_source) {
            // Rounds down to the step where the held frame begins: step 17 with a frame_step of 4
            // fetches at step 16. If that time cannot be converted, the step's own time is used.
            const int64_t held_time = (absolute - absolute % frame_step) * int64_t(time_step);
            A_Time unused{0, 0};
            if (EffectTimeToCompTime(in_data, suites, held_time, &unused)) fetch_time = int32_t(held_time);
        }
        const auto* handles = HandleSuite(suites);
        // The map is built straight into the next free place of the buffer, so one must be free
        // even if the picture turns out to be a repeat. Once the buffer is full, later held frames
        // get no map.
        if (summary.emission_maps && frames->maps_stored < summary.emission_map_capacity &&
            frames->maps_stored < kMaxHeldLayerFrames) {
            auto* maps = static_cast<EmissionMap*>(handles->host_lock_handle(summary.emission_maps));
            if (maps) {
                EmissionMap* next = &maps[frames->maps_stored];
                if (BuildLayerDensityMap(in_data, suites, layer_index, fetch_time, sample, frames->bit_depth, next,
                                         &frames->layer_width, &frames->layer_height, &frames->layer_origin_x,
                                         &frames->layer_origin_y)) {
                    // The hash covers the whole record, which works because BuildEmissionCdf
                    // writes all of its bytes, including those of empty rows.
                    const uint64_t h = HashWords64(next, sizeof(EmissionMap));
                    int32_t found = -1;
                    for (int32_t i = 0; i < frames->maps_stored; ++i) {
                        if (frames->map_hashes[i] == h) {
                            found = i;
                            break;
                        }
                    }
                    if (found >= 0) {
                        frames->current_map = found;  // the new map's place stays free
                    } else {
                        frames->map_hashes[frames->maps_stored] = h;
                        // The index is the count before the increment. In the repeat case the
                        // count stays put and the next build overwrites this place.
                        frames->current_map = frames->maps_stored++;
                    }
                    frames->current_hash = h;
                    frames->current_valid = 1;
                }
                handles->host_unlock_handle(summary.emission_maps);
            }
        }
    }

    // Placement is written even when the held frame has no map; birth tells the two cases apart by
    // `map`.
    for (int i = 0; i < 3; ++i) {
        out->origin[i] = origin[i];
        out->x_axis[i] = x_axis[i];
        out->y_axis[i] = y_axis[i];
        out->normal[i] = n[i] * inv_n;
        out->anchor[i] = anchor[i];
    }
    // The size and origin in `frames` belong to the current held frame, so they are copied out per
    // step; steps that share a map can still differ in them.
    if (frames->current_valid) {
        out->map = frames->current_map;
        out->map_hash[0] = uint32_t(frames->current_hash);
        out->map_hash[1] = uint32_t(frames->current_hash >> 32);
        out->map_scale[0] = frames->layer_width;
        out->map_scale[1] = frames->layer_height;
        out->map_offset[0] = frames->layer_origin_x;
        out->map_offset[1] = frames->layer_origin_y;
    }
    if (step) std::copy(anchor, anchor + 3, step->position);
}

// --- 3. Map building and sampling -------------------------------------------------------------

uint8_t EmissionPixelValue8(const uint8_t argb[4], bool luminance)
{
    if (!luminance) return argb[0];
    // The weights add up to 256, so the shift by 8 keeps luminance within 0..255. Adding 128 and
    // folding in e >> 8 divides by 255 with rounding: luminance 255 at alpha 128 gives e = 32768,
    // then (32768 + 128) >> 8 = 128.
    const uint32_t e = ((77u * argb[1] + 150u * argb[2] + 29u * argb[3]) >> 8) * argb[0] + 128u;
    return uint8_t((e + (e >> 8)) >> 8);
}

uint8_t EmissionPixelValue16(const uint16_t argb[4], bool luminance)
{
    // White is 32768 in this format, and 32768 >> 7 is 256, hence the clamp to 255.
    const uint32_t a = std::min<uint32_t>(255u, argb[0] >> 7);
    if (!luminance) return uint8_t(a);
    // The shift by 15 combines the weights' 8 bits with the 7 that bring 32768 down to 256, so
    // this needs the same clamp.
    const uint32_t g = std::min<uint32_t>(255u, (77u * argb[1] + 150u * argb[2] + 29u * argb[3]) >> 15);
    const uint32_t e = g * a + 128u;
    return uint8_t((e + (e >> 8)) >> 8);
}

uint8_t EmissionPixelValueFloat(const float argb[4], bool luminance)
{
    float b = argb[0];
    // Clamping waits until after the product, so a colour above 1 can make up for low alpha:
    // luminance 2 at alpha 0.25 gives 0.5, stored as 128.
    if (luminance) b = (0.299f * argb[1] + 0.587f * argb[2] + 0.114f * argb[3]) * argb[0];
    if (!(b > 0.0f)) b = 0.0f;  // a NaN counts as 0
    return uint8_t(std::min(b, 1.0f) * 255.0f + 0.5f);
}

void ReduceToDensityGrid(const PF_LayerDef& picture, uint16_t bit_depth, bool luminance, uint16_t* grid)
{
    // bit_depth must match the picture's real pixel format, because ReduceGrid reinterprets the
    // rows by it. Values other than 32 and 16 are read as 8-bit pixels.
    if (bit_depth == 32) {
        ReduceGrid<PF_PixelFloat>(picture, grid, [luminance](const PF_PixelFloat& p) {
            const float argb[4] = {p.alpha, p.red, p.green, p.blue};
            return EmissionPixelValueFloat(argb, luminance);
        });
    } else if (bit_depth == 16) {
        ReduceGrid<PF_Pixel16>(picture, grid, [luminance](const PF_Pixel16& p) {
            const uint16_t argb[4] = {p.alpha, p.red, p.green, p.blue};
            return EmissionPixelValue16(argb, luminance);
        });
    } else {
        ReduceGrid<PF_Pixel>(picture, grid, [luminance](const PF_Pixel& p) {
            const uint8_t argb[4] = {p.alpha, p.red, p.green, p.blue};
            return EmissionPixelValue8(argb, luminance);
        });
    }
}

bool BuildLayerDensityMap(PF_InData* in_data, SuiteHolder& suites, A_long layer_index, int32_t time, int32_t sample,
                          uint16_t bit_depth, EmissionMap* map, float* width, float* height, float* origin_x,
                          float* origin_y)
{
    CheckedOutLayer picture(in_data, layer_index, time);
    if (!picture.ok || !picture.HasPicture()) return false;
    const PF_LayerDef& l = picture.def.u.ld;

    bool built = false;
    HostBuffer grid(HandleSuite(suites));
    // If this allocation fails the result is false, but the size and origin below are still
    // written.
    if (grid.Allocate(int64_t(sizeof(DensityGrid)))) {
        uint16_t* cells = grid.As<uint16_t>();
        ReduceToDensityGrid(l, bit_depth, sample == 2, cells);
        built = BuildEmissionCdf(cells, map);
    }
    // Pixel counts are scaled back to full resolution, the unit of the layer's axes: 960 pixels at
    // half resolution become 1920.
    const double dx = Upsampling(in_data->downsample_x), dy = Upsampling(in_data->downsample_y);
    *width = float(double(l.width) * dx);
    *height = float(double(l.height) * dy);
    *origin_x = float(double(l.origin_x) * dx);
    *origin_y = float(double(l.origin_y) * dy);
    return built;
}

bool BuildEmissionCdf(const uint16_t* grid, EmissionMap* map)
{
    uint32_t row_sums[kSide];
    uint64_t total = 0;
    for (int32_t j = 0; j < kSide; ++j) {
        uint32_t s = 0;
        for (int32_t k = 0; k < kSide; ++k) s += grid[j * kSide + k];
        row_sums[j] = s;
        total += s;
    }
    // Returns before the map is touched, and rules out a division by zero below.
    if (total == 0) return false;

    uint64_t running = 0;
    for (int32_t j = 0; j < kSide; ++j) {
        running += row_sums[j];
        // Row sums of 1 and 3 give 0.25 and 1. An empty row repeats the value before it, which is
        // how sampling skips it.
        map->row_distribution[j] = float(double(running) / double(total));
    }
    map->row_distribution[kSide - 1] = 1.0f;

    for (int32_t j = 0; j < kSide; ++j) {
        uint8_t* weights = map->byte_weights + j * kSide;
        if (row_sums[j] == 0) {
            // Cleared rather than skipped, since the place may still hold a discarded repeat and
            // stale bytes would change the map's hash.
            std::memset(weights, 0, kSide);
            map->row_weight_sums[j] = 0;
            continue;
        }
        const uint16_t* cells = grid + j * kSide;
        const uint16_t heaviest = *std::max_element(cells, cells + kSide);
        // Weights are relative to the row's own heaviest cell, which is above 0 here. Cells 10, 20
        // and 0 give a factor of 12.75 and weights 128, 255 and 0. How rows compare with one
        // another lies in row_distribution alone.
        const float f = 255.0f / float(heaviest);
        int32_t sum = 0;
        for (int32_t k = 0; k < kSide; ++k) {
            weights[k] = uint8_t(std::min(255.0f, float(cells[k]) * f + 0.5f));
            sum += weights[k];
        }
        map->row_weight_sums[j] = sum;
    }
    return true;
}

void SamplePixelDistribution(const EmissionMap& map, float u, float v, float* x, float* y)
{
    // The row: the first whose cumulative share is above u.
    int32_t lo = 0, hi = kSide - 1;
    while (lo < hi) {
        const int32_t mid = (lo + hi) / 2;
        // The "<=" steps past rows whose share equals u, and so past empty ones. With shares 0,
        // 0.25 and 1, u = 0 gives row 1 and u = 0.25 gives row 2. u must be below 1, or the search
        // simply ends at the last row.
        if (map.row_distribution[mid] <= u) lo = mid + 1;
        else hi = mid;
    }
    const int32_t row = lo;
    const float c = row > 0 ? map.row_distribution[row - 1] : 0.0f;
    const float d = map.row_distribution[row];
    // What is left of u within the row becomes the position inside it, so points do not line up on
    // row centres. In the example above, u = 0.5 lies (0.5 − 0.25) / 0.75, a third of the way,
    // into row 2.
    const float row_fraction = d > c ? (u - c) / (d - c) : 0.5f;

    // The column: the first whose running weight exceeds the target. A target
    // that rounding puts at the row's whole weight takes the row's last
    // column of weight, never a column of weight 0.
    const uint8_t* weights = map.byte_weights + row * kSide;
    // Weights 128, 255 and 0 sum to 383, so v = 0.5 aims at 191.5. The running sum passes that at
    // column 1, and the fraction there is (191.5 − 128) / 255, about 0.25.
    const float target = float(map.row_weight_sums[row]) * v;
    int32_t running = 0;
    int32_t column = -1;
    int32_t last_weighted = kSide - 1;
    for (int32_t k = 0; k < kSide; ++k) {
        if (weights[k] == 0) continue;
        last_weighted = k;
        running += weights[k];
        if (float(running) > target) {
            column = k;
            break;
        }
    }
    if (column < 0) column = last_weighted;
    const float w = float(weights[column]);
    const float before = float(running) - w;
    const float column_fraction = w > 0.0f ? std::clamp((target - before) / w, 0.0f, 1.0f) : 0.5f;

    *x = (float(column) + column_fraction) / float(kSide);
    *y = (float(row) + row_fraction) / float(kSide);
}

bool LayerBirthPoint(const LayerEmitterSample& at, const LayerEmitterSample& next, const EmissionMap* maps, float u,
                     float map_u, float map_v, float depth, float depth_random, float position[3], float basis[9])
{
    if (at.map < 0 || !maps) return false;
    // Without a map in the next step, this step stands in for it, so the interpolation below holds
    // still at step k.
    const LayerEmitterSample& b = next.map >= 0 ? next : at;
    float ax, ay;
    SamplePixelDistribution(maps[at.map], map_u, map_v, &ax, &ay);
    float bx = ax, by = ay;
    // The same draws go to both maps, so the point moves between corresponding places of the two
    // distributions.
    if (b.map != at.map) SamplePixelDistribution(maps[b.map], map_u, map_v, &bx, &by);
    // From 0..1 to layer pixels, with each sample's own size and origin, since the picture may
    // differ between steps even when the map is shared.
    ax = ax * at.map_scale[0] + at.map_offset[0];
    ay = ay * at.map_scale[1] + at.map_offset[1];
    bx = bx * b.map_scale[0] + b.map_offset[0];
    by = by * b.map_scale[1] + b.map_offset[1];
    const float px = ax + (bx - ax) * u, py = ay + (by - ay) * u;

    float X[3], Y[3], N[3];
    for (int i = 0; i < 3; ++i) {
        const float o = at.origin[i] + (b.origin[i] - at.origin[i]) * u;
        X[i] = at.x_axis[i] + (b.x_axis[i] - at.x_axis[i]) * u;
        Y[i] = at.y_axis[i] + (b.y_axis[i] - at.y_axis[i]) * u;
        N[i] = at.normal[i] + (b.normal[i] - at.normal[i]) * u;
        // X and Y must still have their full length here, as it carries the layer's scale per
        // pixel.
        position[i] = o + X[i] * px + Y[i] * py;
    }
    if (depth != 0.0f) {
        // Centred on the layer: a depth of 10 spans −5 to 5, and a depth_random of 0.75 moves the
        // point by 2.5.
        const float offset = (depth_random - 0.5f) * depth;
        for (int i = 0; i < 3; ++i) position[i] += N[i] * offset;
    }
    auto unit = [](const float v[3], float* out) {
        const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // A layer flipping over between two steps can interpolate to a zero axis; this leaves
        // zeros instead of dividing by zero.
        const float s = len > 0.0f ? 1.0f / len : 0.0f;
        for (int i = 0; i < 3; ++i) out[i] = v[i] * s;
    };
    unit(X, basis);
    unit(Y, basis + 3);
    for (int i = 0; i < 3; ++i) basis[6 + i] = N[i];
    return true;
}
