// The effect's own problem report: its scalars, and the whole text for a
// project read back by a real JSON parser.
#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <cmath>
#include <limits>
#include <regex>
#include <thread>

#include "report_fixture.h"

namespace report_test {
namespace {

// The expected texts show ten significant digits with trailing zeros dropped: 1/3 gives
// 0.3333333333, and 1234567890123 gives 1.23456789e+12. The cut-off lies between 1e300, which is
// still written, and 1e301, which becomes null like NaN and the infinities, as JSON has no
// spelling for those.
TEST(ReportScalars, NumbersAreNullBeyondRangeAndAlwaysUseAPoint)
{
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
        {1e301, "null"},
        {-1e301, "null"},
        {1e300, "1e+300"},
        {0.1, "0.1"},
        {-0.5, "-0.5"},
        {100, "100"},
        {0, "0"},
        {1.0 / 3.0, "0.3333333333"},
        {1234567890123.0, "1.23456789e+12"},
        {100.0 / 6.0, "16.66666667"},
    };
    for (const Case& c : cases) {
        std::string out;
        AppendJsonNumber(out, c.value);
        EXPECT_EQ(out, c.text) << c.value;
    }
}

TEST(ReportScalars, NumbersKeepThePointInACommaLocale)
{
    const char* found = nullptr;
    // setlocale returns null for a locale that is not installed, and systems spell the same locale
    // differently, so the first name that works is taken.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"}) {
        if ((found = std::setlocale(LC_NUMERIC, name))) break;
    }
    if (!found) GTEST_SKIP() << "no locale with a decimal comma on this machine";
    std::string out;
    AppendJsonNumber(out, 2.5);
    // The locale belongs to the whole process, so it is put back before the check; otherwise later
    // tests would also format numbers with a comma.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(out, "2.5");
}

// Each byte is written as the character with the same number, without decoding UTF-8. The two
// bytes of an accented e therefore come back from a JSON reader as two characters, U+00C3 and
// U+00A9, and a reader that wants the text must turn characters back into bytes first. Markup
// passes unchanged because it is printable ASCII.
TEST(ReportScalars, StringsEscapeQuotesBackslashesAndEveryByteOutsidePrintableAscii)
{
    struct Case {
        const char* text;
        const char* json;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"a\"b", "\"a\\\"b\""},
        {"a\\b", "\"a\\\\b\""},
        {"line\nfeed\ttab", "\"line\\u000afeed\\u0009tab\""},
        {"\x7f", "\"\\u007f\""},
        {"\xe9", "\"\\u00e9\""},            // byte 233
        {"caf\xc3\xa9", "\"caf\\u00c3\\u00a9\""},  // UTF-8 bytes, one escape each
        {"</script>", "\"</script>\""},
        {"", "\"\""},
    };
    for (const Case& c : cases) {
        std::string out;
        AppendJsonStringBytes(out, c.text);
        EXPECT_EQ(out, c.json) << c.text;
        // With exceptions turned off, a failed parse yields a discarded value, so a bad case is
        // reported with its text and the loop goes on.
        EXPECT_FALSE(json::parse(out, nullptr, false).is_discarded()) << out;
    }
}

TEST(ReportScalars, Utf16StringsEscapeEachUnit)
{
    struct Case {
        std::vector<A_u_short> units;
        const char* json;
        const char* utf8;  // what a JSON reader makes of it
    };
    // The lengths passed below include the closing zero, so these cases end at the terminator. The
    // third is a surrogate pair: two escapes, which the parser joins into the one character
    // U+1F600, four bytes in UTF-8.
    const Case cases[] = {
        {{'a', '"', 'b', 0}, "\"a\\\"b\"", "a\"b"},
        {{0xE9, 0}, "\"\\u00e9\"", "\xc3\xa9"},
        {{0xD83D, 0xDE00, 0}, "\"\\ud83d\\ude00\"", "\xf0\x9f\x98\x80"},
        {{'\\', 0x7F, 0}, "\"\\\\\\u007f\"", "\\\x7f"},
    };
    for (const Case& c : cases) {
        std::string out;
        AppendJsonStringUtf16(out, c.units.data(), c.units.size());
        EXPECT_EQ(out, c.json);
        EXPECT_EQ(json::parse(out).get<std::string>(), c.utf8);
    }
    // The text ends at its terminator or at the given length, whichever comes first.
    const A_u_short unterminated[] = {'a', 'b', 'c'};
    std::string out;
    AppendJsonStringUtf16(out, unterminated, 2);
    EXPECT_EQ(out, "\"ab\"");
}

// The row of parameter `index`, or null.
const json* Row(const json& report, int index)
{
    // Rows are found by their "i" member, not by their place in the array. The result points into
    // the report, so the report must outlive it, and it must already hold "effect" with its
    // "rows".
    for (const json& row : report["effect"]["rows"]) {
        if (row["i"] == index) return &row;
    }
    return nullptr;
}

TEST_F(ReportProject, HoldsEverySectionAsValidJson)
{
    AEGP_ItemID comp_item_id = 0;
    const std::string text = PluginReport(&comp_item_id);
    // Malformed text makes parse throw, which fails the test here before any member is looked at.
    const json r = json::parse(text);
    EXPECT_EQ(comp_item_id, comp->item->id);

    const json& plugin = r["plugin"];
    EXPECT_EQ(plugin["product"], "Ondravell");
    EXPECT_EQ(plugin["match_name"], "TALO Ondravell");
    EXPECT_EQ(plugin["version"], "0.7.1");
    // The shape is that of __DATE__ followed by __TIME__, where a day below ten is padded with a
    // space. Only the shape is checked, since the value depends on when the effect was built.
    EXPECT_TRUE(std::regex_match(plugin["build"].get<std::string>(),
                                 std::regex("[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}")));
    EXPECT_EQ(plugin["build_number"], 1);
    EXPECT_EQ(plugin["cores"], std::thread::hardware_concurrency());
    EXPECT_EQ(plugin["ui_mode"], "color");
    EXPECT_EQ(plugin["developer_mode"], false);

    // The index counts from one: the fixture adds the effect's layer fifth, after the camera, the
    // light and two solids. The time is the composition's current_time from SetUp.
    EXPECT_EQ(r["at"], json({{"comp_item", comp->item->id}, {"layer_index", 5}, {"comp_time", 1.5}}));
    EXPECT_EQ(r["effect"]["active"], true);
    EXPECT_EQ(r["effect"]["effects_on_layer"], 1);
    // The loop further down finds a row for each parameter from 1 up, so adding or removing a
    // parameter changes this count, and with it the "778 controls" expected on the report page.
    ASSERT_EQ(r["effect"]["rows"].size(), 778u);

    // A row: index, match name, English name, type and value.
    const json& first = *Row(r, 1);
    EXPECT_EQ(first["m"], "TALO Ondravell-0001");
    EXPECT_EQ(first["n"], host.params().param(1)->def.name);

    // Keyframes with time, value, interpolation and ease; a hold key holds on the way out.
    const json& keyed = *Row(r, kKeyedParam);
    EXPECT_EQ(keyed["t"], AEGP_StreamType_OneD);
    // The keys are 10 at 0/24 = 0 s and 20 at 48/24 = 2 s, so at 1.5 s the value is 10 + 10 * 0.75
    // = 17.5.
    EXPECT_EQ(keyed["v"], 17.5);  // at 1.5 s, on the way to the second key
    ASSERT_EQ(keyed["k"].size(), 2u);
    EXPECT_EQ(keyed["k"][0], json::parse(R"({"t": 0, "v": 10, "i": [1, 1], "e": [[0, 16.66666667, 0, 16.66666667]]})"));
    EXPECT_EQ(keyed["k"][1]["t"], 2);
    EXPECT_EQ(keyed["k"][1]["v"], 20);
    // The first number is the way in and the second the way out: 1 is linear, 3 is hold.
    EXPECT_EQ(keyed["k"][1]["i"], json::parse("[1, 3]"));
    EXPECT_FALSE(keyed.contains("x"));

    // The expression as the user wrote it, and its state.
    const json& expr = *Row(r, kExpressionParam);
    EXPECT_EQ(expr["x"], kExpression);
    EXPECT_EQ(expr["xo"], 1);
    EXPECT_FALSE(expr.contains("k"));

    // Layer parameters give the layer id; a group can vary over nothing.
    EXPECT_EQ((*Row(r, EmitterParamIndex(0, EmitterLayer)))["v"], named->id);
    EXPECT_EQ((*Row(r, EmitterParamIndex(0, EmitterLayer)))["t"], AEGP_StreamType_LAYER_ID);
    const json& group = *Row(r, EmitterParamIndex(0, EmitterGroup));
    EXPECT_FALSE(group.contains("k"));
    EXPECT_FALSE(group.contains("x"));

    // A hidden parameter says so (two are); the board's record is its bytes in hexadecimal.
    for (int i = 1; i < host.params().count(); ++i) {
        const PF_ParamDef& def = host.params().param(i)->def;
        const json& row = *Row(r, i);
        // Comparing with the host's flag for each parameter catches a missing mark on the two
        // hidden ones as well as a stray mark on the others.
        EXPECT_EQ(row.contains("h"), (host.params().DynamicFlags(i) & AEGP_DynStreamFlag_HIDDEN) != 0) << i;
        if (def.param_type == PF_Param_ARBITRARY_DATA) {
            ASSERT_TRUE(row["v"].is_string()) << i;
            EXPECT_TRUE(std::regex_match(row["v"].get<std::string>(), std::regex("([0-9a-f]{2})+"))) << i;
        }
    }
    // Correct text alone would not reveal a stream or handle that was never given back, so the
    // host's own accounts are checked too. The SuiteHolder in PluginReport is already gone by now.
    EXPECT_TRUE(host.streams().AllDisposed());
    EXPECT_TRUE(host.ledger().Balanced()) << host.ledger().Report();
}

TEST_F(ReportProject, ListsItsLayerEveryCameraAndLightAndTheNamedLayersOnce)
{
    const json r = json::parse(PluginReport());
    const json& layers = r["layers"];
    std::vector<std::pair<std::string, AEGP_LayerIDVal>> roles;
    for (const json& l : layers) roles.push_back({l["role"], l["id"]});
    // Emitters 0 and 1 both point at the same layer, yet it is listed once. The plain layer and
    // the null are absent, although the null is the parent of the effect's layer; it appears only
    // as an id in "parent".
    EXPECT_EQ(roles, (std::vector<std::pair<std::string, AEGP_LayerIDVal>>{
                         {"host", fx->id}, {"camera", camera->id}, {"light", light->id}, {"named", named->id}}));

    const json& host_layer = layers[0];
    EXPECT_EQ(host_layer["index"], 5);
    EXPECT_EQ(host_layer["object"], AEGP_ObjectType_AV);
    EXPECT_EQ(host_layer["in"], 0);
    EXPECT_EQ(host_layer["duration"], 10);
    EXPECT_EQ(host_layer["stretch"], json::parse("[1, 1]"));
    EXPECT_EQ(host_layer["parent"], null->id);
    EXPECT_EQ(host_layer["source"]["type"], AEGP_ItemType_FOOTAGE);
    EXPECT_EQ(host_layer["source"]["width"], 1920);
    EXPECT_FALSE(host_layer.contains("light_type"));
    EXPECT_TRUE(host_layer["streams"].contains("opacity"));
    EXPECT_FALSE(host_layer["streams"].contains("zoom"));

    const json& cam = layers[1];
    EXPECT_FALSE(cam.contains("source"));
    EXPECT_EQ(cam["streams"]["position"]["k"].size(), 2u);
    // The depth runs from -2000 at 0 s to -1000 at 4 s, so at 1.5 s it is -2000 + 1000 * 0.375 =
    // -1625.
    EXPECT_EQ(cam["streams"]["position"]["v"], json::parse("[960, 540, -1625]"));  // 1.5 s of 4 s
    EXPECT_TRUE(cam["streams"].contains("zoom"));

    const json& key = layers[2];
    EXPECT_EQ(key["light_type"], AEGP_LightType_SPOT);
    EXPECT_EQ(key["streams"]["intensity"]["x"], "wiggle(1, 5)");
    // A disabled expression is still written out; only "xo" tells it from an active one.
    EXPECT_EQ(key["streams"]["intensity"]["xo"], 0);
    EXPECT_EQ(key["streams"]["color"]["v"], json::parse("[1, 1, 1, 1]"));
    EXPECT_TRUE(key["streams"].contains("cone_angle"));

    // The effect itself writes no layer or composition name.
    const std::string text = PluginReport();
    // These pieces hold no character that JSON escapes, so a plain search of the raw text would
    // find them. The start of the hostile name could not be used here, because the expression in
    // the report quotes it.
    for (const std::string& name : {std::string("Plain Layer"), std::string("Key </b>"), std::string("@@REPORT@@"),
                                    std::string("'comp'"), std::string("$&")}) {
        EXPECT_EQ(text.find(name), std::string::npos) << name;
    }
}

TEST_F(ReportProject, PreferencesShowInThePluginObject)
{
    AEGP_PersistentBlobH blob = host.prefs().Blob(AEGP_PersistentType_MACHINE_SPECIFIC);
    // HoldsEverySectionAsValidJson, which stores neither setting, sees "color" and false; the
    // values stored here turn both around.
    host.prefs().Set(blob, "TALO", "UI Mode", 1LL);
    host.prefs().Set(blob, "TALO", "Developer Mode", 2LL);
    const json r = json::parse(PluginReport());
    EXPECT_EQ(r["plugin"]["ui_mode"], "neutral");
    EXPECT_EQ(r["plugin"]["developer_mode"], true);
}

TEST_F(ReportProject, EndsAfterThePluginObjectWithoutTheEffectsLayer)
{
    struct Case {
        const char* what;
        std::function<void(bool)> make;  // true: break, false: mend
    };
    const Case cases[] = {
        {"no effect layer", [&](bool on) { host.project().effect().layer = on ? 0 : fx->id; }},
        {"layer query fails",
         [&](bool on) { host.streams().FailCall("AEGP_GetEffectLayer", on ? PF_Err_BAD_CALLBACK_PARAM : 0); }},
        {"no composition item",
         [&](bool on) {
             if (on) host.failures().Fail("AEGP_GetItemFromComp", PF_Err_BAD_CALLBACK_PARAM);
             else host.failures().Clear("AEGP_GetItemFromComp");
         }},
        {"no current time",
         [&](bool on) {
             if (on) host.failures().Fail("AEGP_GetItemCurrentTime", PF_Err_BAD_CALLBACK_PARAM);
             else host.failures().Clear("AEGP_GetItemCurrentTime");
         }},
    };
    for (const Case& c : cases) {
        c.make(true);
        AEGP_ItemID id = 99;
        const std::string text = PluginReport(&id);
        // Each break is mended before the next case, or a later case could pass because of an
        // earlier failure. PluginReport overwrites the 99 with its own id, which starts at 0, so 0
        // means that no composition was reported.
        c.make(false);
        EXPECT_EQ(id, 0) << c.what;
        ASSERT_GE(text.size(), 2u);
        // The two braces close the plugin object and the report itself, so stopping early still
        // leaves a complete JSON text.
        EXPECT_EQ(text.substr(text.size() - 2), "}}") << c.what;
        const json r = json::parse(text);
        EXPECT_EQ(r.size(), 1u) << c.what;
        EXPECT_TRUE(r.contains("plugin")) << c.what;
    }
    // With all four breaks mended the full report returns, which shows that the short ones came
    // from the breaks and not from the project.
    EXPECT_TRUE(json::parse(PluginReport()).contains("layers"));
}

TEST_F(ReportProject, FailedQueriesLeaveTheirMembersOut)
{
    host.streams().FailCall("AEGP_GetNewStreamValue");
    host.streams().FailCall("AEGP_GetKeyframeInterpolation");
    host.streams().FailCall("AEGP_GetKeyframeTemporalEase");
    host.streams().FailCall("AEGP_GetStreamName");
    host.streams().FailCall("AEGP_GetExpressionState");
    host.streams().FailCall("AEGP_GetEffectFlags");
    host.failures().Fail("AEGP_GetLayerFlags", PF_Err_BAD_CALLBACK_PARAM);
    host.failures().Fail("AEGP_GetLightType", PF_Err_BAD_CALLBACK_PARAM);
    host.failures().Fail("AEGP_GetItemDimensions", PF_Err_BAD_CALLBACK_PARAM);
    const json r = json::parse(PluginReport());

    EXPECT_FALSE(r["effect"].contains("active"));
    EXPECT_EQ(r["effect"]["effects_on_layer"], 1);
    const json& keyed = *Row(r, kKeyedParam);
    EXPECT_FALSE(keyed.contains("v"));
    EXPECT_FALSE(keyed.contains("n"));
    EXPECT_FALSE(keyed["k"][0].contains("i"));
    EXPECT_EQ(keyed["k"][0]["v"], 10);  // keyframe values come another way
    // Not every failed query drops its member: a failed ease is written as zeros, a failed
    // expression state as 0 although the fixture enabled the expression, and a failed light type
    // as -1.
    EXPECT_EQ(keyed["k"][0]["e"], json::parse("[[0, 0, 0, 0]]"));
    EXPECT_EQ((*Row(r, kExpressionParam))["xo"], 0);
    for (const json& l : r["layers"]) {
        EXPECT_FALSE(l.contains("flags"));
        // The camera has no "source" at all, so the width is looked for only where a source
        // exists.
        if (l.contains("source")) {
            EXPECT_FALSE(l["source"].contains("width"));
        }
    }
    EXPECT_EQ(r["layers"][2]["light_type"], -1);
    EXPECT_TRUE(host.streams().AllDisposed());
    EXPECT_TRUE(host.ledger().Balanced()) << host.ledger().Report();
}

TEST_F(ReportProject, SkipsParametersWhoseStreamCannotBeHad)
{
    host.streams().give_null_refs = true;  // the effect handle comes back empty
    const json r = json::parse(PluginReport());
    EXPECT_FALSE(r.contains("effect"));
    // Without rows no layer is named, but cameras and lights still are.
    EXPECT_EQ(r["layers"].size(), 3u);
}

TEST_F(ReportProject, AMissingSuiteRaisesTheHostError)
{
    // The suite is refused only after SetUp has finished, so the error can come only from building
    // the report. It leaves PluginReport as a thrown PF_Err, and no partial text is returned.
    host.suites().Refuse(kAEGPKeyframeSuite);
    try {
        PluginReport();
        ADD_FAILURE() << "no error raised";
    } catch (PF_Err err) {
        EXPECT_EQ(err, PF_Err_BAD_CALLBACK_PARAM);
    }
}

}  // namespace
}  // namespace report_test
