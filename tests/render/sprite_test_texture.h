// Texture atlases for sprite tests: one cell's mip chain with its table.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/ae_effect.h"
#include "render/sprite_raster.h"
#include "scene/look_texture.h"

struct TestTexture {
    MipTable table{};
    std::vector<PF_PixelFloat> texels;

    // A chain of `levels` levels below a width x height tile, every texel
    // transparent until filled.
    TestTexture(int width, int height, int levels)
    {
        table.levels = levels;
        int w = width, h = height, offset = 0;
        for (int l = 0; l < levels; ++l) {
            table.offsets[l] = offset;
            table.widths[l] = w;
            table.heights[l] = h;
            offset += w * h;
            w = std::max(1, w / 2);
            h = std::max(1, h / 2);
        }
        table.texels_per_cell = offset;
        texels.assign(size_t(offset), PF_PixelFloat{0, 0, 0, 0});
    }

    PF_PixelFloat& At(int level, int i, int j) { return texels[size_t(table.offsets[level] + j * table.widths[level] + i)]; }

    void FillLevel(int level, PF_PixelFloat value)
    {
        for (int j = 0; j < table.heights[level]; ++j)
            for (int i = 0; i < table.widths[level]; ++i) At(level, i, j) = value;
    }
};

// A quad facing the fixed perspective's eye 800 units away, so that one world
// unit is one pixel: its texture spans centre ± half on both axes.
inline SpriteQuad FacingQuad(const TestTexture& texture, float centre_x, float centre_y, float blur_px = 0.0f)
{
    SpriteQuad q{};
    q.view_x = centre_x;
    q.view_y = centre_y;
    q.view_z = 800.0f;
    q.zoom = 800.0f;
    q.axis_u[0] = 1.0f;
    q.axis_v[1] = 1.0f;
    q.blur_px = blur_px;
    q.texels = texture.texels.data();
    return q;
}

inline SpriteColour PlainColour()
{
    return SpriteColour{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f};
}
