// Scene files: the documented example loads, broken files are refused with
// their own messages, and parameter names resolve against declared definitions.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

#include "headless/image_io.h"
#include "headless/input_file.h"
#include "headless/layer_sources.h"
#include "headless/scene_file.h"
#include "headless/scene_json.h"
#include "headless/scene_params.h"
#include "headless/world.h"
#include "scene_definitions.h"
#include "tests/tools/run_tool.h"

namespace headless {
namespace {

namespace fs = std::filesystem;

// The JSON example of docs/scene-format.md.
std::string DocumentedExample()
{
    // The path starts at ONDRAVELL_SOURCE_DIR, so the result does not depend on the directory the
    // test runs from. If the document cannot be opened, doc stays empty, both searches fail and
    // the function returns an empty string.
    std::ifstream in(std::string(ONDRAVELL_SOURCE_DIR) + "/docs/scene-format.md");
    std::stringstream s;
    s << in.rdbuf();
    const std::string doc = s.str();
    // The 8 is the length of the opening fence with its newline. When the fence is missing, npos +
    // 8 wraps round to 7, which does no harm because the check below looks at start too. The first
    // json block of the document is the one taken, so a json block added above it would become the
    // tested example.
    const size_t start = doc.find("```json\n");
    const size_t end = doc.find("```", start + 8);
    if (start == std::string::npos || end == std::string::npos) return "";
    return doc.substr(start + 8, end - start - 8);
}

// Gives a test its own folder holding the picture that the documented example refers to, and a
// Parse that resolves relative paths against that folder. The folder is made before the test and
// removed with its contents after it, so tests may write further files into it.
class SceneFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // folders. Within one process the tests run in turn, and TearDown empties the place before
        // the next SetUp.
        dir = fs::temp_directory_path() / ("ondravell_scene_" + std::to_string(::getpid()));
        fs::create_directories(dir / "images");
        // The size matters to DocumentedExampleLoadsAndResolves: it expects a picture 64 pixels
        // wide and a layer anchor at 32, half of that. Changing the size here means changing those
        // numbers as well.
        auto w = NewWorld(64, 64, 8);
        for (A_long y = 0; y < 64; ++y) {
            for (A_long x = 0; x < 64; ++x) WritePixel(w->def, x, y, {1, 1, 0.5f, 0});
        }
        std::string error;
        // A fatal failure in SetUp skips the test body, so a picture that could not be written is
        // reported here and not as a puzzling parse error later.
        ASSERT_TRUE(WritePng((dir / "images/logo.png").string(), w->def, &error)) << error;
    }
    void TearDown() override { fs::remove_all(dir); }

    bool Parse(const std::string& text, Scene* scene, std::string* error)
    {
        // The folder is the base for relative image paths, and "shot.json" is the name that
        // messages begin with. No file of that name has to exist, since the text is passed in
        // directly.
        return ParseScene(text, dir.string(), "shot.json", scene, error);
    }

    fs::path dir;
};

// Follows the example through its three stages: parsing into a Scene, resolving the effect's
// parameters to declared indices, and applying the layer parameters to the project. The expected
// numbers are those of the document, so an edit to its example has to be matched here.
TEST_F(SceneFiles, DocumentedExampleLoadsAndResolves)
{
    const std::string text = DocumentedExample();
    // DocumentedExample reports a missing document or fence as an empty string, so this stops the
    // test with the real cause before the parser is blamed.
    ASSERT_FALSE(text.empty());
    Scene scene;
    std::string error;
    ASSERT_TRUE(Parse(text, &scene, &error)) << error;

    const Composition& comp = *scene.project.comps().at(0);
    EXPECT_EQ(comp.width, 1920);
    // The rate is held as a fraction: 30000 units a second and 1001 units a frame give about 29.97
    // frames a second. Times in this composition are therefore counted in units of 1/30000 s.
    EXPECT_EQ(comp.time_scale, 30000u);
    EXPECT_EQ(comp.frame_duration, 1001);
    EXPECT_DOUBLE_EQ(comp.background.blueF, 0.05);
    // This has to be fatal, because the lines below index the layers up to 6 without a range
    // check.
    ASSERT_EQ(comp.layers.size(), 7u);
    EXPECT_EQ(comp.layers[0]->kind, LayerKind::Camera);
    EXPECT_EQ(comp.layers[2]->light_type, AEGP_LightType_AMBIENT);
    EXPECT_EQ(comp.layers[6]->name, "Background");

    // Keyed camera position, halfway.
    const StreamValue p = LayerStreamValue(comp, *comp.layers[0], AEGP_LayerStream_POSITION, {75000, 30000});
    // The time asked for is 75000 units at scale 30000, which is 2.5 s.
    EXPECT_NEAR(p[0], 1060, 1e-9);
    // A disabled expression keeps its text: the stream stores the string and the enabled flag
    // separately, so switching it off loses nothing.
    EXPECT_EQ(comp.layers[0]->streams.at(AEGP_LayerStream_ROTATE_Y).expression, "wiggle(1, 2)");
    EXPECT_FALSE(comp.layers[0]->streams.at(AEGP_LayerStream_ROTATE_Y).expression_enabled);
    const StreamValue colour = LayerStreamValue(comp, *comp.layers[1], AEGP_LayerStream_COLOR, {0, 1});
    EXPECT_DOUBLE_EQ(colour[0], 1.0);  // alpha first
    EXPECT_DOUBLE_EQ(colour[3], 0.8);

    // The logo is parented to the null and read from its PNG.
    const Layer& logo = *comp.layers[4];
    // A parent is stored as the id of the other layer, not as its place in the list.
    // LongParentChainsReadAndLoopsAreNamedWhereTheyClose shows that 0 stands for no parent.
    EXPECT_EQ(logo.parent, comp.layers[3]->id);
    ASSERT_NE(logo.source, nullptr);
    EXPECT_EQ(logo.source->picture->width, 64);
    EXPECT_EQ(logo.label, 4);
    const A_Matrix4 m = LayerToWorld(comp, logo, {0, 30000});
    // Anchor 32 at 200 %, the position 50 in the null's space, less its anchor 50, plus its position.
    EXPECT_NEAR(m.mat[3][0], -64 + 50 - 50 + 960, 1e-9);
    EXPECT_EQ(comp.layers[5]->in_point, 1);

    // Compares addresses, not contents: the effect has to refer to the very layer held by the
    // composition, not to an equal copy.
    EXPECT_EQ(scene.project.EffectLayer(), comp.layers[6].get());
    ASSERT_EQ(scene.params.size(), 7u);
    // At this stage an entry given by number already has its index, while one given by name gets
    // its index from ResolveSceneParams below.
    EXPECT_EQ(scene.params[1].index, 4);
    EXPECT_EQ(scene.params[2].keys.size(), 2u);
    EXPECT_TRUE(scene.params[2].keys[1].hold);
    // The layer a parameter names has already been turned into that layer's id by the parser, so
    // later stages do not look up layer names again.
    EXPECT_EQ(scene.params[3].layer, logo.id);
    EXPECT_TRUE(scene.params[4].expression_enabled);

    std::vector<ResolvedParam> resolved;
    // Resolving needs the declared definitions, which parsing does not, so a scene can be read
    // without them. The seven results stay in the order of the scene's entries, which is why the
    // indices below can be checked by position.
    ASSERT_TRUE(ResolveSceneParams(scene.params, SceneTestDefinitions(), &resolved, &error)) << error;
    ASSERT_EQ(resolved.size(), 7u);
    EXPECT_EQ(resolved[0].index, 1);
    EXPECT_EQ(resolved[2].index, 6);
    EXPECT_EQ(resolved[6].index, 41);
    // Layer parameters go into a map from parameter index to layer id. The logo's id is expected
    // under index 7, and at() throws if that entry is absent, which the test framework reports as
    // a failure.
    ApplyLayerParams(resolved, &scene.project);
    EXPECT_EQ(scene.project.effect().layer_params.at(7), logo.id);
}

TEST_F(SceneFiles, BrokenFilesAreRefusedWithTheirOwnMessages)
{
    // A valid composition shared by the cases about layers and effects, so the error found comes
    // from the part under test. It carries no braces of its own; a case adds "{" before it and the
    // rest after it.
    const std::string comp = R"("composition": {"width": 100, "height": 50})";
    struct Case { std::string text; std::string message; };
    // Two cases rest on arithmetic. For nesting, the object is level 1 and its text before the
    // first bracket is 11 characters, so the 256th bracket is level 257, at column 11 + 256 = 267.
    // For keyed times, a layer starting at -71000 s puts the key at 1000 s 72000 s into the layer;
    // times 30000 that is 2160000000, above the 32-bit maximum of 2147483647. The key at 0 gives
    // 2130000000 and still fits, so the later key is the one reported.
    const Case cases[] = {
        {"{\n  \"composition\": {\"width\": 100,,}\n}", "malformed JSON at line 2"},
        {R"({"layers": []})", "at /: the scene needs a \"composition\""},
        {R"({"format": "other/2", )" + comp + "}", "at /format: unknown format"},
        {R"({"composition": {"width": "wide", "height": 50}})", "at /composition/width: expected a number"},
        {R"({"composition": {"width": 0, "height": 50}})", "at /composition/width: value 0 is outside 1 to 30000"},
        {R"({"composition": {"width": 10, "height": 50, "witdh": 3}})", "at /composition/witdh: unknown key"},
        {"{" + comp + R"(, "layers": [{"type": "sphere"}]})", "at /layers/0/type: unknown layer type \"sphere\""},
        {"{" + comp + R"(, "layers": [{"type": "image", "file": "missing.png"}]})", "at /layers/0/file: cannot open the image file"},
        {"{" + comp + R"(, "layers": [{"type": "null", "transform": {"position": [1, "x"]}}]})",
         "at /layers/0/transform/position/1: expected a number"},
        {"{" + comp + R"(, "layers": [{"type": "null", "transform": {"position": {"keys": [{"t": 1, "v": [0, 0]}, {"t": 1, "v": [1, 1]}]}}}]})",
         "at /layers/0/transform/position/keys/1/t: two keyframes at the same time"},
        {"{" + comp + R"(, "layers": [{"type": "null", "name": "A", "parent": "B"}, {"type": "null", "name": "B", "parent": "A"}]})",
         "at /layers/1/parent: the parents of this layer form a loop"},
        {"{" + comp + R"(, "layers": [{"type": "null", "name": "A"}, {"type": "null", "name": "A"}], "effect": {"layer": "A"}})",
         "at /effect/layer: several layers are named \"A\""},
        {"{" + comp + R"(, "layers": [{"type": "null", "name": "A"}], "effect": {"layer": "Z"}})",
         "at /effect/layer: no layer is named \"Z\""},
        {"{" + comp + R"(, "layers": [{"type": "null", "zoom": 100}]})", "at /layers/0/zoom: only camera layers take"},
        {"{" + comp + R"(, "layers": [{"type": "light", "light_type": "point", "cone_angle": 30}]})",
         "at /layers/0/cone_angle: this kind of light has no \"cone_angle\""},
        {"{" + comp + R"(, "layers": [{"type": "solid", "in": 3, "out": 2}]})", "at /layers/0/out: the out point must lie after"},
        {"{" + comp + R"(, "layers": [{"type": "solid", "transform": {"rotation_x": 10}}]})",
         "at /layers/0/transform/rotation_x: \"rotation_x\" is for 3-D layers"},
        {"{" + comp + R"(, "layers": [{"type": "solid", "name": "A"}], "effect": {"layer": "A", "params": [{"index": 3, "name": "Seed", "value": 1}]}})",
         "at /effect/params/0: give either \"index\" or \"name\""},
        {"{" + comp + R"(, "layers": [{"type": "solid", "name": "A"}], "effect": {"layer": "A", "params": [{"name": "Seed"}]}})",
         "at /effect/params/0: give a \"value\""},
        {"{" + comp + R"(, "layers": [{"type": "solid", "name": "A"}], "effect": {"layer": "A", "params": [{"name": "T", "layer": "Q"}]}})",
         "at /effect/params/0/layer: no layer is named \"Q\""},
        // Numbers beyond a double, keys given twice, booleans for numbers.
        {R"({"composition": {"width": 1e400, "height": 50}})", "at /composition/width: the number 1e400 is too large"},
        {R"({"composition": {"width": 10, "height": 50, "width": 20}})",
         "at /composition/width: the key \"width\" is given twice"},
        {"{" + comp + R"(, "layers": [{"type": "null", "transform": {"position": [1, 2]}, "transform": {}}]})",
         "at /layers/0/transform: the key \"transform\" is given twice"},
        {R"({"composition": {"width": true, "height": 50}})", "at /composition/width: expected a number"},
        // Nesting too deep is refused where it goes past, before the rest is read.
        {R"({"layers": )" + std::string(kMaxJsonNesting, '['),
         "shot.json: at line 1, column 267: the document nests deeper than 256 levels"},
        {"{" + comp + R"(, "layers": [{"type": "camera", "zoom": true}]})", "at /layers/0/zoom: expected a number"},
        // Times must fit the host's 32-bit time values in the composition's scale.
        {R"({"composition": {"width": 10, "height": 10, "time_scale": 1000000000, "duration": 10}})",
         "at /composition/duration: the time 10 s does not fit the host's 32-bit time values at time scale 1000000000"},
        {R"({"composition": {"width": 10, "height": 10, "time_scale": 30000, "frame_duration": 1001},
             "layers": [{"type": "null", "start": 100000}]})",
         "at /layers/0/start: the time 100000 s does not fit"},
        {R"({"composition": {"width": 10, "height": 10, "time_scale": 30000, "frame_duration": 1001},
             "layers": [{"type": "null", "transform": {"rotation": {"keys": [{"t": 0, "v": 0}, {"t": 90000, "v": 1}]}}}]})",
         "at /layers/0/transform/rotation/keys/1/t: the time 90000 s does not fit"},
        {R"({"composition": {"width": 10, "height": 10, "time_scale": 30000, "frame_duration": 1001},
             "layers": [{"type": "solid", "name": "A", "start": -71000}],
             "effect": {"layer": "A", "params": [{"name": "Seed", "keys": [{"t": 0, "v": 1}, {"t": 1000, "v": 2}]}]}})",
         "at /effect/params/0/keys: the time 72000 s does not fit"},
        {R"({"composition": {"width": 10, "height": 10, "frame_duration": 2}})",
         "at /composition/frame_duration: \"frame_duration\" is given with \"time_scale\""},
        // The effect sits on a layer with pixels.
        {"{" + comp + R"(, "layers": [{"type": "camera", "name": "Cam"}], "effect": {"layer": "Cam"}})",
         "at /effect/layer: the effect needs a layer with pixels (a solid, an image, a sequence or a precomp); \"Cam\" is a camera layer"},
        {"{" + comp + R"(, "layers": [{"type": "null", "name": "N"}], "effect": {"layer": "N"}})",
         "\"N\" is a null layer"},
    };
    for (const Case& c : cases) {
        Scene scene;
        // One entry is put in beforehand so that a parser that clears or fills the output before
        // it has finished checking is noticed: the size must still be 1 afterwards.
        scene.params.push_back(SceneParam{});  // left as it was by a refused file
        std::string error;
        EXPECT_FALSE(Parse(c.text, &scene, &error)) << c.text;
        // The message is matched as a part of the whole error, so a case may give just the place
        // and the start of the wording. Both texts are printed on failure because find alone would
        // not show the difference.
        EXPECT_NE(error.find(c.message), std::string::npos) << "got: " << error << "\nwanted: " << c.message;
        // Searching backwards from position 0 can match just at the start, so a result of 0 means
        // the error begins with the file's name.
        EXPECT_EQ(error.rfind("shot.json: ", 0), 0u) << error;
        EXPECT_EQ(error.find("json.exception"), std::string::npos) << error;  // the library's wording stays out
        EXPECT_EQ(error.find("parse error at"), std::string::npos) << error;
        EXPECT_EQ(scene.params.size(), 1u);
        // Together with the entry count above, this holds the parser to all or nothing: a refused
        // file leaves no half-built composition in the caller's scene.
        EXPECT_TRUE(scene.project.comps().empty());
    }
}

// A malformed document says where once: line and column, no second place
// from the parsing library.
TEST_F(SceneFiles, SyntaxErrorsSayTheirPlaceOnce)
{
    Scene scene;
    std::string error;
    EXPECT_FALSE(Parse("{\n  \"composition\": {\"width\": 100,,}\n}", &scene, &error));
    EXPECT_EQ(error, "shot.json: malformed JSON at line 2, column 32: unexpected ','; expected string literal");
    // The literal is found wrong at the character after "tru", which is the closing brace at
    // column 20, not where the word begins at column 17.
    EXPECT_FALSE(Parse("{\"composition\": tru}", &scene, &error));
    EXPECT_EQ(error, "shot.json: malformed JSON at line 1, column 20: invalid literal");
    EXPECT_FALSE(Parse("", &scene, &error));
    EXPECT_EQ(error, "shot.json: malformed JSON at line 1, column 1: unexpected end of input; expected '[', '{', or a literal");
}

// `levels` containers one inside the next, level i opened by
// opens[i % opens.size()] ("[" or an object's start up to its key) and closed
// by the matching bracket, with 0 innermost.
std::string Nested(size_t levels, const std::vector<std::string>& opens)
{
    std::string text, closes;
    for (size_t i = 0; i < levels; ++i) {
        // The pattern repeats when there are more levels than openings: three levels of "[" and
        // the key "a" give [{"a": [0]}]. The list must not be empty, since its size is the
        // divisor.
        const std::string& open = opens[i % opens.size()];
        text += open;
        // The first character alone decides the closing bracket, because an opening may go on with
        // a key or a newline. The brackets are gathered in opening order and reversed at the end,
        // as the innermost has to close first.
        closes += open[0] == '[' ? ']' : '}';
    }
    return text + "0" + std::string(closes.rbegin(), closes.rend());
}

// A document nests at most kMaxJsonNesting deep; the bracket that goes past
// is named by line and column, brackets and escaped quotes inside keys not
// counted.
TEST(SceneJson, NestingPastTheLimitIsRefusedAtTheBracketThatGoesPast)
{
    static_assert(kMaxJsonNesting == 256, "the columns below count 256 levels");
    const std::string key = R"({"a": )";                 // 6 characters
    // The escaped quote must not end the key, and the escaped backslash just before the closing
    // quote must not keep the key open. A scanner that gets either wrong would count the brackets
    // inside the key or miss the ones after it.
    const std::string tricky = R"({"[\"{\\": )";         // a key of '[', '"', '{' and '\'
    struct Case {
        const char* what;
        std::string text;
        std::string error;  // empty: the document reads
    };
    const Case cases[] = {
        {"256 arrays", Nested(256, {"["}), ""},
        {"257 arrays", Nested(257, {"["}), "at line 1, column 257: the document nests deeper than 256 levels"},
        {"256 objects", Nested(256, {key}), ""},
        {"257 objects", Nested(257, {key}), "at line 1, column 1537: the document nests deeper than 256 levels"},
        {"256 arrays and objects", Nested(256, {"[", key}), ""},
        {"257 arrays and objects", Nested(257, {"[", key}),
         "at line 1, column 897: the document nests deeper than 256 levels"},
        {"257 levels over lines, brackets in keys", Nested(257, {tricky, "[\n"}),
         "at line 129, column 1: the document nests deeper than 256 levels"},
        {"a million arrays", Nested(1000000, {"["}),
         "at line 1, column 257: the document nests deeper than 256 levels"},
        {"a million arrays never closed", std::string(1000000, '['),
         "at line 1, column 257: the document nests deeper than 256 levels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nlohmann::json document;
        std::string error;
        // The return value and the text must agree: success leaves the error empty, and a refusal
        // fills it.
        EXPECT_EQ(ParseStrictJson(c.text, &document, &error), c.error.empty());
        EXPECT_EQ(error, c.error);
    }
}

// Parents are checked in time linear in the number of layers; a loop is
// named at the layer whose parent closes it as the file reads, and a layer
// that only leads into a loop is not named.
TEST_F(SceneFiles, LongParentChainsReadAndLoopsAreNamedWhereTheyClose)
{
    // Large enough for a walk to the root from each layer to be felt: that would take about 200
    // million steps in total, against 20000 for one pass.
    constexpr int kLayers = 20000;
    // Layer i names layer i + 1 as its parent, and last_parent decides how the chain ends: an
    // empty string leaves the key out, "L0" turns the whole chain into one loop. The parents are
    // named before they appear, so the reader has to link names after it has seen the layers.
    auto chain = [](const std::string& last_parent) {
        std::string text = R"({"composition": {"width": 10, "height": 10}, "layers": [)";
        for (int i = 0; i < kLayers; ++i) {
            const std::string parent = i + 1 < kLayers ? "L" + std::to_string(i + 1) : last_parent;
            text += std::string(i ? ", " : "") + R"({"type": "null", "name": "L)" + std::to_string(i) + "\"" +
                    (parent.empty() ? "" : R"(, "parent": ")" + parent + "\"") + "}";
        }
        return text + "]}";
    };
    Scene scene;
    std::string error;
    ASSERT_TRUE(Parse(chain(""), &scene, &error)) << error;
    // This refers into scene, so it is read before scene is passed to Parse again.
    const Composition& comp = *scene.project.comps().at(0);
    EXPECT_EQ(comp.layers[0]->parent, comp.layers[1]->id);
    EXPECT_EQ(comp.layers[kLayers - 1]->parent, 0);

    EXPECT_FALSE(Parse(chain("L0"), &scene, &error));
    // Following parents from the first layer passes through the others in order and comes back to
    // L0 from the last one, so the last layer is named although the first belongs to the loop too.
    EXPECT_NE(error.find("at /layers/" + std::to_string(kLayers - 1) + "/parent: the parents of this layer form a loop"),
              std::string::npos) << error;
    // A leads into the loop of B and C, which C closes.
    EXPECT_FALSE(Parse(R"({"composition": {"width": 10, "height": 10}, "layers": [
        {"type": "null", "name": "A", "parent": "B"}, {"type": "null", "name": "B", "parent": "C"},
        {"type": "null", "name": "C", "parent": "B"}]})", &scene, &error));
    // Starting at A the walk goes to B, to C and back to B. The link that returns is C's, at index
    // 2; A at index 0 is outside the loop and must not be blamed.
    EXPECT_NE(error.find("at /layers/2/parent: the parents of this layer form a loop"), std::string::npos) << error;
}

TEST_F(SceneFiles, NamesResolveByGroupsAndAmbiguityListsTheCandidates)
{
    // Builds an entry directly, without the parser, so the cases can hold combinations a scene
    // file would not get through. The path in "where" is what messages of ResolveSceneParams start
    // with.
    auto param = [](const std::string& name, std::vector<double> value) {
        SceneParam p;
        p.where = "/effect/params/0";
        p.name = name;
        p.value = std::move(value);
        return p;
    };
    const auto defs = SceneTestDefinitions();
    struct Case {
        SceneParam p;
        PF_ParamIndex index;     // -1: refused
        std::string message;
    };
    // A JSON true arrives as the number 1 with the boolean flag set. The flag is what lets the
    // resolver accept it for a checkbox and refuse it for "Seed", where a plain 1 would be in
    // range.
    auto boolean = [&](const std::string& name) {
        SceneParam p = param(name, {1});
        p.boolean = true;
        return p;
    };
    SceneParam by_index;
    by_index.where = "/effect/params/0";
    by_index.by_index = true;
    by_index.index = 99;
    by_index.value = {1};
    SceneParam layer_for_value = param("Seed", {});
    layer_for_value.is_layer = true;
    // The first key is inside the range of 0 to 30000 and the second is not, so the expected
    // "keyframe 1" shows that keys are checked one by one and counted from 0.
    SceneParam keyed = param("Seed", {});
    keyed.keys = {{0, {10}, false}, {1, {40000}, false}};
    // A name may leave out leading groups as long as one parameter remains: "Emitter 2/Rate" is
    // index 12, while "Rate" alone fits 6 and 12 and is refused with both listed. The bound for
    // "Lifetime" needs care because 0.05f is about 0.0500000007 as a double, so comparing it
    // directly with the double 0.05 would refuse the very minimum shown to the user.
    const Case cases[] = {
        {param("Emitter 2/Rate", {5}), 12, ""},
        {param("EMITTERS/Emitter 1/Rate", {5}), 6, ""},
        {param("FLUID/Scale", {5}), 22, ""},
        {param("DISPLACEMENT/Turbulence/Scale", {5}), 32, ""},
        {param("Rate", {5}), -1, "Candidates:\n  EMITTERS/Emitter 1/Rate (index 6)\n  EMITTERS/Emitter 2/Rate (index 12)"},
        {param("Turbulence/Scale", {5}), -1, "\"Turbulence/Scale\" names 2 parameters"},
        {param("Emitter 3/Rate", {5}), -1, "no parameter is named \"Emitter 3/Rate\""},
        {param("Seed", {30001}), -1, "value 30001 of \"Seed\" is outside its valid range 0 to 30000"},
        {param("Seed", {2.5}), -1, "takes whole numbers"},
        {param("Emitters", {5}), -1, "outside its valid range 1 to 4"},
        {param("Position [E1]", {1, 2}), -1, "takes 3 numbers, found 2"},
        {param("Null Controller [E1]", {1}), -1, "takes no value in a scene file"},
        {param("Emitter Layer [E1]", {1}), -1, "a layer parameter; give a \"layer\""},
        {layer_for_value, -1, "not a layer parameter"},
        {keyed, -1, "keyframe 1: value 40000"},
        {by_index, -1, "no parameter has index 99"},
        // A float bound is the value that rounds to it: 0.05 is 0.05f, the printed minimum.
        {param("Lifetime", {0.05}), 42, ""},
        {param("Lifetime", {60}), 42, ""},
        {param("Lifetime", {0.0499}), -1, "value 0.0499 of \"Lifetime\" is outside its valid range"},
        {boolean("Use Comp Lights"), 41, ""},
        {boolean("Seed"), -1, "only checkboxes take true or false"},
        {param("Rat", {5}), -1,
         "no parameter is named \"Rat\"; the nearest declared names:\n  EMITTERS/Emitter 1/Rate\n"
         "  EMITTERS/Emitter 2/Rate"},
        {param("Fluid/seed", {5}), -1, "the nearest declared names:\n  Seed"},
        // Nothing near: the names that contain the text.
        {param("Layer", {5}), -1, "declared names that contain \"Layer\":\n  EMITTERS/Emitter 1/Emitter Layer [E1]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p.name);
        std::vector<ResolvedParam> resolved;
        std::string error;
        // One entry is passed per call, so the check for parameters set twice cannot interfere
        // with these cases.
        const bool ok = ResolveSceneParams({c.p}, defs, &resolved, &error);
        if (c.index >= 0) {
            // Fatal, so that a refused name does not go on to at(0) on an empty result.
            ASSERT_TRUE(ok) << error;
            EXPECT_EQ(resolved.at(0).index, c.index);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_NE(error.find(c.message), std::string::npos) << "got: " << error;
            // The path comes first in the text, which lets a caller put the file's name in front
            // of it.
            EXPECT_EQ(error.rfind("/effect/params/0", 0), 0u) << error;
        }
    }

    // The same parameter twice, once by name and once by index.
    SceneParam again = param("Seed", {3});
    // A different path from the first entry, so the message can be seen to point back to where the
    // parameter was set before.
    again.where = "/effect/params/1";
    SceneParam first = param("Seed", {2});
    std::vector<ResolvedParam> resolved;
    std::string error;
    EXPECT_FALSE(ResolveSceneParams({first, again}, defs, &resolved, &error));
    EXPECT_NE(error.find("already set at /effect/params/0"), std::string::npos) << error;
}

TEST_F(SceneFiles, DefinitionsFromDeclaredRecords)
{
    // Zeroed first, because the record holds a union and many fields that the test does not set.
    PF_ParamDef d{};
    d.param_type = PF_Param_FIX_SLIDER;
    // Fixed-point bounds have 16 fraction bits, so they are divided by 65536: -131072 becomes -2
    // and 32768 becomes 0.5.
    d.u.fd.valid_min = -2 * 65536;
    d.u.fd.valid_max = 65536 / 2;
    std::snprintf(d.name, sizeof d.name, "Mix");
    ParamDefinition p = DefinitionFromParamDef(9, d);
    EXPECT_EQ(p.valid_min, -2);
    EXPECT_EQ(p.valid_max, 0.5);
    EXPECT_EQ(p.name, "Mix");
    d.param_type = PF_Param_POPUP;
    // The popup's data lies in the same union as the slider's, so the kind has to be read before
    // the bounds. Choices count from 1, which makes the number of choices the highest valid value.
    d.u.pd.num_choices = 5;
    p = DefinitionFromParamDef(9, d);
    EXPECT_EQ(p.valid_max, 5);
    d.param_type = PF_Param_ARBITRARY_DATA;
    // Zero dimensions marks a parameter without numbers to set.
    EXPECT_EQ(DefinitionFromParamDef(9, d).dimensions, 0);
}

TEST_F(SceneFiles, LoadingFromAFileReadsImagesBesideIt)
{
    const std::string path = (dir / "scene.json").string();
    // The stream is a temporary and is closed at the end of this statement, so the text is on disk
    // before it is loaded.
    std::ofstream(path) << DocumentedExample();
    Scene scene;
    std::string error;
    // No base folder is passed here, unlike in Parse. The logo is found because the loader takes
    // the folder from the scene's own path.
    ASSERT_TRUE(LoadSceneFile(path, &scene, &error)) << error;
    EXPECT_EQ(scene.project.comps().at(0)->layers.size(), 7u);
    EXPECT_FALSE(LoadSceneFile((dir / "none.json").string(), &scene, &error));
    EXPECT_NE(error.find("none.json"), std::string::npos);
}

// A scene whose main composition shows C0 through a precomp layer, and each
// Ck shows C(k+1) through `layers_per_level` precomp layers, down to
// C(levels-1): `levels` links from the main composition. Every composition
// is `side` pixels square.
std::string PrecompChain(size_t levels, int layers_per_level = 1, int side = 10)
{
    const std::string size = R"("width": )" + std::to_string(side) + R"(, "height": )" + std::to_string(side);
    std::string text = R"({"composition": {"width": 64, "height": 64}, "layers": [{"type": "precomp", "name": "P", )"
                       R"("composition": "C0"}], "effect": {"layer": "P"}, "compositions": [)";
    // Just a guess at the length to avoid regrowing the string; a longer text still works. For
    // 200000 levels with one layer each it sets aside 32 million bytes.
    text.reserve(levels * (110 + 50 * size_t(layers_per_level)));
    for (size_t i = 0; i < levels; ++i) {
        text += (i ? R"(, {"name": "C)" : R"({"name": "C)") + std::to_string(i) + "\", " + size + R"(, "layers": [)";
        // The test on i + 1 sits in the loop condition so that the last composition gets an empty
        // layer list and names no successor. With two levels, the main composition shows C0 and C0
        // shows C1, which makes two links.
        for (int k = 0; i + 1 < levels && k < layers_per_level; ++k) {
            text += (k ? R"(, {"type": "precomp", "composition": "C)" : R"({"type": "precomp", "composition": "C)") +
                    std::to_string(i + 1) + "\"}";
        }
        text += "]}";
    }
    return text + "]}";
}

TEST_F(SceneFiles, NestedCompositionsAreBoundedInDepthAndPixels)
{
    const std::string deep = "at /composition: the composition \"Composition\" nests compositions more than 64 levels "
                             "deep through its precomp layers";
    // The solid inside is just 100 x 100, so the refusal is due to the size of the composition
    // itself: 30000 times 20000 is 600000000 pixels.
    const std::string big = R"({"composition": {"width": 320, "height": 180},
        "layers": [{"type": "precomp", "name": "P", "composition": "Big"}], "effect": {"layer": "P"},
        "compositions": [{"name": "Big", "width": 30000, "height": 20000,
                          "layers": [{"type": "solid", "name": "S", "width": 100, "height": 100}]}]})";
    struct Case {
        const char* what;
        std::string text;
        std::string message;  // empty: the scene loads
    };
    // Pixels are added up along the nesting: four levels of 16777216 make exactly 67108864, which
    // is still allowed, and a fifth makes 83886080. The last case has 900000000 pixels and loads,
    // since the limit is for compositions shown through a precomp layer.
    const Case cases[] = {
        {"64 levels", PrecompChain(kMaxCompositionNesting), ""},
        {"65 levels", PrecompChain(kMaxCompositionNesting + 1), deep},
        // Each level shows the next twice: 2^60 paths, one walk.
        {"60 levels of two layers each", PrecompChain(60, 2), ""},
        {"a 200,000-level chain", PrecompChain(200000), deep},
        {"a precomposition of 30000 x 20000", big,
         "at /layers/0: the precomp layer \"P\" shows \"Big\" (30000 x 20000), whose rendering with the compositions "
         "nested in it holds 600000000 pixels; a layer source may hold at most 67108864 (1 GiB at 32 bits)"},
        // 4096 x 4096 is 2^24 pixels: four levels hold the limit, five go past it.
        {"four large levels", PrecompChain(4, 1, 4096), ""},
        {"five large levels", PrecompChain(5, 1, 4096), "at /layers/0: the precomp layer \"P\" shows \"C0\""},
        {"a large composition that no layer shows",
         R"({"composition": {"width": 30000, "height": 30000},
             "layers": [{"type": "solid", "name": "S", "width": 30000, "height": 30000}], "effect": {"layer": "S"}})", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        std::string error;
        EXPECT_EQ(Parse(c.text, &scene, &error), c.message.empty()) << error;
        if (!c.message.empty()) {
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
        }
    }
}

TEST_F(SceneFiles, FilesThatCannotBeReadGiveAMessage)
{
    struct Case {
        const char* path;
        size_t limit;
        const char* message;  // empty: read
    };
    // Kept in a variable of its own because the table stores just the pointer from c_str(), which
    // must stay valid through the loop.
    const std::string folder = dir.string();
    // The paths are those of Linux. /proc/self/mem can be opened, but reading from address 0
    // fails, which separates a failed read from a failed open.
    const Case cases[] = {
        {"/proc/self/mem", 1 << 20, "cannot read the scene file \"/proc/self/mem\""},
        // Files of /proc report size 0 and are counted as they are read.
        {"/proc/self/maps", 16, "the scene file \"/proc/self/maps\" is larger than 16 bytes"},
        {"/proc/self/maps", 1 << 20, ""},
        {"/dev/null", 1 << 20, "the scene file \"/dev/null\" is not a regular file"},
        {folder.c_str(), 1 << 20, "is a folder"},
        {"/nonexistent/x.json", 1 << 20, "cannot open the scene file \"/nonexistent/x.json\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.limit));
        std::string bytes, error;
        // An empty message marks the case that must succeed, so the expected result is true when
        // its first character is the terminating zero.
        EXPECT_EQ(ReadInputFile(c.path, "scene file", c.limit, &bytes, &error), !*c.message);
        if (*c.message) {
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
        } else {
            // Also confirms that the same file really exceeds the limit of 16 in the case above.
            EXPECT_GT(bytes.size(), 16u);
        }
    }

    // As a scene and as a layer's image, to the loader and to the tool.
    Scene scene;
    std::string error;
    EXPECT_FALSE(LoadSceneFile("/proc/self/mem", &scene, &error));
    EXPECT_NE(error.find("cannot read the scene file \"/proc/self/mem\""), std::string::npos) << error;
    // The path is absolute, so it is used as it stands and not looked up in the test's folder.
    const std::string image_scene = R"({"composition": {"width": 64, "height": 64},
        "layers": [{"type": "image", "name": "I", "file": "/proc/self/mem"}], "effect": {"layer": "I"}})";
    EXPECT_FALSE(Parse(image_scene, &scene, &error));
    EXPECT_NE(error.find("at /layers/0/file: cannot read the image file \"/proc/self/mem\""), std::string::npos)
        << error;
    std::ofstream(dir / "mem.json") << image_scene;
    // The first path makes the scene itself unreadable; the second is a readable scene whose image
    // is not. Both have to end in an ordinary message and status 1.
    for (const std::string& path : {std::string("/proc/self/mem"), (dir / "mem.json").string()}) {
        const ToolRun run = RunTool("check " + path);
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.out.find("cannot read the "), std::string::npos) << run.out;
        // The C++ runtime prints this word when an exception escapes, so its absence shows that
        // the read error was handled.
        EXPECT_EQ(run.out.find("terminate"), std::string::npos) << run.out;
    }
}

}  // namespace
}  // namespace headless
