// The frame render walk: draws one frame's particles into the output world.
//
// Index
//   - FrameThreads: the host's threads and memory for one frame, and
//     IterateOrRunHere: a task over the host's threads
//   - RenderFrame: preview or particles, the walk over every emitter's alive
//     window, then the self-shadows, depth sort and far-to-near drawing of
//     the queued items
//   - DepthSortItems: the counting sort of queued items by camera depth
//
// Nothing is kept between frames. On one thread nothing is allocated: the
// per-frame records live in the call's stack frame, and the one frame-sized
// buffer, the deferred draw list, comes from frame preparation. On the host's
// threads the particles are evaluated in ranges of indices into per-range
// lists held in one host buffer made once per frame, and then drawn in
// horizontal bands of the output, each band drawing every item that covers it
// in the one-thread order, so the frame comes out byte for byte the same.
#pragma once

#include <cstdint>

#include "platform/ae_effect.h"
#include "platform/pf_suites.h"
#include "render/render_walk.h"

struct FrameState;
struct CameraRecord;

// The locked buffers of a frame state, as the render commands hand them on.
struct FrameBuffers {
    const float* atlases[4];        // per look, or null
    void* draw_list;                // the deferred draw list's base, or null
    const uint8_t* occluders[8];    // occluder alpha maps, or null
    const void* emitter_buffers[4]; // emission maps, or null
    const void* collider_grids[5];  // distance grids, or null
};

// The host's threads and memory a frame may use. Without the iterate suite
// (the host refused it) or the handle suite the frame is drawn on the calling
// thread.
struct FrameThreads {
    const PF_Iterate8Suite2* iterate;
    const PF_HandleSuite2* handles;
};

// Runs task(refcon, thread, i, count) for i = 0..count-1 through the host's
// generic iteration; each run sets done[i] (count flags, cleared here). An
// iteration the host did not run (it gave an error) runs afterwards on the
// calling thread.
void IterateOrRunHere(const PF_Iterate8Suite2& iterate, void* refcon, uint8_t* done, int32_t count,
                      PF_Err (*task)(void*, A_long, A_long, A_long));

// Draws the frame's particles (or the flow-field preview it asks for) into
// `output` at `bit_depth`; origin x, y place the output's first pixel. The
// output keeps whatever the caller laid where nothing is drawn. The result
// carries no meaning.
int RenderFrame(FrameState* frame, const CameraRecord* cameras, const FrameBuffers& buffers, PF_EffectWorld* output,
                int16_t bit_depth, int32_t origin_x, int32_t origin_y, const FrameThreads& threads = {});

// Counting sort of `count` items by depth into 65,536 buckets over
// [near, far] (65,536 buckets per unit of depth when far <= near): `order`
// receives the indices of the items to draw, nearest bucket first, and within
// a bucket in queue order; the caller draws from the last entry to the first.
// An item whose depth is NaN or infinite is left out (it is not drawn).
// `histogram` holds 65,537 entries of scratch. Returns the number of indices
// written.
int32_t DepthSortItems(const DrawItem* items, int32_t count, float near, float far, int32_t* order,
                       int32_t* histogram);
