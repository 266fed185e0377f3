// A world of one pixel type inside a larger canvas whose border is filled
// with a sentinel, so that a write outside the world shows up.
#pragma once

#include <cstring>
#include <vector>

#include "platform/ae_effect.h"
#include "render/raster.h"

template <typename P>
struct CanvasWorld {
    static constexpr int border = 8;
    int width = 0;
    int height = 0;
    int canvas_width = 0;
    std::vector<P> canvas;
    PF_EffectWorld world{};

    CanvasWorld(int w, int h, P fill = P{}) : width(w), height(h), canvas_width(w + 2 * border)
    {
        canvas.assign(size_t(canvas_width) * size_t(h + 2 * border), Sentinel());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) At(x, y) = fill;
        world.data = &canvas[size_t(border) * canvas_width + border];
        world.rowbytes = A_long(canvas_width * sizeof(P));
        world.width = w;
        world.height = h;
    }

    static P Sentinel()
    {
        P p;
        std::memset(&p, 0x5A, sizeof(p));
        return p;
    }

    P& At(int x, int y) { return canvas[size_t(y + border) * canvas_width + size_t(x + border)]; }

    // True when every canvas pixel outside the world still holds the sentinel.
    bool BorderIntact() const
    {
        const P s = Sentinel();
        const int ch = height + 2 * border;
        for (int y = 0; y < ch; ++y) {
            for (int x = 0; x < canvas_width; ++x) {
                const bool inside = x >= border && x < border + width && y >= border && y < border + height;
                if (inside) continue;
                if (std::memcmp(&canvas[size_t(y) * canvas_width + x], &s, sizeof(P)) != 0) return false;
            }
        }
        return true;
    }

    // Number of world pixels that differ from `fill`.
    int ChangedPixels(P fill) const
    {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (std::memcmp(&canvas[size_t(y + border) * canvas_width + size_t(x + border)], &fill, sizeof(P)))
                    ++n;
        return n;
    }
};

template <typename P>
constexpr int DepthOf();
template <>
constexpr int DepthOf<PF_Pixel8>() { return 8; }
template <>
constexpr int DepthOf<PF_Pixel16>() { return 16; }
template <>
constexpr int DepthOf<PF_PixelFloat>() { return 32; }

// A colour in the three forms, from float channels in [0, 1].
inline RasterColours MakeColours(float r, float g, float b)
{
    RasterColours c{};
    c.colour_f = PF_PixelFloat{1.0f, r, g, b};
    c.colour16 = PF_Pixel16{32768, A_u_short(int(r * 32768.0f + 0.5f)), A_u_short(int(g * 32768.0f + 0.5f)),
                            A_u_short(int(b * 32768.0f + 0.5f))};
    c.colour8 = PF_Pixel8{255, A_u_char(int(r * 255.0f + 0.5f)), A_u_char(int(g * 255.0f + 0.5f)),
                          A_u_char(int(b * 255.0f + 0.5f))};
    return c;
}

inline float AlphaOf(const PF_Pixel8& p) { return p.alpha / 255.0f; }
inline float AlphaOf(const PF_Pixel16& p) { return p.alpha / 32768.0f; }
inline float AlphaOf(const PF_PixelFloat& p) { return p.alpha; }
