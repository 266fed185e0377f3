// A layer's picture turned into a distance grid at one time, and the host
// resources the layer-collider builders hold while they work: buffers in
// host handles and a layer parameter checked out. Each releases what it holds
// on every path out, a thrown host error included.
#pragma once

#include <cstdint>

#include "host/suite_holder.h"
#include "platform/pf_suites.h"
#include "scene/distance_grid.h"

// --- Host resources ---------------------------------------------------------------------------

// A host memory handle kept locked while it is held; disposed when the owner
// goes unless handed out with Release (which unlocks it).
struct HostBuffer {
    const PF_HandleSuite2* suite = nullptr;
    PF_Handle handle = nullptr;
    void* data = nullptr;

    explicit HostBuffer(const PF_HandleSuite2* s) : suite(s) {}
    ~HostBuffer() { Free(); }
    HostBuffer(const HostBuffer&) = delete;
    HostBuffer& operator=(const HostBuffer&) = delete;

    // A new locked handle of `bytes` (at least 8); false, holding nothing,
    // when it cannot be had.
    bool Allocate(int64_t bytes);
    // At least `bytes`, keeping the contents: a new buffer of the larger of
    // twice the present size and the need. False (the old buffer kept) on
    // failure.
    bool Grow(int64_t bytes);
    int64_t Size() const { return size_; }
    void Free();
    PF_Handle Release();

    template <class T>
    T* As(int64_t byte_offset = 0) const
    {
        return reinterpret_cast<T*>(static_cast<uint8_t*>(data) + byte_offset);
    }

private:
    int64_t size_ = 0;
};

// A layer parameter checked out at one effect time, checked back in when the
// owner goes. `ok` is false when the host refused it (nothing to return then).
struct CheckedOutLayer {
    PF_InData* in_data;
    PF_ParamDef def{};
    bool ok = false;

    CheckedOutLayer(PF_InData* in, A_long index, A_long time);
    ~CheckedOutLayer();
    CheckedOutLayer(const CheckedOutLayer&) = delete;
    CheckedOutLayer& operator=(const CheckedOutLayer&) = delete;

    // The delivered picture has pixels, a size and a non-empty extent hint.
    bool HasPicture() const;
};

// World units per delivered pixel along one axis: the layer's scale times
// the host's downsampling (den / num; the scale alone for a factor below 1).
double UnitsPerPixel(float layer_scale, const PF_RationalScale& downsample);

// The layer's coverage of the grid cells described by `columns` × `rows`
// footprints, by the sampler of the bit depth (alpha, or alpha × luma when
// `channel` is 2). Returns the largest value.
int32_t SampleLayerMask(const PF_LayerDef& layer, int16_t bit_depth, int32_t channel, int32_t columns, int32_t rows,
                        const int32_t* footprints, uint8_t* mask);

// The covered cells of a `columns` × `rows` mask: the box of its non-zero
// cells (x1 < x0 and y1 < y0 when there are none) and the sum of its values.
struct MaskCover {
    int32_t x0, y0, x1, y1;
    double sum;
};
MaskCover MaskCoverOf(const uint8_t* mask, int32_t columns, int32_t rows);

// The radius of the disc whose area is the cover's: `sum` / 255 cells of side `cell`.
double EquivalentRadius(double sum, double cell);

// --- One grid ---------------------------------------------------------------------------------

// The "SDF Resolution" factor and the other settings a layer's grids are
// built with.
struct LayerGridSettings {
    int32_t channel;           // "Layer Channel": 2 Luma, else Alpha
    float threshold;           // 0.01..0.99
    float resolution_factor;   // 1, 0.5 or 0.25
    int16_t bit_depth;         // 8, 16 or 32
    float grow;                // "Grow Layer Borders", widens the margin
    float far_margin;          // "Flow Around Reach", or negative: no far field
};

// The distance grid of the layer a layer parameter names, at effect time
// `time`, the layer's pixels being `x_scale` × `y_scale` world units. On
// success the grid (all but half_thickness) is filled, `*handle` holds the
// unlocked buffer of its values (near then far, each padded to an even
// count) and `*checksum` their HashWords64. False, no handle, when the
// layer has no picture or nothing visible, the grid cannot be sized, or a
// buffer cannot be had.
bool BuildLayerDistanceGrid(PF_InData* in_data, SuiteHolder& suites, A_long layer_index, A_long time,
                            const LayerGridSettings& settings, float x_scale, float y_scale, DistanceGrid* grid,
                            PF_Handle* handle, uint64_t* checksum);
