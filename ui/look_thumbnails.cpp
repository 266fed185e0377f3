/*
 * Produces the small picture that a textured look shows on the board, with one cached entry per
 * look slot. A request resolves the texture layer, then compares the slot's keys and time stamp
 * with the present ones; only on a mismatch is the layer rendered at reduced size and its top-left
 * grid cell averaged into the tile. The entry is stamped and marked invalid before that render, so
 * early exits in the render path need no clean-up of the cache. The cache has no lock, so calls
 * must come from one thread.
 */
#include "ui/look_thumbnails.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "host/effect_globals.h"
#include "host/suite_holder.h"
#include "host/suites.h"
#include "params/param_index.h"
#include "params/param_reads.h"
#include "platform/aegp_project_suites.h"
#include "platform/aegp_stream_suites.h"
#include "scene/layer_inputs.h"

// Zero columns and rows never equal a request's grid, which is at least 1 by 1, so a fresh entry
// counts as stale on first use.
constinit LookThumbnailCache LookThumbnails = {};
constinit ThumbnailClockFn ThumbnailClock = &CalendarSeconds;

int64_t CalendarSeconds() { return int64_t(std::time(nullptr)); }

namespace {

constexpr float kFitted = 12.0f;   // the cell fits a 12-pixel square ...
constexpr float kTile = 14.0f;     // ... centred in the 14-pixel tile
constexpr A_long kLargestSide = 127;  // rendered sides stay under about 256 pixels
constexpr A_long kMostDownsample = 16;

// The smallest power of two c with both halved sides at most 127, capped at 16.
A_short DownsampleFor(A_long width, A_long height)
{
    // Testing side / (2c) against 127 keeps side / c below 256. For 1920 × 1080 the wider half is
    // 960, 480, 240 and then 120, so the result is 8; at 8000 wide the loop stops at the cap of
    // 16. An unknown size of 0 × 0 gives 1.
    A_long c = 1;
    while (c < kMostDownsample && (width / (2 * c) > kLargestSide || height / (2 * c) > kLargestSide)) c *= 2;
    return A_short(std::min(c, kMostDownsample));
}

// The top-left cell of a rendered 8-bit world reduced into the tile: each
// output pixel averages the source pixels its footprint covers, colours
// weighted by alpha.
void SampleCell(const PF_Pixel8* base, A_u_long row_bytes, A_long width, A_long height, A_long columns, A_long rows,
                uint8_t out[ThumbnailBytes])
{
    // Tile pixels outside the fitted cell are skipped below and so stay fully transparent.
    std::memset(out, 0, ThumbnailBytes);
    const float cw = float(width) / float(columns), ch = float(height) / float(rows);
    // The longer cell side becomes 12 pixels and the other keeps the proportion. A 240 × 135 world
    // in a 2 × 1 grid has a 120 × 135 cell: the scale is 12 / 135, the cell is about 10.7 pixels
    // wide, and the margins are about 1.7 across and 1 down.
    const float scale = kFitted / std::max(cw, ch);
    const float ox = (kTile - scale * cw) / 2, oy = (kTile - scale * ch) / 2;
    for (A_long i = 0; i < ThumbnailSize; ++i) {
        const float y0 = (float(i) - oy) / scale, y1 = (float(i + 1) - oy) / scale;
        for (A_long k = 0; k < ThumbnailSize; ++k) {
            const float x0 = (float(k) - ox) / scale, x1 = (float(k + 1) - ox) / scale;
            if (x1 <= 0 || y1 <= 0 || x0 >= cw || y0 >= ch) continue;
            // Capping the start at the last source pixel keeps the bounds of the clamps below in
            // order, and the end is at least one past the start. A footprint therefore covers at
            // least one source pixel, and n is never 0.
            const A_long sx0 = std::min(A_long(std::floor(std::max(0.0f, x0))), width - 1);
            const A_long sy0 = std::min(A_long(std::floor(std::max(0.0f, y0))), height - 1);
            const A_long sx1 = std::clamp(A_long(std::ceil(std::min(cw, x1))), sx0 + 1, width);
            const A_long sy1 = std::clamp(A_long(std::ceil(std::min(ch, y1))), sy0 + 1, height);
            double n = 0, a = 0, r = 0, g = 0, b = 0;
            for (A_long sy = sy0; sy < sy1; ++sy) {
                const auto* row = reinterpret_cast<const PF_Pixel8*>(reinterpret_cast<const char*>(base) + sy * row_bytes);
                for (A_long sx = sx0; sx < sx1; ++sx) {
                    const PF_Pixel8& p = row[sx];
                    n += 1;
                    a += p.alpha;
                    r += double(p.red) * p.alpha;
                    g += double(p.green) * p.alpha;
                    b += double(p.blue) * p.alpha;
                }
            }
            uint8_t* o = out + (i * ThumbnailSize + k) * 4;
            o[0] = uint8_t(int(a / n + 0.5));
            // Dividing by the summed alpha keeps clear pixels from darkening the colour: one
            // opaque red and one fully clear pixel give alpha 128 and red still 255. With no alpha
            // at all the colours stay 0.
            if (a > 0) {
                o[1] = uint8_t(int(r / a + 0.5));
                o[2] = uint8_t(int(g / a + 0.5));
                o[3] = uint8_t(int(b / a + 0.5));
            }
        }
    }
}

// Renders the texture layer small and samples its first cell into the entry.
void RefreshEntry(SuiteHolder& suites, AEGP_LayerH layer, LookThumbnailEntry* entry)
{
    const auto* layers = LayerSuite(suites);
    const auto* items = ItemSuite(suites);
    const auto* options_suite = AcquireSuite<AEGP_LayerRenderOptionsSuite2>(suites, kAEGPLayerRenderOptionsSuite,
                                                                            kAEGPLayerRenderOptionsSuiteVersion2);
    const auto* render = AcquireSuite<AEGP_RenderSuite8>(suites, kAEGPRenderSuite, kAEGPRenderSuiteVersion8);
    const auto* worlds = AcquireSuite<AEGP_WorldSuite3>(suites, kAEGPWorldSuite, kAEGPWorldSuiteVersion3);

    A_Time in_point{0, 1};
    if (layers->AEGP_GetLayerInPoint(layer, AEGP_LTimeMode_CompTime, &in_point) != 0) return;
    A_long source_w = 0, source_h = 0;
    AEGP_ItemH source = nullptr;
    if (layers->AEGP_GetLayerSourceItem(layer, &source) != 0 || !source ||
        items->AEGP_GetItemDimensions(source, &source_w, &source_h) != 0) {
        source_w = source_h = 0;
    }
    const A_short factor = DownsampleFor(source_w, source_h);

    AEGP_LayerRenderOptionsH options = nullptr;
    if (options_suite->AEGP_NewFromLayer(AegpPluginId, layer, &options) != 0 || !options) return;
    options_suite->AEGP_SetTime(options, in_point);
    options_suite->AEGP_SetWorldType(options, AEGP_WorldType_8);
    // SampleCell weights colours by alpha itself, so it needs them unmultiplied.
    options_suite->AEGP_SetMatteMode(options, AEGP_MatteMode_STRAIGHT);
    options_suite->AEGP_SetDownsampleFactor(options, factor, factor);

    AEGP_FrameReceiptH receipt = nullptr;
    if (render->AEGP_RenderAndCheckoutLayerFrame(options, nullptr, nullptr, &receipt) != 0 || !receipt) {
        options_suite->AEGP_Dispose(options);
        return;
    }
    AEGP_WorldH world = nullptr;
    A_long width = 0, height = 0;
    A_u_long row_bytes = 0;
    PF_Pixel8* base = nullptr;
    if (render->AEGP_GetReceiptWorld(receipt, &world) == 0 && world &&
        worlds->AEGP_GetSize(world, &width, &height) == 0 && worlds->AEGP_GetRowBytes(world, &row_bytes) == 0 &&
        worlds->AEGP_GetBaseAddr8(world, &base) == 0 && base && width > 0 && height > 0) {
        // The pixels belong to the checked-out frame, so they are reduced before the check-in
        // below. The entry turns valid only here; a failure leaves it at the 0 the caller set.
        SampleCell(base, row_bytes, width, height, entry->columns, entry->rows, entry->pixels);
        entry->valid = 1;
    }
    render->AEGP_CheckinFrame(receipt);
    options_suite->AEGP_Dispose(options);
}

}  // namespace

bool RenderLookThumbnail(PF_InData* in_data, PF_ParamDef* params[], A_long look, uint8_t out[ThumbnailBytes])
{
    if (!in_data || !in_data->effect_ref || AegpPluginId == 0 || look < 0 || look > 3) return false;
    // At least 1, since SampleCell divides by both.
    const A_long columns = std::max<A_long>(1, A_long(ParamArrayNumber(params, LookParamIndex(look, LookTextureGridColumns))));
    const A_long rows = std::max<A_long>(1, A_long(ParamArrayNumber(params, LookParamIndex(look, LookTextureGridRows))));

    // The texture layer's id at time 0, and the effect's own layer: no thumbnail of itself.
    SuiteHolder suites(in_data->pica_basicP);
    const AEGP_LayerIDVal texture_id =
        LayerParamLayerId(in_data, suites, LookParamIndex(look, LookTextureLayer), A_Time{0, 1}, false);
    if (texture_id == 0) return false;
    const auto* pf = PFInterfaceSuite(suites);
    const auto* layers = LayerSuite(suites);
    AEGP_LayerH own = nullptr;
    AEGP_LayerIDVal own_id = 0;
    if (pf->AEGP_GetEffectLayer(in_data->effect_ref, &own) != 0 || !own || layers->AEGP_GetLayerID(own, &own_id) != 0 ||
        texture_id == own_id)
        return false;

    LookThumbnailEntry& entry = LookThumbnails.entries[look];
    const int64_t now = ThumbnailClock();
    // With a stamp of 100 the entry serves at 100 and 101 and is refilled at 102. A clock set back
    // makes the difference negative, which also counts as stale, so the entry is not held until
    // time catches up.
    const bool current = entry.own_layer_id == int32_t(own_id) && entry.texture_layer_id == int32_t(texture_id) &&
                         entry.columns == columns && entry.rows == rows && now - entry.stamp >= 0 &&
                         now - entry.stamp <= 1;
    if (!current) {
        // Stamped before the layer is looked up and rendered, so that a
        // missing layer or a failing render waits until the entry is stale.
        entry.own_layer_id = int32_t(own_id);
        entry.texture_layer_id = int32_t(texture_id);
        entry.columns = columns;
        entry.rows = rows;
        entry.stamp = now;
        // Pixels made for the former keys must not be handed out if the refresh below fails.
        entry.valid = 0;
        // The layers the look's texture atlas takes, collapsed ones included.
        if (AEGP_LayerH layer = LoopFreeLayerById(suites, own, texture_id)) RefreshEntry(suites, layer, &entry);
    }
    if (entry.valid) std::memcpy(out, entry.pixels, ThumbnailBytes);
    return entry.valid != 0;
}
