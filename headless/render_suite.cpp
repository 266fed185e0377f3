/*
 * Renders one layer at a time into a world of its own and lends that world out under a receipt
 * handle until the receipt is checked in. A finished render goes into g_receipts under its handle,
 * and its world is announced through LendWorld. The two getters look the handle up; check-in and
 * FreeAllReceipts take entries out again and withdraw their worlds. The map is shared by these
 * calls and guarded by g_mutex, while the rendering itself runs outside the lock.
 */
#include "headless/render_suite.h"

#include <map>
#include <memory>

#include "headless/layer_pixels.h"
#include "headless/layer_render_options_suite.h"
#include "headless/world_suite.h"

namespace headless {

namespace {

constexpr A_Err kBad = PF_Err_BAD_CALLBACK_PARAM;
const char* const kKind = "frame receipt";

struct Receipt {
    std::unique_ptr<World> world;
    AEGP_WorldH world_handle = nullptr;
    A_LRect region{};
};

std::mutex g_mutex;
std::map<AEGP_FrameReceiptH, std::unique_ptr<Receipt>> g_receipts;

// The layer's pixels at the options' depth and downsampling; straight
// colour when the matte mode asks for it.
std::unique_ptr<World> RenderLayer(const LayerRenderOptions& o)
{
    const PF_RationalScale dx{1, A_u_long(o.downsample_x)}, dy{1, A_u_long(o.downsample_y)};
    auto premul = RenderLayerPixels(o.layer, 32, dx, dy, nullptr, Seconds(o.time));
    auto out = NewWorld(premul->def.width, premul->def.height, DepthForWorldType(o.type));
    for (A_long y = 0; y < out->def.height; ++y) {
        for (A_long x = 0; x < out->def.width; ++x) {
            PF_PixelFloat p = ReadPixel(premul->def, x, y);
            // Dividing by alpha undoes the premultiplication: red 0.25 at alpha 0.5 becomes 0.5. A
            // pixel with zero alpha is copied as it is, since there is nothing to divide by.
            if (o.matte == AEGP_MatteMode_STRAIGHT && p.alpha > 0) {
                p.red /= p.alpha;
                p.green /= p.alpha;
                p.blue /= p.alpha;
            }
            WritePixel(out->def, x, y, p);
        }
    }
    return out;
}

A_Err RenderAndCheckoutLayerFrame(AEGP_LayerRenderOptionsH options, AEGP_RenderSuiteCheckForCancel, void*,
                                  AEGP_FrameReceiptH* receipt)
{
    A_Err err;
    ProjectServices* s = EnterCall("AEGP_RenderAndCheckoutLayerFrame", &err);
    // The out pointer is tested before the result of EnterCall, so that the handle can be set to
    // null ahead of the failures below.
    if (!receipt) return kBad;
    *receipt = nullptr;
    if (!s) return err;
    LayerRenderOptions o;
    if (!GetLayerRenderOptions(options, &o) || !s->project->Contains(o.layer)) return kBad;
    auto r = std::make_unique<Receipt>();
    r->world = RenderLayer(o);
    r->world_handle = LendWorld(r->world.get());
    r->region = {0, 0, r->world->def.width, r->world->def.height};
    // The handle is the receipt's own address, unique for as long as the receipt lives. It has to
    // be taken before the move into the map, which leaves r empty.
    auto h = reinterpret_cast<AEGP_FrameReceiptH>(r.get());
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_receipts[h] = std::move(r);
    }
    s->ledger->Issue(kKind, h);
    *receipt = h;
    return 0;
}

A_Err CheckinFrame(AEGP_FrameReceiptH h)
{
    A_Err err;
    ProjectServices* s = EnterCall("AEGP_CheckinFrame", &err);
    if (!s) return err;
    // Declared outside the locked block, so the receipt and its world are destroyed after the lock
    // is released and after the world's handle is withdrawn.
    std::unique_ptr<Receipt> gone;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_receipts.find(h);
        if (it == g_receipts.end()) return kBad;
        gone = std::move(it->second);
        g_receipts.erase(it);
    }
    WithdrawWorld(gone->world_handle);
    s->ledger->Return(kKind, h);
    return 0;
}

A_Err GetReceiptWorld(AEGP_FrameReceiptH h, AEGP_WorldH* world)
{
    A_Err err;
    ProjectServices* s = EnterCall("AEGP_GetReceiptWorld", &err);
    if (!world) return kBad;
    *world = nullptr;
    if (!s) return err;
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_receipts.find(h);
    if (it == g_receipts.end()) return kBad;
    *world = it->second->world_handle;
    return 0;
}

A_Err GetRenderedRegion(AEGP_FrameReceiptH h, A_LRect* region)
{
    A_Err err;
    ProjectServices* s = EnterCall("AEGP_GetRenderedRegion", &err);
    if (!region) return kBad;
    if (!s) return err;
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_receipts.find(h);
    if (it == g_receipts.end()) return kBad;
    *region = it->second->region;
    return 0;
}

const AEGP_RenderSuite8 kSuite = {RenderAndCheckoutLayerFrame, CheckinFrame, GetReceiptWorld, GetRenderedRegion};

}  // namespace

const AEGP_RenderSuite8* RenderSuite()
{
    return &kSuite;
}

void FreeAllReceipts()
{
    std::map<AEGP_FrameReceiptH, std::unique_ptr<Receipt>> gone;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // The swap empties the shared map in one step; the worlds are freed when `gone` goes out
        // of scope, after their handles are withdrawn.
        gone.swap(g_receipts);
    }
    for (auto& [h, r] : gone) WithdrawWorld(r->world_handle);
}

}  // namespace headless
