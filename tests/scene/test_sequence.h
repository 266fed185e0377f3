// Distance sequences made by hand: grids whose values come from a distance
// function, mapped to sampled times. The helper owns every array and is made
// in place (the sequence points into it).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "scene/distance_grid.h"
#include "scene/distance_sequence.h"

struct TestSequence {
    std::vector<float> values;
    std::vector<SequenceGrid> grids;
    std::vector<int32_t> map;
    std::vector<float> rates;
    DistanceSequence sequence{};

    TestSequence() = default;
    TestSequence(const TestSequence&) = delete;
    TestSequence& operator=(const TestSequence&) = delete;

    // A W × H grid of `cell` units from (ox, oy) whose values are
    // `distance(x, y)` (world units) at the cell centres. Returns its index.
    int32_t AddGrid(const std::function<float(float, float)>& distance, int32_t W = 64, int32_t H = 64,
                    float cell = 1.0f, float ox = 0.0f, float oy = 0.0f)
    {
        SequenceGrid g{};
        g.grid.width = W;
        g.grid.height = H;
        g.grid.cell_size = cell;
        g.grid.origin_x = ox;
        g.grid.origin_y = oy;
        g.values_offset = int64_t(values.size());
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) values.push_back(distance(ox + x * cell, oy + y * cell) / cell);
        const float* v = values.data() + g.values_offset;
        float centroid[2];
        g.grid.has_inside = InsideCentroidArea(g.grid, v, centroid, &g.grid.inside_area);
        g.grid.centroid_x = centroid[0];
        g.grid.centroid_y = centroid[1];
        float least = kGridNoOutline;
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x)
                if (x == 0 || y == 0 || x == W - 1 || y == H - 1) least = std::min(least, v[y * W + x]);
        g.border_distance = least * cell;
        grids.push_back(g);
        return int32_t(grids.size()) - 1;
    }

    // The sampled times' grids, from `start` seconds `interval` apart; the
    // rates between neighbours as frame preparation measures them.
    void Map(std::vector<int32_t> frame_grids, double start, double interval, float half_thickness = 0.0f)
    {
        map = std::move(frame_grids);
        rates.assign(map.size(), 0.0f);
        sequence = DistanceSequence{};
        sequence.grids = grids.data();
        sequence.frame_grid = map.data();
        sequence.frame_rate = rates.data();
        sequence.values = values.data();
        sequence.frame_count = int32_t(map.size());
        sequence.gradient_step = grids.empty() ? 1.0f : grids[0].grid.cell_size;
        sequence.start_time = start;
        sequence.frame_interval = interval;
        sequence.half_thickness = half_thickness;
        for (size_t i = 0; i + 1 < map.size(); ++i) {
            rates[i] = MaxDistanceChange(sequence, map[i], map[i + 1]);
            sequence.max_rate = std::max(sequence.max_rate, rates[i]);
        }
    }
};

// The distance of a horizontal edge at y0 with the inside below it (y > y0):
// positive above.
inline std::function<float(float, float)> EdgeAt(float y0)
{
    return [y0](float, float y) { return y0 - y; };
}
