// Footage memory: the most pixel memory held while the headless host loads a
// scene of 1 and 4 image layers showing one 8192 × 8192 PNG (a cheap,
// highly compressible picture written once into the temporary folder). One
// decoded copy of the file serves every layer, so 4 layers should cost about
// what 1 does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "headless/accounting.h"
#include "headless/host.h"
#include "headless/image_io.h"
#include "headless/scene_host.h"
#include "headless/world.h"
#include "host/entry.h"

namespace {

constexpr A_long kSide = 8192;

std::filesystem::path Folder()
{
    return std::filesystem::temp_directory_path() / ("ondravell_footage_bench_" + std::to_string(::getpid()));
}

// The picture: transparent but for a 600 × 600 square of noise, enough for
// the file to hold what its header says (a file may inflate 1032 times at most).
bool WriteLargePicture(const std::string& path, std::string* error)
{
    auto world = headless::NewWorld(kSide, kSide, 8);
    uint32_t h = 12345;
    for (A_long y = 1000; y < 1600; ++y)
        for (A_long x = 1000; x < 1600; ++x) {
            h = h * 1664525u + 1013904223u;
            auto* p = reinterpret_cast<PF_Pixel*>(static_cast<unsigned char*>(world->def.data) +
                                                  size_t(y) * size_t(world->def.rowbytes)) + x;
            *p = PF_Pixel{255, A_u_char(h >> 24), A_u_char(h >> 16), A_u_char(h >> 8)};
        }
    return headless::WritePng(path, world->def, error);
}

// A scene of `layers` image layers of the picture over a solid with the effect.
std::string SceneFile(int layers)
{
    const std::string path = (Folder() / ("layers_" + std::to_string(layers) + ".json")).string();
    std::ofstream out(path);
    out << "{\"format\": \"ondravell-scene/1\", \"composition\": {\"width\": 1920, \"height\": 1080}, \"layers\": [";
    for (int i = 0; i < layers; ++i)
        out << "{\"type\": \"image\", \"name\": \"Picture " << i << "\", \"file\": \"large.png\"}, ";
    out << "{\"type\": \"solid\", \"name\": \"Background\"}], \"effect\": {\"layer\": \"Background\"}}\n";
    return path;
}

// Arg: the number of image layers.
void BM_ImageLayersPeakMemory(benchmark::State& state)
{
    std::filesystem::create_directories(Folder());
    const std::string picture = (Folder() / "large.png").string();
    std::string error;
    if (!std::filesystem::exists(picture) && !WriteLargePicture(picture, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::string scene = SceneFile(int(state.range(0)));
    size_t peak = 0;
    for (auto _ : state) {
        auto host = std::make_unique<headless::Host>();
        host->Attach(&EffectMain, &PluginDataEntryFunction2);
        const size_t before = headless::PixelBytesInUse();
        headless::ResetPixelBytesPeak();
        headless::SceneSummary summary;
        if (!headless::LoadScene(*host, scene, &summary, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        peak = headless::PixelBytesPeak() - before;
    }
    state.counters["peak_pixel_MB"] = double(peak) / double(1 << 20);
}
BENCHMARK(BM_ImageLayersPeakMemory)->Arg(1)->Arg(4)->ArgName("layers")->Iterations(1)->Unit(benchmark::kMillisecond);

// The temporary folder goes when the benchmarks end.
struct RemoveFolder {
    ~RemoveFolder() { std::filesystem::remove_all(Folder()); }
} remove_folder;

}  // namespace
