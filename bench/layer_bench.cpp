// Layer inputs of the effect: emission maps built from a 1920 × 1080 layer
// picture at each depth, births drawn from such a map, texture atlases baked
// through the headless host for 1, 48 and 512 frames, and textured sprites
// per filter drawn into a 1920 × 1080 output (a sprite far larger than the
// output included).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "headless/host.h"
#include "host/entry.h"
#include "params/param_index.h"
#include "render/raster.h"
#include "render/sprite_raster.h"
#include "scene/layer_emission.h"
#include "scene/look_atlases.h"
#include "scene/look_texture.h"
#include "sim/particle_identity.h"

namespace {

// The sprite benchmark below repeats this size as literals (1920u, 1080u, 960, 540), so a change
// here has to be carried over there as well.
constexpr int kWidth = 1920, kHeight = 1080;

// A 1920 × 1080 picture at `depth` bits: an opaque disc with a soft edge.
struct BenchPicture {
    // Owns the memory that def.data points into. A copied BenchPicture would have a def that still
    // points at the source's pixels, so pass it by reference.
    std::vector<unsigned char> pixels;
    PF_LayerDef def{};

    explicit BenchPicture(int depth, int width = kWidth, int height = kHeight)
    {
        // Four channels of 1, 2 or 4 bytes each. A depth other than 8 or 16 is taken as float.
        const int bytes = depth == 8 ? 4 : depth == 16 ? 8 : 16;
        pixels.assign(size_t(width) * height * bytes, 0);
        def.data = pixels.data();
        def.width = width;
        def.height = height;
        // Rows are packed without padding, which the offset (y * width + x) * bytes below relies
        // on: 7680 bytes a row at 8 bits for 1920 pixels.
        def.rowbytes = width * bytes;
        def.extent_hint = {0, 0, width, height};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Distance from the centre in units of the disc's radius, which is 486 pixels for
                // a height of 1080.
                const float d = std::hypot(x - width * 0.5f, y - height * 0.5f) / (height * 0.45f);
                // Fully opaque up to d = 0.875 (about 425 pixels), then a linear fall to 0 at d =
                // 1 (486 pixels).
                const float a = std::clamp((1.0f - d) * 8.0f, 0.0f, 1.0f);
                unsigned char* p = pixels.data() + (size_t(y) * width + x) * bytes;
                // The colour channels are scaled by the same a as alpha, so the soft edge fades in
                // colour too. Full scale is 255 at 8 bits, 32768 at 16 and 1.0 in float.
                if (depth == 8) {
                    *reinterpret_cast<PF_Pixel*>(p) =
                        PF_Pixel{A_u_char(a * 255), A_u_char(a * 255), A_u_char(a * 200), A_u_char(a * 80)};
                } else if (depth == 16) {
                    *reinterpret_cast<PF_Pixel16*>(p) = PF_Pixel16{A_u_short(a * 32768), A_u_short(a * 32768),
                                                                   A_u_short(a * 26000), A_u_short(a * 10000)};
                } else {
                    *reinterpret_cast<PF_PixelFloat*>(p) = PF_PixelFloat{a, a, a * 0.8f, a * 0.3f};
                }
            }
    }
};

// Arguments: bit depth, luminance.
void BM_EmissionMapBuild(benchmark::State& state)
{
    const int depth = int(state.range(0));
    const BenchPicture picture(depth);
    // The grid and the map are allocated once, outside the timed loop, so an iteration costs only
    // the reduction of the picture and the build of the table from it.
    std::vector<uint16_t> grid(size_t(kEmissionGridSide) * kEmissionGridSide);
    auto map = std::make_unique<EmissionMap>();
    for (auto _ : state) {
        ReduceToDensityGrid(picture.def, uint16_t(depth), state.range(1) != 0, grid.data());
        benchmark::DoNotOptimize(BuildEmissionCdf(grid.data(), map.get()));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("maps from 1920 x 1080");
}
BENCHMARK(BM_EmissionMapBuild)
    ->ArgNames({"bits", "luminance"})
    ->ArgsProduct({{8, 16, 32}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// Births placed on a 1920 × 1080 layer from its map, between two steps.
void BM_LayerBirths(benchmark::State& state)
{
    const BenchPicture picture(8);
    std::vector<uint16_t> grid(size_t(kEmissionGridSide) * kEmissionGridSide);
    auto map = std::make_unique<EmissionMap>();
    // The map is built before the loop starts, so only the draws from it are timed.
    // BuildEmissionCdf reads the grid, so the reduction has to come first.
    ReduceToDensityGrid(picture.def, 8, false, grid.data());
    BuildEmissionCdf(grid.data(), map.get());
    LayerEmitterSample a{}, b{};
    for (LayerEmitterSample* s : {&a, &b}) {
        s->map = 0;
        s->map_scale[0] = kWidth, s->map_scale[1] = kHeight;
        // An unrotated layer: x along x, y along y, and the normal along z.
        s->x_axis[0] = s->y_axis[1] = s->normal[2] = 1.0f;
    }
    // The two steps differ only by this shift of 3 along x, so the layer moves between them
    // without turning.
    b.origin[0] = 3.0f;
    uint32_t id = 0;
    float position[3], basis[9];
    for (auto _ : state) {
        // Three random numbers from separate streams of the same id. Drawing them is part of the
        // time measured, and the rising id gives each birth new ones.
        LayerBirthPoint(a, b, map.get(), 0.25f, ParticleRandom(1, id, StreamLayerMapX),
                        ParticleRandom(1, id, StreamLayerMapY), 20.0f, ParticleRandom(1, id, StreamBoxZ), position,
                        basis);
        benchmark::DoNotOptimize(position);
        ++id;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("births");
}
BENCHMARK(BM_LayerBirths);

// A headless shot whose look 1 is textured from a 256 × 256 picture that
// spans `frames` frames of the composition.
std::unique_ptr<headless::Host> TextureShot(int frames)
{
    auto host = std::make_unique<headless::Host>();
    host->Attach(&EffectMain, &PluginDataEntryFunction2);
    // The entry points have to be attached before either setup call. On failure the null result
    // makes the caller skip the benchmark.
    if (host->GlobalSetup() != PF_Err_NONE || host->SetupEffect() != PF_Err_NONE) return nullptr;
    auto& p = host->project();
    headless::Composition* comp = p.NewComposition("Bench", kWidth, kHeight, 24, 1, 30);
    headless::Layer* solid = p.AddSolid(comp, "Ground", kWidth, kHeight, {1, 0, 0, 0});
    auto picture = std::make_shared<headless::Picture>();
    picture->width = picture->height = 256;
    // Transparent everywhere except the disc of radius 100 drawn next.
    picture->pixels.assign(256 * 256, PF_PixelFloat{0, 0, 0, 0});
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            if (std::hypot(x - 128.0, y - 128.0) < 100.0) picture->pixels[size_t(y) * 256 + x] = {1, 1, 0.6f, 0.2f};
    headless::Layer* texture = p.AddImage(comp, "Texture", picture, "texture.png");
    // The out point is in seconds at the composition's 24 frames a second: 1 frame gives 0.042, 48
    // give 2 and 512 give about 21.3.
    texture->out_point = frames / 24.0;
    p.effect().comp = comp;
    p.effect().layer = solid->id;
    // The effect sits on the solid and reaches the texture layer only through this parameter,
    // which holds the layer's id. Looks are counted from 0 here, so index 0 is look 1.
    host->params().SetNumber(LookParamIndex(0, LookTextureLayer), texture->id);
    return host;
}

// Argument: frames of the texture layer (1: Comp Time, a single frame); a
// 256 × 256 picture in one cell.
void BM_AtlasBake(benchmark::State& state)
{
    const int frames = int(state.range(0));
    auto host = TextureShot(frames);
    if (!host) {
        state.SkipWithError("the effect did not set up");
        return;
    }
    PF_InData in = host->render().FrameInData(host->in_data(), 0);
    int32_t kept = 0;
    for (auto _ : state) {
        // A fresh record for each bake, so that neither the frame count nor the atlas handle of
        // the previous iteration carries over.
        LookTextureRecord t{};
        t.present = 1;
        t.columns = t.rows = t.cells = 1;
        t.aspect_mode = 2;
        BakeLookTexture(&in, &t, LookParamIndex(0, LookTextureLayer), kTextureBudgetBytes, 8, frames == 1 ? 1 : 0);
        kept = t.frames_kept;
        if (kept < 1) state.SkipWithError("no atlas was baked");
        // The baked atlas belongs to this loop. Without the disposal each iteration would leave
        // another atlas allocated in the host. Its cost is inside the timed loop.
        if (t.atlas) host->handles().suite()->host_dispose_handle(t.atlas);
    }
    // The budget keeps at most what fits (192 frames of a 128-texel tile for 512 wanted).
    state.SetItemsProcessed(state.iterations() * kept);
    // Set beside the "frames" argument, this shows whether the budget cut the sequence short.
    state.counters["frames_kept"] = double(kept);
    state.SetLabel("frames baked");
}
BENCHMARK(BM_AtlasBake)->ArgName("frames")->Arg(1)->Arg(48)->Arg(512)->Unit(benchmark::kMillisecond);

// Arguments: filter case, sprite half size in output pixels. A tile with
// its mip chain (8 texels for the magnifying bicubic case, else 64), drawn
// at 8 bits into 1920 × 1080.
enum TexturedCase { Bilinear = 0, Bicubic = 1, Mipmapped = 2 };

void BM_TexturedSprites1080(benchmark::State& state)
{
    const int filter = int(state.range(0));
    const float half = float(state.range(1));
    // Not cleared between iterations: each sprite is drawn over what the earlier ones left.
    std::vector<PF_Pixel> pixels(size_t(kWidth) * kHeight);
    PF_EffectWorld world{};
    world.data = pixels.data();
    world.width = kWidth;
    world.height = kHeight;
    world.rowbytes = kWidth * int(sizeof(PF_Pixel));
    const int side = filter == Bicubic ? 8 : 64;
    MipTable table = MakeMipTable(side, side);
    std::vector<PF_PixelFloat> texels(size_t(table.texels_per_cell), PF_PixelFloat{0.8f, 0.7f, 0.5f, 0.3f});
    // The texels are sized from the full chain before this cut to one level. With a single level
    // the bilinear and bicubic cases cannot fall back on a smaller mip, so each run stays on the
    // filter it is named for.
    if (filter != Mipmapped) table.levels = 1;
    const SpriteColour colour{1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f};
    uint32_t k = 0;
    for (auto _ : state) {
        SpriteQuad q{};
        // The product wraps at 32 bits and the remainder scatters the centres over the output
        // without a random generator. For k = 1 the remainders are 1201 and 239, so the view
        // position is (241, -301).
        q.view_x = float((k * 2654435761u) % 1920u) - 960.0f;
        q.view_y = float((k * 2246822519u) % 1080u) - 540.0f;
        // Depth equals zoom, so the perspective scale is 1: view units are output pixels, and
        // `half` is the size on screen.
        q.view_z = 800.0f;
        q.zoom = 800.0f;
        q.centre_x = 960.0f;
        q.centre_y = 540.0f;
        q.axis_u[0] = q.axis_v[1] = 1.0f;
        q.texels = texels.data();
        // One quad a call, so an item is one sprite, with the cost of the call included.
        RasterTexturedSprites(world, &table, &q, 1, half, half, 0.8f, 1.0f, 1.0f, 0, 0, 8, BlendMode_Normal, colour,
                              nullptr);
        ++k;
    }
    benchmark::DoNotOptimize(pixels.data());
    state.SetItemsProcessed(state.iterations());
    // Indexed by the filter argument, so the order has to match TexturedCase.
    static const char* const names[] = {"bilinear", "bicubic", "mip"};
    state.SetLabel(names[filter]);
}
// Six runs from the product and one more with half size 2000. Centres lie within the output, 0 to
// 1919 across and 0 to 1079 down, so that sprite covers all of it wherever it lands.
BENCHMARK(BM_TexturedSprites1080)
    ->ArgNames({"filter", "half"})
    ->ArgsProduct({{Bilinear, Bicubic, Mipmapped}, {4, 32}})
    ->Args({Bilinear, 2000})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
