// Occluders: layers chosen by "Occluders", "Occluder Layer", "Occluder Label"
// and "Occluder Channel" whose coverage hides the particles behind them.
// Frame preparation renders each once per frame into an 8-bit map with the
// layer's placement (GatherOccluders); the renderer asks, per particle, how
// much of it is still visible through them (OccluderVisibility).
//
// Index
//   1. Choice and rendering of the occluder layers
//   2. Visibility of a particle
#pragma once

#include <cstdint>

#include "host/suite_holder.h"
#include "platform/aegp_types.h"
#include "scene/occluder_map.h"

struct FrameState;
struct CameraRecord;

// "Occluders" popup values.
enum OccluderMode : int32_t {
    OccludersNone = 1,
    OccludersLayer = 2,
    OccludersAll3D = 3,
    OccludersByLabel = 4,
    OccludersByName = 5,
};

// "Occluder Channel" popup values.
enum OccluderChannelValue : int32_t {
    OccluderAlpha = 1,
    OccluderLuminance = 2,
    OccluderAlphaInverted = 3,
    OccluderLuminanceInverted = 4,
};

// Layer maps larger than this on a side are box-reduced by powers of two.
constexpr int32_t kOccluderMapLargestSide = 2048;

// --- 1. Choice and rendering -------------------------------------------------------------

// Fills the frame's occluder maps and count for composition time `comp_time`:
// mode 2 the "Occluder Layer", modes 3 to 5 the composition's layers in index
// order (3-D layers, by label, or named "OBS_…"), at most eight. Never the
// effect's own layer nor a layer whose source is or contains the effect's
// composition; modes 3 to 5 also pass over lights, cameras, nulls, guides,
// adjustment layers and layers whose video is off. A host suite that cannot
// be acquired throws 516; frame preparation then switches occluders off.
void GatherOccluders(PF_InData* in_data, SuiteHolder& suites, FrameState* frame, int32_t mode, int32_t label,
                     int32_t channel, int16_t bit_depth, const A_Time& comp_time, float downsample_x,
                     float downsample_y);

// Renders `layer` at `comp_time` (straight matte, the frame's depth and
// downsampling) into `out`'s coverage map and places it. False, with no
// handle left, when the layer is off (with `require_video`), outside its
// span, cannot be placed or cannot be rendered.
bool RenderOccluderLayer(SuiteHolder& suites, OccluderMap* out, AEGP_LayerH layer, int32_t channel, int16_t bit_depth,
                         const A_Time& comp_time, float downsample_x, float downsample_y, int32_t require_video);

// The reduction of a rendered layer frame: 1, doubled while a side divided by
// it stays above kOccluderMapLargestSide.
int32_t OccluderReduction(int32_t width, int32_t height);

// --- 2. Visibility ------------------------------------------------------------------------

// How much of a particle at start + velocity·t + half_acceleration·t² is
// seen through the occluders that lie between the eye and it: the product of
// (1 − coverage), in [0, 1]. `maps` are the frame's eight locked map bytes
// (null entries are skipped; null for none). `camera` may be null (the fixed
// 800-pixel perspective about (centre_x, centre_y)).
float OccluderVisibility(const FrameState& frame, const float half_acceleration[3], const uint8_t* const* maps,
                         const CameraRecord* camera, float centre_x, float centre_y, const float start[3],
                         const float velocity[3], float t);
