/*
 * Finds what a layer's source shows at a time, and composites whole compositions out of such
 * sources. The two halves call each other: RenderComposition draws each layer with DrawLayer,
 * which asks LayerSourceAt for the source, which renders a nested composition in turn. A
 * per-thread stack of the compositions in progress stops one that contains itself, and
 * CompositionRenderPixels measures the pixel cost before an outermost render starts. Sequence
 * frames come through a small cache of decoded pictures in the sequence, guarded by its mutex.
 */
#include "headless/layer_sources.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace headless {

namespace {

// The compositions being rendered on this thread, outermost first.
thread_local std::vector<const Composition*> t_rendering;

std::shared_ptr<Picture> EmptyPicture(A_long width, A_long height)
{
    auto p = std::make_shared<Picture>();
    // Negative sizes become 0, since as size_t they would turn into huge counts.
    p->width = std::max<A_long>(width, 0);
    p->height = std::max<A_long>(height, 0);
    p->pixels.assign(size_t(p->width) * size_t(p->height), PF_PixelFloat{0, 0, 0, 0});
    return p;
}

// Bilinear sample at layer pixel coordinates (pixel centres at half units).
PF_PixelFloat SampleSource(const SourceFrame& s, double u, double v)
{
    // The half shift puts whole numbers on pixel centres: u = 2.5 reads pixel 2 alone, u = 3.0
    // mixes pixels 2 and 3 equally.
    const double fx = u - 0.5, fy = v - 0.5;
    const double x0 = std::floor(fx), y0 = std::floor(fy);
    const float ax = float(fx - x0), ay = float(fy - y0);
    const A_long ix = A_long(x0), iy = A_long(y0);
    // Neighbours outside the frame read as transparent, which fades the layer's edge over a pixel
    // instead of cutting it.
    const PF_PixelFloat p[4] = {SourcePixel(s, ix, iy), SourcePixel(s, ix + 1, iy), SourcePixel(s, ix, iy + 1),
                                SourcePixel(s, ix + 1, iy + 1)};
    const float w[4] = {(1 - ax) * (1 - ay), ax * (1 - ay), (1 - ax) * ay, ax * ay};
    PF_PixelFloat out{0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        out.alpha += p[k].alpha * w[k];
        out.red += p[k].red * w[k];
        out.green += p[k].green * w[k];
        out.blue += p[k].blue * w[k];
    }
    return out;
}

bool LayerIsDrawn(const Composition& comp, const Layer& layer, double seconds)
{
    if (layer.kind == LayerKind::Null || layer.kind == LayerKind::Camera || layer.kind == LayerKind::Light) return false;
    if (layer.flags & (AEGP_LayerFlag_GUIDE_LAYER | AEGP_LayerFlag_ADJUSTMENT_LAYER)) return false;
    return LayerIsActiveAt(layer, SecondsToTime(seconds, comp.time_scale));
}

// Draws one layer over the picture through its matrix, with its opacity.
void DrawLayer(const Composition& comp, const Layer& layer, double seconds, int depth, World* out)
{
    const SourceFrame source = LayerSourceAt(layer, seconds, depth);
    if (!source.HasPixels()) return;
    const A_Time t = SecondsToTime(seconds, comp.time_scale);
    const float opacity = float(std::clamp(LayerStreamValue(comp, layer, AEGP_LayerStream_OPACITY, t)[0] / 100.0, 0.0, 1.0));
    if (opacity <= 0.0f) return;

    // Layer pixel (u, v) lands at u·X + v·Y + T; the inverse maps back.
    const A_Matrix4 m = LayerToWorld(comp, layer, t);
    const double Xx = m.mat[0][0], Xy = m.mat[0][1], Yx = m.mat[1][0], Yy = m.mat[1][1];
    const double Tx = m.mat[3][0], Ty = m.mat[3][1];
    const double det = Xx * Yy - Xy * Yx;
    // A layer scaled flat has no inverse. Written as a negation so that a NaN determinant is
    // turned away too.
    if (!(std::fabs(det) > 1e-12)) return;

    // Only the pixels the layer's corners enclose.
    double lo_x = 1e300, lo_y = 1e300, hi_x = -1e300, hi_y = -1e300;
    // All four corners are needed, as rotation or mirroring can make any of them the outermost.
    for (const double cu : {0.0, double(source.width)})
        for (const double cv : {0.0, double(source.height)}) {
            const double x = cu * Xx + cv * Yx + Tx, y = cu * Xy + cv * Yy + Ty;
            lo_x = std::min(lo_x, x);
            lo_y = std::min(lo_y, y);
            hi_x = std::max(hi_x, x);
            hi_y = std::max(hi_y, y);
        }
    PF_EffectWorld& o = out->def;
    // The extra pixel on each side leaves room for the soft edge. Clamping happens in double,
    // before the cast, because converting an out-of-range double to an integer is undefined.
    const A_long x0 = A_long(std::clamp(std::floor(lo_x) - 1.0, 0.0, double(o.width)));
    const A_long x1 = A_long(std::clamp(std::ceil(hi_x) + 1.0, 0.0, double(o.width)));
    const A_long y0 = A_long(std::clamp(std::floor(lo_y) - 1.0, 0.0, double(o.height)));
    const A_long y1 = A_long(std::clamp(std::ceil(hi_y) + 1.0, 0.0, double(o.height)));
    for (A_long y = y0; y < y1; ++y) {
        for (A_long x = x0; x < x1; ++x) {
            // Maps the destination pixel's centre back to the layer. At scale 2 and offset 10, x =
            // 13 gives px = 3.5 and u = 3.5 · 2 / 4 = 1.75.
            const double px = x + 0.5 - Tx, py = y + 0.5 - Ty;
            const double u = (px * Yy - py * Yx) / det, v = (py * Xx - px * Xy) / det;
            const PF_PixelFloat s = SampleSource(source, u, v);
            if (s.alpha <= 0.0f) continue;
            PF_PixelFloat d = ReadPixel(o, x, y);
            // Premultiplied "over": opacity scales colour and alpha alike. An opaque source at
            // opacity 0.5 over an opaque pixel keeps 0.5 of it, and alpha stays 0.5 + 0.5 = 1.
            const float keep = 1.0f - s.alpha * opacity;
            d.alpha = s.alpha * opacity + d.alpha * keep;
            d.red = s.red * opacity + d.red * keep;
            d.green = s.green * opacity + d.green * keep;
            d.blue = s.blue * opacity + d.blue * keep;
            WritePixel(o, x, y, d);
        }
    }
}

}  // namespace

A_Time SequenceDuration(const ImageSequence& sequence, A_u_long scale)
{
    // Without a usable rate, frames count as one second each; 48 frames at rate 24 last 2 s.
    const double rate = sequence.frame_rate > 0 ? sequence.frame_rate : 1.0;
    return SecondsToTime(double(sequence.frames.size()) / rate, scale ? scale : 1);
}

// Rounds down to a frame and holds the first and last frames outside the sequence. The small
// addition matters at 0.29 s and rate 100, where the product is 28.999999999999996 and would fall
// on frame 28 instead of 29.
int32_t SequenceFrameAt(const ImageSequence& sequence, double seconds)
{
    const int32_t last = int32_t(sequence.frames.size()) - 1;
    if (last < 0) return 0;
    // A hair over the frame's start, so that frame-aligned times land on it.
    const double f = std::floor(seconds * sequence.frame_rate + 1e-6);
    if (!(f > 0.0)) return 0;
    // Compared as double before narrowing, so a very late time can't overflow int32_t.
    return f >= double(last) ? last : int32_t(f);
}

std::shared_ptr<const Picture> SequenceFramePicture(ImageSequence& sequence, int32_t frame)
{
    // Held through the decode as well, so threads that want the same frame don't decode it twice.
    std::lock_guard<std::mutex> lock(sequence.mutex);
    for (auto it = sequence.decoded.begin(); it != sequence.decoded.end(); ++it) {
        if (it->first != frame) continue;
        // Moves the hit to the front, which keeps the list in order of last use. Splicing leaves
        // `it` valid for the return.
        sequence.decoded.splice(sequence.decoded.begin(), sequence.decoded, it);
        return it->second;
    }
    std::shared_ptr<const Picture> picture;
    if (frame >= 0 && size_t(frame) < sequence.frames.size()) {
        std::string err;
        picture = DecodeFootage(*sequence.frames[size_t(frame)], &err);
        // SourcePixel checks coordinates against the frame's size, not the picture's, so a picture
        // of unexpected size is treated like a failed decode.
        if (picture && (picture->width != sequence.width || picture->height != sequence.height)) picture.reset();
    }
    // The blank picture is cached too, so a bad frame isn't decoded again on each request.
    if (!picture) picture = EmptyPicture(sequence.width, sequence.height);
    sequence.decoded.emplace_front(frame, picture);
    // Drops the least recently used frame; a SourceFrame still showing it holds its own share.
    if (sequence.decoded.size() > kDecodedFramesKept) sequence.decoded.pop_back();
    return picture;
}

PF_PixelFloat SourcePixel(const SourceFrame& s, A_long x, A_long y)
{
    if (x < 0 || y < 0 || x >= s.width || y >= s.height) return {0, 0, 0, 0};
    if (s.solid) return s.colour;
    if (s.rendered) return ReadPixel(s.rendered->def, x, y);
    if (s.picture) return PicturePixel(*s.picture, size_t(y) * size_t(s.picture->width) + size_t(x));
    return {0, 0, 0, 0};
}

SourceFrame LayerSourceAt(const Layer& layer, double comp_seconds, int depth)
{
    SourceFrame f;
    const Item* item = layer.source;
    if (!item) return f;
    f.width = item->width;
    f.height = item->height;
    // Sources run on the layer's own clock, so a nested composition is rendered at this time, not
    // at the outer one.
    const double own = comp_seconds - layer.start_time;
    if (item->solid) {
        f.solid = true;
        f.colour = item->solid->colour;
    } else if (item->sequence) {
        f.picture = SequenceFramePicture(*item->sequence, SequenceFrameAt(*item->sequence, own));
    } else if (item->picture) {
        f.picture = item->picture;
    } else if (item->comp) {
        // A refused render leaves `rendered` null, and SourcePixel then gives transparent pixels.
        f.rendered = RenderComposition(*item->comp, own, depth);
    }
    return f;
}

// Counts the pixels alive at once: a composition's own plus its largest inner peak, not the sum,
// because DrawLayer releases each source before the next layer. A 100×100 composition showing a
// 50×50 and an 80×80 one needs 10000 + 6400 = 16400.
uint64_t CompositionRenderPixels(const Composition& comp)
{
    // Depth first without recursion: a composition's peak is known once
    // every composition it shows is; one still on the walk (a composition
    // that contains itself) adds nothing, as it renders as transparent there.
    std::unordered_map<const Composition*, uint64_t> peak;
    std::unordered_set<const Composition*> open;
    struct Step {
        const Composition* comp;
        size_t next_layer;
        uint64_t largest_inner;
    };
    std::vector<Step> walk{{&comp, 0, 0}};
    open.insert(&comp);
    while (!walk.empty()) {
        Step& s = walk.back();
        if (s.next_layer < s.comp->layers.size()) {
            const Layer& l = *s.comp->layers[s.next_layer++];
            if (l.kind != LayerKind::Precomp || !l.source || !l.source->comp) continue;
            const Composition* inner = l.source->comp;
            if (open.count(inner)) continue;
            const auto known = peak.find(inner);
            if (known != peak.end()) {
                s.largest_inner = std::max(s.largest_inner, known->second);
            } else {
                open.insert(inner);
                // May move the steps in memory, so `s` must not be used after this.
                walk.push_back({inner, 0, 0});
            }
            continue;
        }
        const uint64_t own = uint64_t(std::max<A_long>(s.comp->width, 0)) * uint64_t(std::max<A_long>(s.comp->height, 0));
        const uint64_t total = own + s.largest_inner;
        // Remembered, so a composition shown by many layers is walked once.
        peak[s.comp] = total;
        open.erase(s.comp);
        walk.pop_back();
        if (!walk.empty()) walk.back().largest_inner = std::max(walk.back().largest_inner, total);
    }
    return peak[&comp];
}

std::shared_ptr<const World> RenderComposition(const Composition& comp, double seconds, int depth)
{
    if (t_rendering.size() >= kMaxCompositionNesting ||
        std::find(t_rendering.begin(), t_rendering.end(), &comp) != t_rendering.end()) {
        return nullptr;
    }
    // The outermost composition answers for the pixels of all it nests.
    if (t_rendering.empty() && CompositionRenderPixels(comp) > kMaxSourcePixels) return nullptr;
    std::shared_ptr<World> out = NewWorld(comp.width, comp.height, depth);
    // Pops the stack on every way out, exceptions included; a leftover entry would make later
    // renders on this thread refuse this composition.
    struct Nesting {
        explicit Nesting(const Composition* c) { t_rendering.push_back(c); }
        ~Nesting() { t_rendering.pop_back(); }
    } nesting(&comp);
    // Goes from the last layer to the first, so the first ends up on top.
    for (auto it = comp.layers.rbegin(); it != comp.layers.rend(); ++it) {
        if (LayerIsDrawn(comp, **it, seconds)) DrawLayer(comp, **it, seconds, depth, out.get());
    }
    return out;
}

}  // namespace headless
