// What a layer shows at a time: a still picture, one colour (a solid), the
// frame of an image sequence at that time, or its composition rendered at
// that time (a precomposition, nested to any depth). Layer parameters,
// the render protocol and the render suite read layers through these.
//
// A composition is rendered as the host's nested compositions are, without
// effects, over transparent black: from the bottom layer up, each visible
// layer (video on, within its span, not a guide, adjustment, null, camera or
// light layer) drawn through its layer-to-world matrix (3-D layers flat, as
// seen along z, without perspective) with its opacity, its picture sampled
// bilinearly, "over" in premultiplied colour, at the bit depth of the frame
// that asks for it. A composition that contains itself renders as
// transparent where it meets itself again.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "headless/footage.h"
#include "headless/project.h"
#include "headless/world.h"

namespace headless {

// Moving footage of numbered pictures: PNG files kept as their bytes, one
// per frame, decoded when a frame is shown and no layer holds its picture
// (footage.h); a sequence keeps at most kDecodedFramesKept decoded frames.
// Before its first frame a sequence shows the first, after its last the last.
struct ImageSequence {
    std::vector<std::shared_ptr<FootageFile>> frames;  // each frame's file
    double frame_rate = 24;           // frames per second
    A_long width = 0, height = 0;     // every frame's size

    std::mutex mutex;
    std::list<std::pair<int32_t, std::shared_ptr<const Picture>>> decoded;  // most recent first
};
constexpr size_t kDecodedFramesKept = 8;

// The sequence's length at `scale` units per second.
A_Time SequenceDuration(const ImageSequence& sequence, A_u_long scale);
// The frame shown `seconds` after the sequence's start.
int32_t SequenceFrameAt(const ImageSequence& sequence, double seconds);
// Frame `frame`'s picture (a transparent one of the frames' size when it
// cannot be decoded).
std::shared_ptr<const Picture> SequenceFramePicture(ImageSequence& sequence, int32_t frame);

// The most pixels that rendering one layer source may hold at once: a
// precomposition holds its own picture while each precomposition inside it
// renders, so the pixels of the largest chain of nested compositions add up.
// 2^26 pixels is 1 GiB at 32 bits, 512 MiB at 16 and 256 MiB at 8. A scene
// file whose precomp layers ask more is refused (scene_file.h); a project
// built otherwise shows such a source as transparent, without allocating it.
constexpr uint64_t kMaxSourcePixels = uint64_t(1) << 26;
// The deepest nesting of compositions: a chain of precomp layers from any
// composition has at most this many links. Scene files that nest deeper are
// refused; deeper compositions render as transparent.
constexpr size_t kMaxCompositionNesting = 64;

// What a layer's source shows at a time: a decoded picture (32-bit floats),
// a rendered composition (at the depth asked), or one colour over its size.
// Empty (no pixels, not solid) for layers without a source.
struct SourceFrame {
    std::shared_ptr<const Picture> picture;
    std::shared_ptr<const World> rendered;
    bool solid = false;
    PF_PixelFloat colour{};  // premultiplied, for a solid
    A_long width = 0, height = 0;

    bool HasPixels() const { return solid || picture || rendered; }
};

// The source's premultiplied pixel at (x, y), transparent outside it.
PF_PixelFloat SourcePixel(const SourceFrame& s, A_long x, A_long y);

// The layer's source at composition time `comp_seconds` (of the composition
// the layer is in): the source's own time is that less the layer's start. A
// precomposition renders at `depth` (8, 16 or 32 bits).
SourceFrame LayerSourceAt(const Layer& layer, double comp_seconds, int depth = 32);

// The pixels that rendering the composition holds at once at its peak: its
// own and those of the largest chain of compositions nested in it.
uint64_t CompositionRenderPixels(const Composition& comp);

// The composition's picture at `seconds`, full size, at `depth` bits; null
// when its rendering would hold more than kMaxSourcePixels.
std::shared_ptr<const World> RenderComposition(const Composition& comp, double seconds, int depth = 32);

}  // namespace headless
