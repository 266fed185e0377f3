// Look texture atlases (see look_atlases.h).
#include "scene/look_atlases.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/effect_globals.h"
#include "host/suites.h"
#include "platform/aegp_project_suites.h"
#include "platform/aegp_stream_suites.h"
#include "platform/pf_suites.h"
#include "scene/layer_grid.h"
#include "scene/layer_inputs.h"

namespace {

constexpr float kUnit8 = 0.003921569f;       // 1 / 255
constexpr float kUnit16 = 1.0f / 32768.0f;
constexpr uint64_t kTexelBytes = sizeof(PF_PixelFloat);

double SecondsOf(const A_Time& t) { return t.scale ? double(t.value) / double(t.scale) : 0.0; }

// The pixel as float alpha, red, green, blue in 0..1 (as stored for 32 bits).
inline PF_PixelFloat ReadTexel(const uint8_t* row, int32_t x, uint16_t bit_depth)
{
    if (bit_depth == 32) return reinterpret_cast<const PF_PixelFloat*>(row)[x];
    if (bit_depth == 16) {
        const PF_Pixel16& p = reinterpret_cast<const PF_Pixel16*>(row)[x];
        return {p.alpha * kUnit16, p.red * kUnit16, p.green * kUnit16, p.blue * kUnit16};
    }
    const PF_Pixel& p = reinterpret_cast<const PF_Pixel*>(row)[x];
    return {p.alpha * kUnit8, p.red * kUnit8, p.green * kUnit8, p.blue * kUnit8};
}

// Whether any pixel read at the strides (side / 256 above 256) has alpha.
bool HasVisiblePixel(const PF_LayerDef& l, uint16_t bit_depth)
{
    const int32_t sx = l.width < 257 ? 1 : l.width / 256;
    const int32_t sy = l.height < 257 ? 1 : l.height / 256;
    const auto* base = static_cast<const uint8_t*>(l.data);
    for (int32_t y = 0; y < l.height; y += sy) {
        const uint8_t* row = base + int64_t(y) * l.rowbytes;
        for (int32_t x = 0; x < l.width; x += sx) {
            if (bit_depth == 32) {
                if (reinterpret_cast<const PF_PixelFloat*>(row)[x].alpha > 0.0f) return true;
            } else if (bit_depth == 16) {
                if (reinterpret_cast<const PF_Pixel16*>(row)[x].alpha != 0) return true;
            } else if (reinterpret_cast<const PF_Pixel*>(row)[x].alpha != 0) {
                return true;
            }
        }
    }
    return false;
}

bool HasPixels(const CheckedOutLayer& picture)
{
    const PF_LayerDef& l = picture.def.u.ld;
    return picture.ok && l.data && l.width >= 1 && l.height >= 1;
}

// --- The steps of the bake.

// What a bake reads: the first time, the picture size there, how many frames
// are wanted and whether the length is open (the bake then stops after a run
// of empty frames).
struct BakeSource {
    int32_t start = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t wanted = 0;
    bool open_length = false;
};

// The source of the bake, and the look's texture flag once its layer is known
// to be chosen. False when there is nothing to bake: no layer chosen, no frame
// at the current time for a single-frame bake, a picture that cannot be had,
// or no visible frame.
bool BakeSourceOf(PF_InData* in_data, SuiteHolder& suites, LookTextureRecord* look, A_long texture_layer_index,
                  uint16_t bit_depth, int32_t step, uint8_t single_frame, BakeSource* source)
{
    FrameRange range{};
    LayerParamFrameRange(in_data, suites, texture_layer_index, &range);
    if (range.determined) {
        if (!range.layer_chosen) return false;
        look->texture = 1;
        if (single_frame) {
            if (range.current_frame < 0) return false;
            source->start = in_data->current_time;
            source->wanted = 1;
        } else {
            source->start = range.start_time;
            source->wanted = range.frame_count;
        }
        CheckedOutLayer picture(in_data, texture_layer_index, source->start);
        if (!picture.ok) return false;
        if (HasPixels(picture)) {
            source->width = picture.def.u.ld.width;
            source->height = picture.def.u.ld.height;
        }
    } else if (single_frame) {
        CheckedOutLayer picture(in_data, texture_layer_index, in_data->current_time);
        if (!picture.ok) return false;
        if (HasPixels(picture)) {
            source->width = picture.def.u.ld.width;
            source->height = picture.def.u.ld.height;
            source->start = in_data->current_time;
            look->texture = 1;
        }
        source->wanted = 1;
    } else {
        if (!FindFirstVisibleFrame(in_data, texture_layer_index, bit_depth, step, &source->start, &source->width,
                                   &source->height))
            return false;
        look->texture = 1;
        source->wanted = kAtlasMostFrames;
        source->open_length = true;
    }
    return true;
}

// A new atlas of `frames` frames, zeroed and locked at `*texels`; null (and
// nothing left) when the host has no memory for it.
PF_Handle NewZeroedAtlas(const PF_HandleSuite2* handles, int32_t frames, uint64_t texels_per_frame,
                         PF_PixelFloat** texels)
{
    PF_Handle atlas = handles->host_new_handle(uint64_t(frames) * texels_per_frame * kTexelBytes);
    if (!atlas) return nullptr;
    *texels = static_cast<PF_PixelFloat*>(handles->host_lock_handle(atlas));
    if (!*texels) {
        handles->host_dispose_handle(atlas);
        return nullptr;
    }
    std::memset(*texels, 0, size_t(uint64_t(frames) * texels_per_frame * kTexelBytes));
    return atlas;
}

// The pixels of one cell of a picture.
struct CellRect {
    int32_t x0, y0, width, height;
};

// Cell (row r, column k) of a Wp × Hp picture: square cells of the smaller
// side for Adapt Cells, else the picture cut into the grid.
CellRect CellOf(int32_t Wp, int32_t Hp, int32_t r, int32_t k, const AtlasPlan& plan, int32_t aspect_mode)
{
    int32_t x0, y0, x1, y1;
    if (aspect_mode == 2) {
        const int32_t M = std::max(1, std::min(Wp / plan.columns, Hp / plan.rows));
        x0 = M * k, y0 = M * r, x1 = x0 + M, y1 = y0 + M;
    } else {
        x0 = int32_t(float(k) * float(Wp) / float(plan.columns));
        x1 = k == plan.columns - 1 ? Wp : int32_t(float(k + 1) * float(Wp) / float(plan.columns));
        y0 = int32_t(float(r) * float(Hp) / float(plan.rows));
        y1 = r == plan.rows - 1 ? Hp : int32_t(float(r + 1) * float(Hp) / float(plan.rows));
    }
    // In a frame smaller than the first, a cell that starts past its edge
    // has no pixels (width or height not above 0).
    const int32_t width = std::min(Wp, std::max(x1, x0 + 1)) - x0;
    const int32_t height = std::min(Hp, std::max(y1, y0 + 1)) - y0;
    return {x0, y0, width, height};
}

// Multiplies the colour of the first `count` texels by their alpha.
void PremultiplyTexels(PF_PixelFloat* cell, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i) {
        cell[i].red *= cell[i].alpha;
        cell[i].green *= cell[i].alpha;
        cell[i].blue *= cell[i].alpha;
    }
}

// Reduces every cell of picture `l` into frame `F` of the atlas, premultiplied
// when the layer looks straight (`*straight`, decided by the first cell with
// alpha, −1 until then), with its mip chain. Returns the largest alpha found.
float BakeFrameCells(const PF_LayerDef& l, uint16_t bit_depth, const AtlasPlan& plan, int32_t aspect_mode,
                     PF_PixelFloat* texels, int32_t F, int32_t* straight)
{
    float frame_alpha = 0.0f;
    for (int32_t r = 0; r < plan.rows; ++r) {
        for (int32_t k = 0; k < plan.columns; ++k) {
            const CellRect rect = CellOf(l.width, l.height, r, k, plan, aspect_mode);
            if (rect.width <= 0 || rect.height <= 0) continue;  // the cell stays empty (zeroed)
            const int32_t c = r * plan.columns + k;
            PF_PixelFloat* cell = texels + (uint64_t(F) * plan.cells + uint64_t(c)) * plan.mips.texels_per_cell;
            const float R = DownsampleWorldToGrid(l, bit_depth, cell, plan.tile_width, plan.tile_height, rect.x0,
                                                  rect.y0, rect.width, rect.height);
            if (!(R > 0.0f)) continue;
            frame_alpha = std::max(frame_alpha, R);
            const uint64_t level0 = uint64_t(plan.tile_width) * uint64_t(plan.tile_height);
            if (*straight < 0) *straight = LooksStraightAlpha(cell, level0) ? 1 : 0;
            if (*straight) PremultiplyTexels(cell, level0);
            BuildMipChain(cell, plan.mips);
        }
    }
    return frame_alpha;
}

// How far the bake read: the frames read and the last with a visible pixel
// (−1 for none).
struct BakedFrames {
    int32_t done = 0;
    int32_t last_visible = -1;
};

// Bakes the source's frames into the atlas's texels, one picture at a time,
// until the plan's frames are done, a picture cannot be had, or an open length
// meets its run of empty frames.
BakedFrames BakeFrames(PF_InData* in_data, A_long texture_layer_index, const BakeSource& source,
                       const AtlasPlan& plan, int32_t aspect_mode, uint16_t bit_depth, int32_t step,
                       uint8_t single_frame, PF_PixelFloat* texels)
{
    BakedFrames baked{};
    int32_t straight = -1;  // decided by the first cell with alpha
    int32_t empty_run = 0;
    for (int32_t F = 0; F < plan.frames; ++F) {
        const int64_t time = single_frame ? int64_t(source.start) : int64_t(source.start) + int64_t(F) * step;
        if (time > INT32_MAX) break;
        CheckedOutLayer picture(in_data, texture_layer_index, A_long(time));
        if (!picture.ok) break;
        baked.done = F + 1;
        const float frame_alpha =
            HasPixels(picture) ? BakeFrameCells(picture.def.u.ld, bit_depth, plan, aspect_mode, texels, F, &straight)
                               : 0.0f;
        if (frame_alpha > 0.0f) {
            baked.last_visible = F;
            empty_run = 0;
        } else if (source.open_length && ++empty_run >= kAtlasOpenEmptyRun) {
            break;
        }
    }
    return baked;
}

// Leaves the (unlocked) atlas in the look, cut to the frames read (an open
// length: to the last visible one); disposes of it when no frame was visible.
void KeepBakedFrames(const PF_HandleSuite2* handles, PF_Handle atlas, const BakedFrames& baked, bool open_length,
                     const AtlasPlan& plan, uint64_t texels_per_frame, LookTextureRecord* look)
{
    if (baked.last_visible < 0) {
        handles->host_dispose_handle(atlas);
        return;
    }
    const int32_t kept = open_length ? baked.last_visible + 1 : baked.done;
    if (kept < plan.frames) handles->host_resize_handle(uint64_t(kept) * texels_per_frame * kTexelBytes, &atlas);
    look->atlas = atlas;
    look->tile_width = plan.tile_width;
    look->tile_height = plan.tile_height;
    look->frames_kept = kept;
}

}  // namespace

// --- 2. The bake --------------------------------------------------------------------------

void BakeLookTexture(PF_InData* in_data, LookTextureRecord* look, A_long texture_layer_index, uint64_t budget,
                     uint16_t bit_depth, uint8_t single_frame)
{
    if (!in_data || !in_data->inter.checkout_param) return;
    SuiteHolder suites(in_data->pica_basicP);
    const int32_t step = std::max<int32_t>(1, in_data->time_step);

    // 1-3. The source: its first time, picture size and the frames wanted.
    BakeSource source{};
    if (!BakeSourceOf(in_data, suites, look, texture_layer_index, bit_depth, step, single_frame, &source)) return;
    if (source.width <= 0 || source.height <= 0 || source.wanted <= 0) return;

    // 4-5. Grid, tile and frames within the budget.
    const AtlasPlan plan =
        PlanAtlas(source.width, source.height, look->columns, look->rows, look->aspect_mode, source.wanted, budget);
    look->columns = plan.columns;
    look->rows = plan.rows;
    look->cells = plan.cells;
    look->mips = plan.mips;
    if (plan.frames <= 0) return;

    // 6. The atlas, zeroed.
    const auto* handles = HandleSuite(suites);
    const uint64_t texels_per_frame = uint64_t(plan.cells) * uint64_t(plan.mips.texels_per_cell);
    PF_PixelFloat* texels = nullptr;
    PF_Handle atlas = NewZeroedAtlas(handles, plan.frames, texels_per_frame, &texels);
    if (!atlas) return;

    // 7. Every frame, cell by cell.
    const BakedFrames baked =
        BakeFrames(in_data, texture_layer_index, source, plan, look->aspect_mode, bit_depth, step, single_frame, texels);

    // 8. Kept frames only.
    handles->host_unlock_handle(atlas);
    KeepBakedFrames(handles, atlas, baked, source.open_length, plan, texels_per_frame, look);
}

// --- 3. Steps -----------------------------------------------------------------------------

void LayerParamFrameRange(PF_InData* in_data, SuiteHolder& suites, A_long index, FrameRange* range)
{
    *range = FrameRange{};
    range->current_frame = -1;
    if (AegpPluginId == 0 || !in_data) return;
    const int32_t step = std::max<int32_t>(1, in_data->time_step);

    // The composition length of one step.
    A_Time t0{0, 0}, t1{0, 0};
    if (!EffectTimeToCompTime(in_data, suites, 0, &t0) || !EffectTimeToCompTime(in_data, suites, step, &t1)) return;
    const double d = SecondsOf(t0);
    const double f = SecondsOf(t1) - d;
    if (!(f > 1e-9)) return;

    // The layer the parameter names at the effect's time 0.
    const auto* pf = PFInterfaceSuite(suites);
    const auto* layers = LayerSuite(suites);
    const auto* comps = CompSuite(suites);
    AEGP_EffectRefH effect = nullptr;
    if (pf->AEGP_GetNewEffectForEffect(AegpPluginId, in_data->effect_ref, &effect) != 0 || !effect) return;
    AcquireSuite<AEGP_EffectSuite4>(suites, kAEGPEffectSuite, kAEGPEffectSuiteVersion4)->AEGP_DisposeEffect(effect);
    const AEGP_LayerIDVal id = LayerParamLayerId(in_data, suites, index, t0, false);
    if (id == 0) {
        range->determined = 1;
        return;
    }

    // Its span in composition time.
    AEGP_LayerH own = nullptr, layer = nullptr;
    AEGP_CompH comp = nullptr;
    if (pf->AEGP_GetEffectLayer(in_data->effect_ref, &own) != 0 || !own) return;
    if (layers->AEGP_GetLayerParentComp(own, &comp) != 0 || !comp) return;
    if (layers->AEGP_GetLayerFromLayerID(comp, id, &layer) != 0 || !layer) return;
    AEGP_ItemH comp_item = nullptr;
    if (comps->AEGP_GetItemFromComp(comp, &comp_item) != 0) comp_item = nullptr;
    // The effect's own layer is read as its input (the picture before this
    // effect); a layer showing the effect's composition would be a loop.
    if (LayerUsesItem(suites, layer, comp_item, 0)) {
        range->determined = 1;
        return;
    }
    A_Time in_point{0, 0}, duration{0, 0};
    if (layers->AEGP_GetLayerInPoint(layer, AEGP_LTimeMode_CompTime, &in_point) != 0 ||
        layers->AEGP_GetLayerDuration(layer, AEGP_LTimeMode_CompTime, &duration) != 0 || duration.scale == 0) {
        return;
    }
    const double A = SecondsOf(in_point), v = SecondsOf(duration);
    if (!(v > 0.0)) return;

    // Its first step and length in steps.
    int64_t D = int64_t(std::floor((A - d) / f + 0.5));
    const int64_t C = int64_t(std::floor(v / f + 0.5));
    int64_t E;
    if (D < 0) {
        E = D + std::max<int64_t>(1, C);
        if (E < 1) return;
        D = 0;
    } else {
        E = std::max<int64_t>(1, C);
    }
    if (D * step > INT32_MAX || E > INT32_MAX) return;
    range->determined = 1;
    range->layer_chosen = 1;
    range->start_time = int32_t(D * step);
    range->frame_count = int32_t(E);
    const int64_t current = int64_t(in_data->current_time) / step - D;
    range->current_frame = (current >= 0 && current < E) ? int32_t(current) : -1;
}

bool FindFirstVisibleFrame(PF_InData* in_data, A_long index, uint16_t bit_depth, int32_t time_step,
                           int32_t* start_time, int32_t* width, int32_t* height)
{
    const int32_t step = std::max(1, time_step);
    for (int32_t i = 0; i < kAtlasMostFrames; ++i) {
        const int64_t time = int64_t(i) * step;
        if (time > INT32_MAX) return false;
        CheckedOutLayer picture(in_data, index, A_long(time));
        if (!picture.ok) return false;
        // A layer that gives no pixels at its first time gives none later
        // either; a time with an empty size or extent is passed over.
        if (!picture.def.u.ld.data) return false;
        if (!picture.HasPicture()) continue;
        const PF_LayerDef& l = picture.def.u.ld;
        if (HasVisiblePixel(l, bit_depth)) {
            *start_time = int32_t(time);
            *width = l.width;
            *height = l.height;
            return true;
        }
    }
    return false;
}

MipTable MakeMipTable(int32_t tile_width, int32_t tile_height)
{
    MipTable t{};
    int32_t w = std::max(1, tile_width), h = std::max(1, tile_height), offset = 0;
    for (int32_t l = 0; l < MipTableMaxLevels; ++l) {
        t.offsets[l] = offset;
        t.widths[l] = w;
        t.heights[l] = h;
        offset += w * h;
        t.levels = l + 1;
        if (w == 1 && h == 1) break;
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
    }
    t.texels_per_cell = offset;
    return t;
}

AtlasPlan PlanAtlas(int32_t width, int32_t height, int32_t columns, int32_t rows, int32_t aspect_mode,
                    int32_t frames_wanted, uint64_t budget)
{
    AtlasPlan p{};
    const int32_t W = std::max(1, width), H = std::max(1, height);
    p.columns = std::min(W, std::max(1, columns));
    p.rows = std::min(H, std::max(1, rows));
    p.cells = p.columns * p.rows;
    int32_t B = std::min(std::max(W, H), kAtlasLargestSide);
    for (;;) {
        int32_t SW = W >= H ? B : int32_t(float(B) * float(W) / float(H) + 0.5f);
        int32_t SH = H >= W ? B : int32_t(float(H) * float(B) / float(W) + 0.5f);
        SW = std::min(W, std::max(1, SW));
        SH = std::min(H, std::max(1, SH));
        int32_t tw = SW / p.columns, th = SH / p.rows;
        if (aspect_mode == 2) tw = th = std::min(tw, th);
        p.tile_width = std::max(1, tw);
        p.tile_height = std::max(1, th);
        p.mips = MakeMipTable(p.tile_width, p.tile_height);
        const uint64_t frame_bytes = uint64_t(p.mips.texels_per_cell) * uint64_t(p.cells) * kTexelBytes;
        const uint64_t n = budget / frame_bytes;
        if (n >= uint64_t(frames_wanted)) {
            p.frames = frames_wanted;
            break;
        }
        if (n >= uint64_t(kAtlasEnoughFrames) || B <= kAtlasSmallestSide) {
            p.frames = int32_t(std::max<uint64_t>(1, n));
            break;
        }
        B /= 2;
    }
    p.frames = std::min(p.frames, kAtlasMostFrames);
    return p;
}

float DownsampleWorldToGrid(const PF_LayerDef& picture, uint16_t bit_depth, PF_PixelFloat* texels, int32_t tile_width,
                            int32_t tile_height, int32_t x0, int32_t y0, int32_t width, int32_t height)
{
    const float ry = float(height) / float(tile_height), rx = float(width) / float(tile_width);
    const auto* base = static_cast<const uint8_t*>(picture.data);
    float largest = 0.0f;
    for (int32_t i = 0; i < tile_height; ++i) {
        const int32_t ya = y0 + int32_t(float(i) * ry);
        const int32_t yb = std::min(y0 + height, std::max(ya + 1, y0 + int32_t(float(i + 1) * ry)));
        for (int32_t j = 0; j < tile_width; ++j) {
            const int32_t xa = x0 + int32_t(float(j) * rx);
            const int32_t xb = std::min(x0 + width, std::max(xa + 1, x0 + int32_t(float(j + 1) * rx)));
            float a = 0.0f, r = 0.0f, g = 0.0f, b = 0.0f;
            int32_t n = 0;
            for (int32_t y = ya; y < yb; ++y) {
                const uint8_t* row = base + int64_t(y) * picture.rowbytes;
                for (int32_t x = xa; x < xb; ++x, ++n) {
                    const PF_PixelFloat p = ReadTexel(row, x, bit_depth);
                    a += p.alpha, r += p.red, g += p.green, b += p.blue;
                }
            }
            PF_PixelFloat& out = texels[size_t(i) * size_t(tile_width) + size_t(j)];
            if (n == 0) {
                out = PF_PixelFloat{0, 0, 0, 0};
                continue;
            }
            const float inv = 1.0f / float(n);
            out = PF_PixelFloat{a * inv, r * inv, g * inv, b * inv};
            largest = std::max(largest, out.alpha);
        }
    }
    return largest;
}

bool LooksStraightAlpha(const PF_PixelFloat* texels, uint64_t count)
{
    uint64_t examined = 0, exceeding = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const PF_PixelFloat& t = texels[i];
        if (!(t.alpha > 0.004f && t.alpha < 0.996f)) continue;
        ++examined;
        if (std::max({t.red, t.green, t.blue}) > 1.05f * t.alpha + 0.01f) ++exceeding;
    }
    return examined > 15 && examined < 2 * exceeding;
}

void BuildMipChain(PF_PixelFloat* cell, const MipTable& table)
{
    for (int32_t l = 1; l < table.levels; ++l) {
        const PF_PixelFloat* above = cell + table.offsets[l - 1];
        PF_PixelFloat* level = cell + table.offsets[l];
        const int32_t aw = table.widths[l - 1], ah = table.heights[l - 1];
        for (int32_t y = 0; y < table.heights[l]; ++y) {
            const int32_t y1 = 2 * y, y2 = 2 * y + 1 < ah ? 2 * y + 1 : 2 * y;
            for (int32_t x = 0; x < table.widths[l]; ++x) {
                const int32_t x1 = 2 * x, x2 = 2 * x + 1 < aw ? 2 * x + 1 : 2 * x;
                const PF_PixelFloat& a = above[y1 * aw + x1];
                const PF_PixelFloat& b = above[y1 * aw + x2];
                const PF_PixelFloat& c = above[y2 * aw + x1];
                const PF_PixelFloat& d = above[y2 * aw + x2];
                level[y * table.widths[l] + x] =
                    PF_PixelFloat{(a.alpha + b.alpha + c.alpha + d.alpha) * 0.25f, (a.red + b.red + c.red + d.red) * 0.25f,
                                  (a.green + b.green + c.green + d.green) * 0.25f,
                                  (a.blue + b.blue + c.blue + d.blue) * 0.25f};
            }
        }
    }
}
