/*
 * Renders a layer's source into a world at a given depth and downsampling, and keeps the worlds it
 * lends through parameter definitions. A checkout finds the layer, turns effect time into
 * composition time and renders. Solids leave early with a window onto shared pixels; other sources
 * are averaged from the frame LayerSourceAt returns. The address of the PF_ParamDef identifies a
 * checkout, so the same address must come back at checkin. Each solid has a mutex for its cached
 * worlds, and each LayerCheckouts has one for its table of lent worlds.
 */
#include "headless/layer_pixels.h"

#include "headless/layer_sources.h"

#include <algorithm>
#include <cstring>

namespace headless {

A_long DownsampledExtent(A_long n, const PF_RationalScale& factor)
{
    if (n <= 0) return 0;
    // An unusable factor counts as full size; SourceSpan makes the same choice, so extents and
    // spans agree.
    if (factor.num <= 0 || factor.den == 0) return n;
    // Adding den - 1 rounds the division up: 101 at 1/2 gives (101 + 1) / 2 = 51. The product is
    // taken in 64 bits because n × num can outgrow 32.
    const long long v = ((long long)n * factor.num + factor.den - 1) / (long long)factor.den;
    return A_long(std::max<long long>(v, 1));
}

PF_LRect LayerPixelBounds(const Layer* layer, const PF_RationalScale& dx, const PF_RationalScale& dy)
{
    if (!layer || !layer->source) return {0, 0, 0, 0};
    const Item& item = *layer->source;
    if (!(item.picture || item.solid || item.sequence || item.comp)) return {0, 0, 0, 0};
    const Item& source = *layer->source;
    return {0, 0, DownsampledExtent(source.width, dx), DownsampledExtent(source.height, dy)};
}

namespace {

// The source span [first, last) that destination index i covers.
void SourceSpan(A_long i, const PF_RationalScale& f, A_long n, A_long* first, A_long* last)
{
    // Otherwise span i ends where span i + 1 starts, so for factors up to 1 the spans tile the
    // source: at 2/3, index 0 covers [0, 1) and index 1 covers [1, 3).
    if (f.num <= 0 || f.den == 0) {
        *first = i;
        *last = i + 1;
        return;
    }
    *first = A_long((long long)i * f.den / f.num);
    *last = A_long(((long long)i + 1) * f.den / f.num);
    // Above full size a span can round to nothing: at 2/1, index 0 gives [0, 0). One pixel is the
    // least, which also keeps the caller's divisor above zero.
    if (*last <= *first) *last = *first + 1;
    *first = std::min(*first, n - 1);
    *last = std::min(*last, n);
}

// The solid's pixels at a depth, at least `width` x `height`: made again only
// when a checkout asks for more than was made, shared by every other one.
std::shared_ptr<const World> SolidWorld(SolidPixels& solid, A_long width, A_long height, int depth)
{
    std::lock_guard<std::mutex> lock(solid.mutex);
    // A reference into the cache, so the assignment below replaces the entry for this depth.
    std::shared_ptr<const World>& made = solid.made[depth];
    if (!made || made->def.width < width || made->def.height < height) {
        // Grows to cover both sizes: 100×50 made and 60×80 asked gives 100×80. Otherwise two such
        // requests in turn would each discard the other's world.
        if (made) {
            width = std::max(width, made->def.width);
            height = std::max(height, made->def.height);
        }
        std::unique_ptr<World> w = NewWorld(width, height, depth);
        for (A_long x = 0; x < width; ++x) WritePixel(w->def, x, 0, solid.colour);
        const size_t row = size_t(width) * size_t(BytesPerPixel(depth));
        auto* first = static_cast<unsigned char*>(w->def.data);
        for (A_long y = 1; y < height; ++y) std::memcpy(first + size_t(y) * size_t(w->def.rowbytes), first, row);
        // Windows lent earlier hold the replaced world through their own `shown`, so its pixels
        // outlive this assignment.
        made = std::move(w);
    }
    return made;
}

// The rectangle `r` of a solid: a window of the solid's shared pixels. Every
// pixel of a solid is alike, so the window starts at the shared world's first
// pixel whatever its origin. The effect reads it and may not write it.
std::unique_ptr<World> SolidWindow(SolidPixels& solid, const PF_LRect& r, int depth)
{
    const A_long width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return NewWorld(0, 0, depth);
    auto world = std::make_unique<World>();
    world->shown = SolidWorld(solid, width, height, depth);
    // The window copies the data pointer and rowbytes. Its rows therefore stay as far apart as the
    // shared world's, and readers must step by rowbytes, not by the narrower width.
    world->def = world->shown->def;
    world->def.width = width;
    world->def.height = height;
    world->def.extent_hint = {0, 0, width, height};
    world->def.origin_x = r.left;
    world->def.origin_y = r.top;
    // A write here would change every other window of the same solid.
    world->def.world_flags &= ~PF_WorldFlag_WRITEABLE;
    return world;
}

}  // namespace

std::unique_ptr<World> RenderLayerPixels(const Layer* layer, int depth, const PF_RationalScale& dx,
                                         const PF_RationalScale& dy, const PF_LRect* rect, double comp_seconds)
{
    const PF_LRect bounds = LayerPixelBounds(layer, dx, dy);
    PF_LRect r = bounds;
    if (rect) {
        r.left = std::max(bounds.left, rect->left);
        r.top = std::max(bounds.top, rect->top);
        r.right = std::min(bounds.right, rect->right);
        r.bottom = std::min(bounds.bottom, rect->bottom);
    }
    if (layer && layer->source && layer->source->solid) return SolidWindow(*layer->source->solid, r, depth);
    // A rectangle that misses the layer leaves right below left; it becomes an empty world.
    const A_long width = std::max<A_long>(r.right - r.left, 0);
    const A_long height = std::max<A_long>(r.bottom - r.top, 0);
    // Clearing can be skipped because the loop writes each pixel, and the path without source
    // pixels clears explicitly.
    auto world = NewUnclearedWorld(width, height, depth);
    world->def.origin_x = width > 0 ? r.left : 0;
    world->def.origin_y = height > 0 ? r.top : 0;
    // Must stay ahead of `*layer` below: a null layer has empty bounds and leaves here.
    if (!world->def.data) return world;

    const SourceFrame frame = LayerSourceAt(*layer, comp_seconds, depth);
    if (!frame.HasPixels()) {
        ClearPixels(world->def);
        return world;
    }
    for (A_long y = 0; y < height; ++y) {
        A_long y0, y1;
        // Spans count from the layer's corner, so the cut's origin is added first.
        SourceSpan(y + r.top, dy, frame.height, &y0, &y1);
        for (A_long x = 0; x < width; ++x) {
            A_long x0, x1;
            SourceSpan(x + r.left, dx, frame.width, &x0, &x1);
            double sum[4] = {0, 0, 0, 0};
            for (A_long sy = y0; sy < y1; ++sy) {
                for (A_long sx = x0; sx < x1; ++sx) {
                    const PF_PixelFloat s = SourcePixel(frame, sx, sy);
                    sum[0] += s.alpha;
                    sum[1] += s.red;
                    sum[2] += s.green;
                    sum[3] += s.blue;
                }
            }
            // Divides by the pixels left after clipping, so edges don't darken: at 1/2 a 101-pixel
            // row ends with column 50, which covers only [100, 101).
            const double n = double(y1 - y0) * double(x1 - x0);
            WritePixel(world->def, x, y,
                       {float(sum[0] / n), float(sum[1] / n), float(sum[2] / n), float(sum[3] / n)});
        }
    }
    return world;
}

// Adds the layer's start: time 48 at scale 24 on a layer starting at 1.5 s is 3.5 s. A zero scale
// counts as time 0.
double EffectTimeSeconds(const Project& project, A_long what_time, A_u_long time_scale)
{
    const Layer* own = project.EffectLayer();
    return (time_scale ? double(what_time) / double(time_scale) : 0.0) + (own ? own->start_time : 0.0);
}

const Layer* LayerCheckouts::ParamLayer(const Project& project, PF_ParamIndex index)
{
    const EffectInstance& e = project.effect();
    if (index == 0) return project.EffectLayer();
    auto it = e.layer_params.find(index);
    return it == e.layer_params.end() ? nullptr : project.LayerById(e.comp, it->second);
}

PF_Err LayerCheckouts::CheckoutLayerParam(const Project& project, PF_ParamIndex index, A_long what_time,
                                          A_long time_scale, int depth, const PF_RationalScale& dx,
                                          const PF_RationalScale& dy, PF_ParamDef* param)
{
    return CheckoutLayer(ParamLayer(project, index), index, depth, dx, dy, param,
                         EffectTimeSeconds(project, what_time, A_u_long(time_scale)));
}

PF_Err LayerCheckouts::CheckoutLayer(const Layer* layer, PF_ParamIndex index, int depth, const PF_RationalScale& dx,
                                     const PF_RationalScale& dy, PF_ParamDef* param, double comp_seconds)
{
    if (!param) return PF_Err_BAD_CALLBACK_PARAM;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (fail_with_) return fail_with_;
        if (out_.count(param)) return PF_Err_BAD_CALLBACK_PARAM;  // checked out twice without a checkin
    }
    // Rendered outside the lock: a precomposition takes a while, and other
    // threads check out meanwhile.
    auto world = RenderLayerPixels(layer, depth, dx, dy, nullptr, comp_seconds);
    std::lock_guard<std::mutex> lock(mutex_);
    // Another thread may have used the same `param` during the render. Replacing its entry would
    // free the world it was given, so this is checked again, before `param` is cleared.
    if (out_.count(param)) return PF_Err_BAD_CALLBACK_PARAM;
    std::memset(param, 0, sizeof *param);
    param->param_type = PF_Param_LAYER;
    param->uu.id = index;
    // Only the description is copied; the pixels belong to the world that moves into `out_` below.
    param->u.ld = world->def;
    param->u.ld.dephault = 0;
    out_[param] = std::move(world);
    ++checkouts_;
    if (ledger_) ledger_->Issue("layer parameter", param);
    return PF_Err_NONE;
}

PF_Err LayerCheckouts::CheckinLayerParam(PF_ParamDef* param)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = out_.find(param);
    if (it == out_.end()) {
        ++bad_checkins_;
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // Frees the world, or for a solid just its share of the pixels. Copies of the data pointer are
    // dead from here on, hence the null below.
    out_.erase(it);
    if (ledger_) ledger_->Return("layer parameter", param);
    param->u.ld.data = nullptr;
    return PF_Err_NONE;
}

int LayerCheckouts::Outstanding() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return int(out_.size());
}

}  // namespace headless
