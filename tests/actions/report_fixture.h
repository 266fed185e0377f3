// A project for problem reports: the effect (in this process, so its
// writers can be called directly, or the built module) on a layer of a composition with a camera,
// a light, a layer named by two layer parameters, a plain layer and a null,
// names full of quotes, markup and placeholders, a keyframed parameter and
// an expression that names a layer.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "actions/report_json.h"
#include "headless/host.h"
#include "headless/script_host.h"
#include "host/entry.h"
#include "params/param_index.h"

namespace report_test {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Names that break naive quoting, markup and placeholder filling.
inline const std::string kHostileName =
    "He said \"hi\" \\ </script> <!--<script $' $& $` @@FOLDER@@ @@REPORT@@ caf\xc3\xa9";
inline const std::string kCompName = "Main </script> 'comp'";
inline const std::string kExpression = "thisComp.layer(\"" + std::string("He said \\\"hi\\\"") + "\").position";

inline constexpr A_long kKeyedParam = EmitterParamIndex(0, EmitterRate);
inline constexpr A_long kExpressionParam = EmitterParamIndex(0, EmitterLifetime);

inline headless::ParamValue Number(double v)
{
    headless::ParamValue p;
    p.v[0] = v;
    return p;
}

// A folder of its own in the temporary folder, removed with its contents.
struct TempFolder {
    fs::path path;
    explicit TempFolder(const std::string& inner = "")
    {
        std::string pattern = (fs::temp_directory_path() / "ondravell-report-test-XXXXXX").string();
        if (mkdtemp(pattern.data())) path = pattern;
        if (!inner.empty()) {
            path /= inner;
            fs::create_directories(path);
        }
    }
    ~TempFolder()
    {
        std::error_code ec;
        fs::path top = path;
        while (!top.empty() && top.parent_path() != fs::temp_directory_path()) top = top.parent_path();
        if (!top.empty()) fs::remove_all(top, ec);
    }
};

inline std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ReportProject : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (load_module) {
            std::string error;
            ASSERT_TRUE(host.Load(&error)) << error;
        } else {
            host.Attach(EffectMain, PluginDataEntryFunction2);
        }
        ASSERT_EQ(host.Register(), PF_Err_NONE);
        ASSERT_EQ(host.GlobalSetup(), PF_Err_NONE);
        ASSERT_EQ(host.SetupEffect(), PF_Err_NONE);

        headless::Project& p = host.project();
        comp = p.NewComposition(kCompName, 1920, 1080, 24, 1, 10);
        comp->current_time = 1.5;
        camera = p.AddCamera(comp, "Camera \"1\"");
        light = p.AddLight(comp, "Key </b>", AEGP_LightType_SPOT);
        named = p.AddSolid(comp, kHostileName, 100, 50, {1, 1, 0.5f, 0});
        plain = p.AddSolid(comp, "Plain Layer", 100, 50, {1, 0, 0, 1});
        fx = p.AddSolid(comp, "Effect $& Layer", 1920, 1080, {1, 0, 0, 0});
        null = p.AddNull(comp, "Null @@REPORT@@");
        fx->parent = null->id;
        p.effect().comp = comp;
        p.effect().layer = fx->id;

        headless::ParamStreams& params = host.params();
        ASSERT_TRUE(params.SetNumber(EmitterParamIndex(0, EmitterLayer), named->id));
        ASSERT_TRUE(params.SetNumber(EmitterParamIndex(1, EmitterLayer), named->id));
        ASSERT_TRUE(params.AddKeyframe(kKeyedParam, 0, 24, Number(10)));
        ASSERT_TRUE(params.AddKeyframe(kKeyedParam, 48, 24, Number(20), true));
        ASSERT_TRUE(params.SetExpression(kExpressionParam, kExpression, true));
        ASSERT_TRUE(params.SetHidden(EmitterParamIndex(3, EmitterGroup), true));
        ASSERT_TRUE(params.SetHidden(LookParamIndex(2, LookGroup), true));
        headless::AddKeyframe(&headless::SetLayerStream(camera, AEGP_LayerStream_POSITION, 960, 540, -2000), 0,
                              {{960, 540, -2000, 0}});
        headless::AddKeyframe(&camera->streams[AEGP_LayerStream_POSITION], 4, {{960, 540, -1000, 0}});
        headless::SetLayerStream(light, AEGP_LayerStream_INTENSITY, 80).expression = "wiggle(1, 5)";
        light->streams[AEGP_LayerStream_INTENSITY].expression_enabled = false;
    }

    // The effect's own report, built directly.
    std::string PluginReport(AEGP_ItemID* comp_item_id = nullptr)
    {
        std::string out;
        AEGP_ItemID id = 0;
        SuiteHolder suites(host.in_data().pica_basicP);
        BuildPluginReportJson(out, &host.in_data(), suites, &id);
        if (comp_item_id) *comp_item_id = id;
        return out;
    }

    bool load_module = false;  // the built module instead of the effect in this process
    headless::Host host;
    headless::Composition* comp = nullptr;
    headless::Layer *camera = nullptr, *light = nullptr, *named = nullptr, *plain = nullptr, *fx = nullptr,
                    *null = nullptr;
};

}  // namespace report_test
