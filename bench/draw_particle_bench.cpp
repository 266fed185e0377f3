// Cost of drawing one particle with its look, from the draw item to pixels:
// discs, rods and textured sprites, still and motion-blurred, at 8, 16 and
// 32 bits.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "render/draw_particle.h"
#include "scene/frame_state.h"

namespace {

constexpr int kSide = 512;
// Sizes the camera array and is also the sample count of blurred frames, so the two cannot drift
// apart.
constexpr int kCameras = 9;
constexpr int kTile = 32;

// These index the label table in BM_DrawParticle and are not LookShape values; the constructor
// translates them.
enum BenchShape { Disc = 0, Rod = 1, Sprite = 2 };

struct BenchScene {
    std::unique_ptr<FrameState> frame = std::make_unique<FrameState>();
    CameraRecord cameras[kCameras]{};
    std::vector<unsigned char> pixels;
    PF_EffectWorld world{};
    std::vector<PF_PixelFloat> atlas;
    LookDrawContext contexts[4];

    BenchScene(int depth, int shape, bool blurred)
    {
        // Four channels of 1, 2 or 4 bytes. At 16 bits a row takes 512 × 8 = 4096 bytes.
        const int bytes = depth == 8 ? 4 : depth == 16 ? 8 : 16;
        pixels.assign(size_t(kSide) * kSide * bytes, 0);
        // The world borrows the vector's storage, so the pixels must not be resized after this.
        world.data = pixels.data();
        world.rowbytes = kSide * bytes;
        world.width = world.height = kSide;

        FrameState& f = *frame;
        // Must come before the assignments below, which it would otherwise wipe. Fields not set
        // afterwards stay zero.
        std::memset(&f, 0, sizeof f);
        f.seed = 5;
        f.frame_time = 1000.0;
        f.time_scale = 2400.0;
        f.time_step = 100;
        f.time_multiplier = 1.0;
        f.downsample_x = f.downsample_y = 1.0f;
        f.near = 1.0f;
        f.far = 100000.0f;
        f.camera_sample_count = blurred ? kCameras : 1;
        f.motion_blur = blurred ? 1 : 0;
        f.shutter_duration = 50.0;
        // One look with a cumulative weight of 1 in each emitter, leaving looks[0], the only one
        // filled in, as the choice.
        for (EmitterSummary& e : f.emitters) {
            e.look_count = 1;
            e.cumulative_weights[0] = 1.0f;
        }
        LookBlock& look = f.looks[0];
        // A sprite also takes the disc shape here; what sets it apart is the texture block further
        // down.
        look.texture.shape = shape == Rod ? LookShapeRod : LookShapeDisc;
        look.texture.columns = look.texture.rows = look.texture.cells = 1;
        look.texture.time_sampling = TextureCompTime;
        look.rod_segments = 4;
        look.rod_length_factor = 6.0f;
        look.rod_bend = 0.3f;
        look.colour[0] = 255;
        look.colour[1] = 230;
        look.colour[2] = 180;
        look.colour[3] = 90;
        look.colour_source = ColourSolid;
        look.softness = 0.3f;
        look.blend_mode = LookBlendNormal;
        look.spin[2] = 3.0f;

        const float* atlases[4] = {nullptr, nullptr, nullptr, nullptr};
        if (shape == Sprite) {
            atlas.assign(size_t(kTile) * kTile, PF_PixelFloat{1.0f, 0.8f, 0.6f, 0.4f});
            MipTable& t = look.texture.mips;
            t.levels = 1;
            t.texels_per_cell = kTile * kTile;
            t.widths[0] = t.heights[0] = kTile;
            look.texture.texture = 1;
            look.texture.frames_kept = 1;
            look.texture.tile_width = look.texture.tile_height = kTile;
            // Views the pixels as a plain run of floats, four to a texel. The atlas is a member,
            // so the pointer stays valid after the constructor.
            atlases[0] = reinterpret_cast<const float*>(atlas.data());
        }
        const LookFrameInputs inputs = LookFrameInputsOf(f, &world, int16_t(depth), 0, 0, kSide, kSide);
        // Comes last because it reads the frame, the world and the atlas pointers prepared above.
        BuildLookDrawContexts(f, inputs, atlases, contexts);
    }
};

// Arguments: bit depth, shape, motion blur (the particle moves about 20
// pixels over the shutter).
void BM_DrawParticle(benchmark::State& state)
{
    const int depth = int(state.range(0));
    const int shape = int(state.range(1));
    const bool blurred = state.range(2) != 0;
    BenchScene scene(depth, shape, blurred);
    DrawItem item{};
    item.size = 8.0f;
    item.opacity = 0.8f;
    // The times agree with the scene: frame time 1000 - 760 = 240 units of age, and 240 / 2400
    // units per second = 0.1 s. The lifetime of 4800 is 2 s, so the particle is 5% through its
    // life.
    item.birth_time = 760.0;
    item.age = 240.0f;
    item.age_seconds = 0.1f;
    item.lifetime = 4800.0;
    item.life_cycles = 1.0f;
    item.shutter_end = 1.0f;
    // The shutter of 50 units lasts 50 / 2400 = 0.0208 s, so this speed covers about 20.8 pixels.
    item.velocity[0] = 1000.0f;
    uint32_t k = 0;
    for (auto _ : state) {
        item.particle_id = k;
        // 37 and 91 share no factor with 384, so each coordinate visits 384 values before
        // repeating. x runs from -36 to 347 and y from 64 to 447.
        item.position[0] = float(64 + (k * 37) % 384) - 100.0f;
        item.position[1] = float(64 + (k * 91) % 384);
        DrawParticle(*scene.frame, scene.cameras, scene.contexts, item, nullptr, nullptr, nullptr);
        ++k;
    }
    benchmark::DoNotOptimize(scene.pixels.data());
    state.SetItemsProcessed(state.iterations());
    static const char* const names[] = {"disc", "rod", "sprite"};
    state.SetLabel(names[shape]);
}
BENCHMARK(BM_DrawParticle)->ArgsProduct({{8, 16, 32}, {Disc, Rod, Sprite}, {0, 1}});

}  // namespace
