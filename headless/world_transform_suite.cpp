/*
 * Copies a rectangle of pixels between two worlds, row by row and without scaling, and offers that
 * one function as a suite table.
 */
#include "headless/world_transform_suite.h"

#include <algorithm>
#include <cstring>

#include "headless/project_services.h"

namespace headless {
namespace {

PF_Err Copy(PF_ProgPtr, PF_EffectWorld* src, PF_EffectWorld* dst, PF_Rect* src_r, PF_Rect* dst_r)
{
    A_Err err = 0;
    if (!EnterCall("copy", &err)) return err;
    if (!src || !dst || !src->data || !dst->data) return PF_Err_BAD_CALLBACK_PARAM;
    if ((src->world_flags & PF_WorldFlag_DEEP) != (dst->world_flags & PF_WorldFlag_DEEP))
        return PF_Err_BAD_CALLBACK_PARAM;
    const int bytes = (dst->world_flags & PF_WorldFlag_DEEP) ? 8 : 4;
    const PF_Rect s = src_r ? *src_r : PF_Rect{0, 0, src->width, src->height};
    const PF_Rect d = dst_r ? *dst_r : PF_Rect{0, 0, dst->width, dst->height};
    // The smallest of both rectangles and of what remains of each world from its corner. With a
    // source 100 wide and a rectangle from 90 to 110 onto a large target, min(20, 10) leaves 10
    // pixels.
    const A_long w = std::min({s.right - s.left, d.right - d.left, src->width - s.left, dst->width - d.left});
    const A_long h = std::min({s.bottom - s.top, d.bottom - d.top, src->height - s.top, dst->height - d.top});
    // A negative corner would address memory before the first pixel, so it is refused, not
    // clipped.
    if (s.left < 0 || s.top < 0 || d.left < 0 || d.top < 0) return PF_Err_BAD_CALLBACK_PARAM;
    for (A_long y = 0; y < h; ++y) {
        const char* from = static_cast<const char*>(src->data) + (s.top + y) * src->rowbytes + s.left * bytes;
        char* to = static_cast<char*>(dst->data) + (d.top + y) * dst->rowbytes + d.left * bytes;
        // w can be zero or negative for an empty rectangle or a corner past the right edge; cast
        // to size_t, a negative width would become huge.
        if (w > 0) std::memcpy(to, from, size_t(w) * bytes);
    }
    return PF_Err_NONE;
}

const PF_WorldTransformSuite1 kSuite{Copy};

}  // namespace

const PF_WorldTransformSuite1* WorldTransformSuite() { return &kSuite; }

}  // namespace headless
