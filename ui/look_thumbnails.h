// Thumbnails of textured looks for the Assembly Board: the first cell of a
// look's texture layer rendered small by the host, fitted to a 12-pixel
// square centred in a 14 × 14 tile, and kept for a second or two in a
// process-wide cache that every board redraw in that time reuses.
#pragma once

#include <cstdint>

#include "platform/ae_effect.h"

enum : A_long {
    ThumbnailSize = 14,
    ThumbnailBytes = ThumbnailSize * ThumbnailSize * 4,  // alpha, red, green, blue, straight
};

// One look slot's thumbnail and the keys it was made for.
struct LookThumbnailEntry {
    int32_t own_layer_id;      // the effect's layer when the entry was filled
    int32_t texture_layer_id;
    int32_t columns, rows;     // the look's texture grid, at least 1
    int64_t stamp;             // calendar seconds when filled
    uint8_t valid;             // the pixels hold a finished thumbnail
    uint8_t pixels[ThumbnailBytes];
};
static_assert(sizeof(LookThumbnailEntry) == 816);

// Process-wide, shared by every instance of the effect, never saved; touched
// only from board draw events on the host's interface thread.
struct LookThumbnailCache {
    LookThumbnailEntry entries[4];
};
extern LookThumbnailCache LookThumbnails;

// Calendar seconds for the cache's stamps; replaceable (tests of an effect
// driven in their own process set their own).
using ThumbnailClockFn = int64_t (*)();
extern ThumbnailClockFn ThumbnailClock;
int64_t CalendarSeconds();

// The thumbnail of look `look`'s texture layer into `out` (14 × 14 straight
// ARGB bytes, rows of 56); false when there is none: no plug-in id or
// effect, no texture layer (or one the look could not use: the effect's own
// layer, or one whose source shows the effect's composition), or a render
// that failed. A current entry answers without asking the host; a failed
// refresh is not retried until the entry is stale (one to two seconds).
bool RenderLookThumbnail(PF_InData* in_data, PF_ParamDef* params[], A_long look, uint8_t out[ThumbnailBytes]);
