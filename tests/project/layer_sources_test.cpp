// Layers whose picture changes over time: image sequences (their frame at a
// time, as moving footage), precompositions rendered at the asked time with
// their layers' keyframed scale and opacity, nested and self-containing
// compositions, and scene files that give them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "headless/image_io.h"
#include "headless/layer_pixels.h"
#include "headless/layer_sources.h"
#include "headless/scene_file.h"
#include "headless/world.h"

namespace headless {
namespace {

namespace fs = std::filesystem;

// The summed alpha of a picture: its covered area in pixels.
double Coverage(const Picture& p)
{
    double sum = 0;
    for (size_t i = 0; i < size_t(p.width) * size_t(p.height); ++i) sum += PicturePixel(p, i).alpha;
    return sum;
}
double Coverage(const World& w)
{
    double sum = 0;
    for (A_long y = 0; y < w.def.height; ++y)
        for (A_long x = 0; x < w.def.width; ++x) sum += ReadPixel(w.def, x, y).alpha;
    return sum;
}

class LayerSources : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("ondravell_sources_" + std::to_string(::getpid()));
        fs::create_directories(dir / "grow");
        // Three frames of 40 × 20 whose left 10, 20, 30 columns are opaque.
        for (int f = 0; f < 3; ++f) {
            auto w = NewWorld(40, 20, 8);
            for (A_long y = 0; y < 20; ++y)
                for (A_long x = 0; x < 40; ++x) WritePixel(w->def, x, y, {x < 10 * (f + 1) ? 1.0f : 0.0f, 1, 1, 1});
            std::string error;
            ASSERT_TRUE(WritePng((dir / ("grow/g_0" + std::to_string(f + 1) + ".png")).string(), w->def, &error))
                << error;
        }
    }
    void TearDown() override { fs::remove_all(dir); }

    bool Parse(const std::string& text, Scene* scene, std::string* error)
    {
        return ParseScene(text, dir.string(), "shot.json", scene, error);
    }

    fs::path dir;
};

TEST_F(LayerSources, AnImageSequenceShowsTheFrameOfItsTimeAsMovingFootage)
{
    Scene scene;
    std::string error;
    ASSERT_TRUE(Parse(R"({"composition": {"width": 200, "height": 100, "frame_rate": 24},
        "layers": [{"type": "sequence", "name": "Grow", "files": "grow/g_##.png", "first": 1, "count": 3,
                    "frame_rate": 12, "start": 1}]})",
                      &scene, &error))
        << error;
    const Layer& layer = *scene.project.comps()[0]->layers[0];
    ASSERT_TRUE(layer.source && layer.source->sequence);
    EXPECT_EQ(layer.kind, LayerKind::Image);
    EXPECT_EQ(layer.source->type, AEGP_ItemType_FOOTAGE);
    EXPECT_FALSE(layer.source->flags & AEGP_ItemFlag_STILL);
    EXPECT_DOUBLE_EQ(Seconds(layer.source->duration), 0.25);
    EXPECT_EQ(layer.width, 40);
    // Composition seconds: the layer starts at 1 s and shows 12 frames a second.
    struct Case {
        double seconds;
        double columns;
    } cases[] = {{0.0, 10}, {1.0, 10}, {1.0 + 1.0 / 12.0, 20}, {1.0 + 2.0 / 12.0, 30}, {5.0, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        const SourceFrame f = LayerSourceAt(layer, c.seconds);
        ASSERT_TRUE(f.picture);
        EXPECT_DOUBLE_EQ(Coverage(*f.picture), c.columns * 20);
        // The checkout of a layer at that time gives the same frame.
        auto world = RenderLayerPixels(&layer, 32, {1, 1}, {1, 1}, nullptr, c.seconds);
        EXPECT_FLOAT_EQ(ReadPixel(world->def, A_long(c.columns) - 1, 5).alpha, 1.0f);
        EXPECT_FLOAT_EQ(ReadPixel(world->def, A_long(c.columns), 5).alpha, 0.0f);
    }
}

TEST_F(LayerSources, BrokenSequencesAndPrecompositionsAreRefused)
{
    const fs::path odd = dir / "grow/g_04.png";
    std::string error;
    auto w = NewWorld(41, 20, 8);
    ASSERT_TRUE(WritePng(odd.string(), w->def, &error)) << error;
    const std::string comp = R"("composition": {"name": "Main", "width": 200, "height": 100})";
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    } cases[] = {
        {"no number in the name", "{" + comp + R"(, "layers": [{"type": "sequence", "files": "grow/g.png", "count": 1}]})",
         "at /layers/0/files: the file name needs a run of #"},
        {"a missing frame", "{" + comp + R"(, "layers": [{"type": "sequence", "files": "grow/g_##.png", "count": 9}]})",
         "at /layers/0/files: "},
        {"frames of two sizes",
         "{" + comp + R"(, "layers": [{"type": "sequence", "files": "grow/g_##.png", "first": 3, "count": 2}]})",
         "the sequence's first frame is 40 × 20"},
        {"an unknown composition", "{" + comp + R"(, "layers": [{"type": "precomp", "composition": "Elsewhere"}]})",
         "at /layers/0/composition: no composition is named \"Elsewhere\""},
        {"a composition within itself",
         "{" + comp + R"(, "layers": [{"type": "precomp", "composition": "A"}],
             "compositions": [{"name": "A", "width": 10, "height": 10, "layers": [{"type": "precomp", "composition": "B"}]},
                              {"name": "B", "width": 10, "height": 10, "layers": [{"type": "precomp", "composition": "A"}]}]})",
         "contains itself through its precomp layers"},
        {"two compositions of one name",
         "{" + comp + R"(, "compositions": [{"name": "Main", "width": 10, "height": 10}]})",
         "at /compositions/0/name: another composition is named \"Main\""},
        {"a file on a precomp layer", "{" + comp + R"(, "layers": [{"type": "precomp", "file": "x.png"}]})",
         "at /layers/0/file: only image layers take \"file\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        EXPECT_FALSE(Parse(c.text, &scene, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST_F(LayerSources, APrecompositionIsRenderedAtTheAskedTimeNestedToAnyDepth)
{
    Scene scene;
    std::string error;
    // Main shows "Logo", which shows "Shape": a 20 × 20 solid whose scale
    // grows from 100 % to 300 % over 2 s and whose opacity halves at 1 s.
    ASSERT_TRUE(Parse(R"({"composition": {"name": "Main", "width": 400, "height": 300},
        "layers": [{"type": "precomp", "name": "Logo layer", "composition": "Logo", "start": 0.5}],
        "compositions": [
          {"name": "Logo", "width": 200, "height": 200, "duration": 4,
           "layers": [{"type": "precomp", "composition": "Shape", "transform": {"position": [100, 100]}}]},
          {"name": "Shape", "width": 200, "height": 200,
           "layers": [{"type": "solid", "width": 20, "height": 20, "color": [1, 0, 0],
                       "transform": {"anchor": [10, 10], "position": [100, 100],
                                     "scale": {"keys": [{"t": 0, "v": [100, 100]}, {"t": 2, "v": [300, 300]}]},
                                     "opacity": {"keys": [{"t": 0, "v": 100, "hold": true}, {"t": 1, "v": 50}]}}}]}]})",
                      &scene, &error))
        << error;
    const Composition& main = *scene.project.comps()[0];
    const Layer& logo = *main.layers[0];
    EXPECT_EQ(logo.kind, LayerKind::Precomp);
    ASSERT_TRUE(logo.source && logo.source->comp);
    EXPECT_EQ(logo.source->type, AEGP_ItemType_COMP);
    EXPECT_EQ(logo.width, 200);
    // The layer starts at 0.5 s: the inner compositions' own time is 0.5 s less.
    struct Case {
        double seconds;
        double area;
    } cases[] = {{0.5, 400}, {1.0, 400 * 1.5 * 1.5}, {2.5, 0.5 * 400 * 3 * 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        const SourceFrame f = LayerSourceAt(logo, c.seconds);
        ASSERT_TRUE(f.rendered);
        EXPECT_EQ(f.rendered->def.width, 200);
        EXPECT_NEAR(Coverage(*f.rendered), c.area, 1.0);
        // Red, premultiplied, at the centre.
        const PF_PixelFloat centre = ReadPixel(f.rendered->def, 100, 100);
        EXPECT_FLOAT_EQ(centre.red, centre.alpha);
        EXPECT_FLOAT_EQ(centre.green, 0.0f);
        // At the depth asked, every level: the same picture within the depth's steps.
        for (const int depth : {8, 16}) {
            const SourceFrame d = LayerSourceAt(logo, c.seconds, depth);
            ASSERT_TRUE(d.rendered);
            EXPECT_EQ(WorldDepth(d.rendered->def), depth);
            EXPECT_NEAR(Coverage(*d.rendered), c.area, c.area * (depth == 8 ? 0.02 : 0.001));
            EXPECT_NEAR(ReadPixel(d.rendered->def, 100, 100).alpha, centre.alpha, depth == 8 ? 1.0 / 255 : 1e-4);
        }
    }
}

TEST_F(LayerSources, ACompositionContainingItselfRendersWithoutEnd)
{
    Project project;
    Composition* a = project.NewComposition("A", 50, 50, 24, 1, 10);
    Composition* b = project.NewComposition("B", 50, 50, 24, 1, 10);
    project.AddSolid(a, "Red", 10, 10, {1, 1, 0, 0});
    project.AddPrecomp(a, "B in A", b);
    project.AddPrecomp(b, "A in B", a);
    const auto picture = RenderComposition(*a, 0.0);
    ASSERT_TRUE(picture);
    // A's own solid shows; B shows A once more, which meets itself there.
    EXPECT_NEAR(Coverage(*picture), 100.0, 1e-3);
}

// Projects built in code are not checked as scene files are: rendering
// itself stops at the deepest nesting and never allocates a source beyond
// the pixel limit.
TEST_F(LayerSources, RenderingIsBoundedInNestingAndPixels)
{
    // A chain of compositions with a solid at the bottom shows the solid
    // while the chain is within the nesting limit.
    for (const size_t levels : {kMaxCompositionNesting, kMaxCompositionNesting + 1, size_t(5000)}) {
        SCOPED_TRACE(levels);
        Project project;
        std::vector<Composition*> chain;
        for (size_t i = 0; i < levels; ++i) chain.push_back(project.NewComposition("C", 20, 20, 24, 1, 10));
        for (size_t i = 0; i + 1 < levels; ++i) project.AddPrecomp(chain[i], "inner", chain[i + 1]);
        project.AddSolid(chain.back(), "Dot", 10, 10, {1, 1, 1, 1});
        const auto picture = RenderComposition(*chain[0], 0.0, 8);
        ASSERT_TRUE(picture);
        EXPECT_NEAR(Coverage(*picture), levels <= kMaxCompositionNesting ? 100.0 : 0.0, 1e-3);
        EXPECT_EQ(CompositionRenderPixels(*chain[0]), 400 * levels);
    }

    // A 30000 x 20000 composition with a small solid inside: refused without
    // being allocated; its layer is checked out transparent.
    Project project;
    Composition* main = project.NewComposition("Main", 320, 180, 24, 1, 10);
    Composition* big = project.NewComposition("Big", 30000, 20000, 24, 1, 10);
    project.AddSolid(big, "S", 100, 100, {1, 1, 1, 1});
    const Layer* layer = project.AddPrecomp(main, "Big layer", big);
    EXPECT_EQ(CompositionRenderPixels(*big), 600000000u);
    EXPECT_FALSE(RenderComposition(*big, 0.0, 8));
    EXPECT_FALSE(LayerSourceAt(*layer, 0.0, 8).HasPixels());
    const auto world = RenderLayerPixels(layer, 8, {1, 100}, {1, 100}, nullptr, 0.0);
    EXPECT_EQ(world->def.width, 300);
    EXPECT_EQ(Coverage(*world), 0.0);
}

}  // namespace
}  // namespace headless
