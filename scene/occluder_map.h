// One occluder layer of the frame: its coverage rendered once per frame into
// an 8-bit map held in a host buffer, with the placement that takes a screen
// or world point onto the map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/ae_base.h"

constexpr int32_t kMaxOccluders = 8;

struct OccluderMap {
    uint8_t planar;            // a 3-D layer: the map lies on the layer's plane in the world
    uint8_t collapsed;         // collapse-transformations on: looked up in screen space
    uint8_t invert;            // Alpha Inverted or Luminance Inverted
    PF_Handle map;             // width × height coverage bytes, row by row; null when the slot is empty
    int32_t width;
    int32_t height;
    float scale_x;             // the frame's downsample factor over the map's reduction
    float scale_y;
    float origin_x;            // left and top of the rendered region over the reduction
    float origin_y;
    double screen_to_layer[6]; // layer x = a·sx + b·sy + c, layer y = d·sx + e·sy + f
    float plane_origin[3];     // rows of the layer-to-world matrix (planar layers)
    float plane_x_axis[3];
    float plane_y_axis[3];
    float plane_normal[3];     // x axis × y axis, normalised
    float inv_x_axis_length2;  // 1 / |x axis|²
    float inv_y_axis_length2;  // 1 / |y axis|²
};
static_assert(sizeof(OccluderMap) == 144);
static_assert(offsetof(OccluderMap, map) == 8);
static_assert(offsetof(OccluderMap, screen_to_layer) == 40);
static_assert(offsetof(OccluderMap, plane_origin) == 88);
static_assert(offsetof(OccluderMap, inv_y_axis_length2) == 140);
static_assert(std::is_standard_layout_v<OccluderMap> && std::is_trivially_copyable_v<OccluderMap>);
