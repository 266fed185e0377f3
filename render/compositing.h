// Whole-world pixel passes of the render commands and the framing around the
// particle drawing: laying the background, turning the premultiplied drawing
// into the straight colour the host expects, flattening over black, and the
// output rectangles of pre-render.
//
// Index
//   - Pixel formats: bytes per pixel of a bit depth
//   - ClearWorld, UnpremultiplyWorld, FlattenOverBlack: the three passes (and
//     ClearWorldRows, FinishWorldRows: over a band of rows)
//   - CopyInputIntoOutput: the "Input Layer" background (CopyInputRows: over
//     a band of rows)
//   - Rectangles: emptiness, the host's union, the pre-render answer
//
// Pixels are A, R, G, B (alpha first): unsigned 8-bit with full scale 255,
// unsigned 16-bit with full scale 32768, or float with full scale 1.0. At 8
// and 16 bits each pass gives exactly the integer formula stated with it (the
// 8-bit passes work on several pixels at a time, to the same bytes on
// either vector path of render/raster.h).
#pragma once

#include <cstdint>

#include "platform/ae_effect.h"

// Background modes of the frame ("Background" popup).
enum BackgroundMode : int32_t {
    BackgroundMode_InputLayer = 1,
    BackgroundMode_Black = 2,
    BackgroundMode_Transparent = 3,
};

// --- Pixel formats -------------------------------------------------------------------------

// 8 at 16 bits, 16 at 32 bits, 4 for any other depth.
int32_t WorldBytesPerPixel(int32_t bit_depth);

// --- Whole-world passes ----------------------------------------------------------------------
// Each does nothing when the world or its data pointer is null. Any depth
// other than 16 or 32 is treated as 8 bits.

// Sets width × bytes per pixel bytes of every row to 0; ClearWorldRows only
// of rows first..end-1 (clipped to the world).
void ClearWorld(PF_EffectWorld* world, int32_t bit_depth);
void ClearWorldRows(PF_EffectWorld* world, int32_t bit_depth, A_long first, A_long end);

// Divides every pixel's colour by its alpha, alpha unchanged. Pixels with
// alpha 0 or at (or above) full scale are left alone; the result is held to
// full scale at 8 and 16 bits. 8 bits: c' = min(255, (c·255 + ⌊a/2⌋) / a);
// 16 bits: c' = min(32768, (c·32768 + ⌊a/2⌋) / a); float: c' = c · (1/a).
void UnpremultiplyWorld(PF_EffectWorld* world, int32_t bit_depth);

// Multiplies every pixel's colour by its alpha and makes it opaque.
// 8 bits: c' = ⌊(c·a + 127) / 255⌋; 16 bits: c' = (c·a + 16384) >> 15;
// float: c' = c·a.
void FlattenOverBlack(PF_EffectWorld* world, int32_t bit_depth);

// Rows first..end-1 (clipped to the world) un-premultiplied and, when
// `flatten`, flattened over black right after: the two passes for one band
// of a frame finished on several threads, the same bytes as the whole-world
// passes.
void FinishWorldRows(PF_EffectWorld* world, int32_t bit_depth, bool flatten, A_long first, A_long end);

// --- Background copy -------------------------------------------------------------------------

// Copies the input into the output byte for byte where they overlap, each
// world placed at its origin (origin_x, origin_y): output columns
// max(0, dx) .. min(output width, input width + dx) and the rows alike, with
// dx, dy the input's origin less the output's. Output pixels outside the
// overlap become transparent (0), so nothing the host's world held before
// shows; an input without pixels leaves the whole output transparent. Does
// nothing when the output or its data is null. CopyInputRows does this only
// for output rows first..end-1 (clipped to the output), the same bytes.
void CopyInputIntoOutput(const PF_EffectWorld* input, PF_EffectWorld* output, int32_t bit_depth);
void CopyInputRows(const PF_EffectWorld* input, PF_EffectWorld* output, int32_t bit_depth, A_long first, A_long end);

// --- Rectangles ------------------------------------------------------------------------------

// Empty unless left < right and top < bottom.
bool RectIsEmpty(const PF_LRect& r);

// The host's rectangle union: an empty d becomes s; otherwise a non-empty s
// widens d to the bounding box of both.
void UnionRect(const PF_LRect& s, PF_LRect* d);

// The overlap of two rectangles (possibly empty).
PF_LRect IntersectRects(const PF_LRect& a, const PF_LRect& b);

// The pre-render answer for a background mode: max_rect grows by the input's
// max_result_rect; mode 1 grows result_rect by the input's result_rect and is
// not solid; any other mode grows result_rect by the input's
// max_result_rect ∩ the request rect when that is not empty, and is solid
// only for mode 2 ("Black").
void BackgroundRects(int32_t mode, const PF_LRect& input_result, const PF_LRect& input_max, const PF_LRect& request,
                     PF_LRect* result_rect, PF_LRect* max_result_rect, PF_Boolean* solid);
