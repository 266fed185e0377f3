// Null naming and expressions: names resolved from the effect's layer, the
// search by name, the composition centre, the text writers, and every
// expression text checked by node: it must parse, and run against stand-ins
// for the host's expression objects it must look up exactly the layer names
// it was written for, whatever those names hold.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ui/null_naming.h"
#include "headless/host.h"

namespace {

using headless::Layer;

// Turns UTF-8 literals into the UTF-16 units that the naming functions take. The input must be
// well formed, as continuation bytes are read without a check.
std::u16string U16(const std::string& utf8)
{
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        // The lead byte's high bits give the sequence length n, and 0x7F >> n then masks them off.
        // For é (C3 A9) n is 2, C3 & 1F is 3, and 3 << 6 joined with 29 hex gives E9.
        const int n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
        char32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + size_t(k)]) & 0x3F);
        i += size_t(n);
        // Code points past FFFF become a surrogate pair, which counts as two units. 1F386 less
        // 10000 is F386: the top bits 3C give D83C, the low ten bits 386 give DF86.
        if (cp >= 0x10000) {
            out.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
    return out;
}

// The way back from U16, so that expected texts can be written as plain literals. The length
// counts UTF-16 units, not bytes, and no ending zero is needed.
std::string Utf8(const A_u_short* units, A_long length)
{
    std::u16string text(units, units + length);
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // Joins a surrogate pair and steps over its second half. A high surrogate at the very end
        // has no partner and is written as a three-byte sequence of its own.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size()) cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// Runs one name through AppendEscapedUtf16 from position 0, with limit as the capacity, and
// returns the result as UTF-8.
std::string Escaped(const std::string& name, A_long limit = 4096)
{
    const std::u16string units = U16(name);
    // Filled with FFFF so that the zero found after the text must have been written by the call; a
    // buffer of zeros would hide a missing terminator.
    std::vector<A_u_short> buffer(size_t(limit) + 1, 0xFFFF);
    const A_long n = AppendEscapedUtf16(buffer.data(), 0, limit, reinterpret_cast<const A_u_short*>(units.data()),
                                        A_long(units.size()));
    EXPECT_EQ(buffer[size_t(n)], 0);
    return Utf8(buffer.data(), n);
}

// The exit code, or -1 when the command could not be started or did not exit normally, with its
// output and error text together.
struct Command {
    int status;
    std::string out;
};

// Runs a command through the shell and waits for it. Error text joins the output, so a failed
// expectation can print what the command complained about.
Command RunShell(const std::string& command)
{
    Command run{-1, {}};
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    // Reads to the end before pclose, so the command can finish writing however long its output
    // is.
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    const int raw = pclose(pipe);
    // pclose returns a wait status, not an exit code; the code is only there to extract if the
    // process exited by itself.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

// Fixture with a host project that holds one 1920 × 1080 composition and one solid, with the
// effect placed on that solid.
class NullNaming : public ::testing::Test {
protected:
    void SetUp() override
    {
        headless::Project& p = host.project();
        comp = p.NewComposition("Main", 1920, 1080, 24, 1, 4);
        solid = p.AddSolid(comp, "Solid 1", 10, 10, {1, 1, 0, 0});
        // The effect refers to its layer by id. Tests set this id to 0 to take the layer away and
        // put it back afterwards.
        p.effect().comp = comp;
        p.effect().layer = solid->id;
    }
    // Runs after every test of the fixture, so paths where a host call fails are held to the same
    // balance as those that succeed.
    void TearDown() override { EXPECT_TRUE(host.ledger().Balanced()) << host.ledger().Report(); }

    // Resolves the target from the effect's current layer. The target is returned even on failure,
    // so a test can check that it holds nothing; pass ok to learn which it was.
    NullTarget Resolve(const char* label, bool* ok = nullptr)
    {
        SuiteHolder suites(host.in_data().pica_basicP);
        NullTarget t;
        const bool resolved = ResolveNullTarget(suites, &host.in_data(), label, &t);
        if (ok) *ok = resolved;
        return t;
    }
    // The name goes in as units with an explicit length. units is a local that has to outlive the
    // call, since only its data pointer is handed over.
    AEGP_LayerH Find(const std::string& name)
    {
        SuiteHolder suites(host.in_data().pica_basicP);
        const std::u16string units = U16(name);
        return FindLayerByName(suites, reinterpret_cast<AEGP_CompH>(comp),
                               reinterpret_cast<const A_u_short*>(units.data()), A_long(units.size()));
    }

    headless::Host host;
    headless::Composition* comp = nullptr;
    Layer* solid = nullptr;
};

TEST_F(NullNaming, TheNullIsNamedAfterTheLayerAndTheLabel)
{
    bool ok = false;
    NullTarget t = Resolve("Emitter 2", &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(t.effect_layer, reinterpret_cast<AEGP_LayerH>(solid));
    EXPECT_EQ(t.comp, reinterpret_cast<AEGP_CompH>(comp));
    EXPECT_EQ(Utf8(t.layer_name, t.layer_name_length), "Solid 1");
    // The null's name is the layer's name, a space and the label.
    EXPECT_EQ(Utf8(t.null_name, t.null_name_length), "Solid 1 Emitter 2");
    EXPECT_TRUE(NullNameIsComplete(t, "Emitter 2"));

    // A layer without a name of its own goes by its source's name, and the
    // search compares against the same fallback.
    solid->name = "";
    // Only the layer's own name was cleared; its source is still called Solid 1, so the null name
    // starts as before.
    t = Resolve("Zone 1");
    EXPECT_EQ(Utf8(t.null_name, t.null_name_length), "Solid 1 Zone 1");
    Layer* unnamed = host.project().AddSolid(comp, "Red Solid", 4, 4, {1, 1, 0, 0});
    unnamed->name = "";
    EXPECT_EQ(Find("Red Solid"), reinterpret_cast<AEGP_LayerH>(unnamed));

    // A name of 255 units leaves no room for the label: the null name is cut.
    solid->name = std::string(200, 'a') + "\xc3\xa9" + std::string(54, 'b');
    t = Resolve("Emitter 1");
    // 200 + 1 + 54 = 255 units: é is two bytes in UTF-8 but one unit here, and the limit counts
    // units.
    EXPECT_EQ(t.layer_name_length, 255);
    EXPECT_EQ(t.null_name_length, 255);
    EXPECT_EQ(Utf8(t.null_name, t.null_name_length), solid->name);
    EXPECT_FALSE(NullNameIsComplete(t, "Emitter 1"));
    solid->name = std::string(250, 'a');
    t = Resolve("Emitter 1");
    // After 250 units there is room for five more, the space and Emit. Other emitter labels would
    // be cut to the same name, so a null could not be told from its neighbours by it;
    // NullNameIsComplete reports this.
    EXPECT_EQ(t.null_name_length, 255);  // "a…a Emit"
    EXPECT_FALSE(NullNameIsComplete(t, "Emitter 1"));
}

TEST_F(NullNaming, NothingResolvesWithoutTheLayerOrItsComposition)
{
    host.failures().Fail("AEGP_GetLayerParentComp", PF_Err_BAD_CALLBACK_PARAM);
    bool ok = true;
    NullTarget t = Resolve("Emitter 1", &ok);
    EXPECT_FALSE(ok);
    // A failed resolve leaves no layer and no name in the target.
    EXPECT_EQ(t.effect_layer, nullptr);
    EXPECT_EQ(t.null_name_length, 0);
    // The injected failure has to go first, or it would hide whether the missing layer alone stops
    // the resolve.
    host.failures().ClearAll();
    host.project().effect().layer = 0;
    Resolve("Emitter 1", &ok);
    EXPECT_FALSE(ok);
    // Names the host cannot give read as empty: the null name is the label alone.
    host.project().effect().layer = solid->id;
    host.failures().Fail("AEGP_GetLayerName", PF_Err_BAD_CALLBACK_PARAM);
    t = Resolve("Emitter 3", &ok);
    EXPECT_TRUE(ok);
    // With an empty layer name the space is left out too.
    EXPECT_EQ(Utf8(t.null_name, t.null_name_length), "Emitter 3");
}

TEST_F(NullNaming, SearchFindsTheFirstExactName)
{
    // Two nulls share the name so that order decides between them, and a third one begins with it,
    // so a comparison that stops at the end of the sought name would match wrongly.
    Layer* first = host.project().AddNull(comp, "Solid 1 Emitter 1");
    host.project().AddNull(comp, "Solid 1 Emitter 1");
    host.project().AddNull(comp, "Solid 1 Emitter 10");
    EXPECT_EQ(Find("Solid 1 Emitter 1"), reinterpret_cast<AEGP_LayerH>(first));
    EXPECT_EQ(Find("Solid 1 Emitter"), nullptr);  // a prefix never matches
    // Upper and lower case count as different.
    EXPECT_EQ(Find("solid 1 emitter 1"), nullptr);
    // A layer the host cannot give is skipped; a count it cannot give finds nothing.
    host.failures().Fail("AEGP_GetCompLayerByIndex", PF_Err_BAD_CALLBACK_PARAM, 1, 1);
    EXPECT_NE(Find("Solid 1 Emitter 1"), reinterpret_cast<AEGP_LayerH>(first));
    host.failures().Fail("AEGP_GetCompNumLayers", PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(Find("Solid 1 Emitter 1"), nullptr);
}

TEST_F(NullNaming, CompCenterIsHalfTheSize)
{
    SuiteHolder suites(host.in_data().pica_basicP);
    // Starting values that no result here can equal, so an output left unwritten would show.
    double x = -1, y = -1;
    CompCenter(suites, reinterpret_cast<AEGP_CompH>(comp), &x, &y);
    EXPECT_EQ(x, 960);
    EXPECT_EQ(y, 540);
    host.failures().Fail("AEGP_GetItemDimensions", PF_Err_BAD_CALLBACK_PARAM);
    CompCenter(suites, reinterpret_cast<AEGP_CompH>(comp), &x, &y);
    // x and y still held 960 and 540 from the call before, so the zeros show that a failure writes
    // both outputs.
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

TEST(TextWriters, NamesAreEscapedForEveryUnitThatCouldBreakTheString)
{
    const struct {
        std::string name, escaped;
    } cases[] = {
        {"Solid 1", "Solid 1"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"C:\\path\\", "C:\\\\path\\\\"},
        {"two\nlines\r", "two\\u000Alines\\u000D"},
        {"tab\there", "tab\\u0009here"},
        {"del\x7f", "del\\u007F"},
        {"sep\xe2\x80\xa8par\xe2\x80\xa9", "sep\\u2028par\\u2029"},
        {"caf\xc3\xa9 \xf0\x9f\x8e\x86", "caf\xc3\xa9 \xf0\x9f\x8e\x86"},  // other text stays as it is
    };
    for (const auto& c : cases) EXPECT_EQ(Escaped(c.name), c.escaped) << c.name;
    // Units start only below limit - 2, and an escape is written whole or not at all.
    EXPECT_EQ(Escaped("abcdef", 5), "abc");
    // The quote starts at 2, below 5 - 2 = 3, and its two units bring the length to 4. The c would
    // start at 4 and is dropped.
    EXPECT_EQ(Escaped("ab\"c", 5), "ab\\\"");
    // The escape would start at 1 and take six units, which with the ending zero makes 8, more
    // than 7. It is left out whole, because half an escape would break the script.
    EXPECT_EQ(Escaped("a\nb", 7), "a");
    // The escape ends at 7, which is not below 9 - 2, so b is dropped; with a limit of 10 it just
    // fits.
    EXPECT_EQ(Escaped("a\nb", 9), "a\\u000A");
    EXPECT_EQ(Escaped("a\nb", 10), "a\\u000Ab");
}

// Numbers go into the expressions as plain decimals without an exponent. A NaN is written as zero,
// since nan is no number in a script, and a huge value is cut short rather than overrunning the
// buffer.
TEST(TextWriters, NumbersAreFixedWithSixDecimals)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0, "0.000000"},         {-12.5, "-12.500000"},
        {1.0 / 3, "0.333333"},   {1e20, "100000000000000000000.000000"},
        {1e300, "10000000000000000525047602552044202487044685811"},  // cut at 47 characters
        {std::nan(""), "0.000000"},
    };
    for (const auto& c : cases) {
        A_u_short buffer[64];
        const A_long n = AppendFixed6Utf16(buffer, 0, 64, c.value);
        EXPECT_EQ(Utf8(buffer, n), c.text) << c.value;
    }
    A_u_short small[6];
    // Capacity 6 leaves five characters and the ending zero.
    EXPECT_EQ(AppendFixed6Utf16(small, 0, 6, 2.0), 5);  // "2.000" cut at capacity - 1
    EXPECT_EQ(small[5], 0);
}

// Every expression text for a name, with the name the expression must look up.
struct ExpressionText {
    // The label only names the text in failure messages; looks_up is the one layer name that the
    // text must ask the host for.
    std::string label, text, looks_up;
};

// Fills the target by hand, without a host, and returns six texts in a fixed order: null position,
// null orientation, control position and three control rotations. Later tests pick them by index,
// so keep the order.
std::vector<ExpressionText> ExpressionsFor(const std::string& layer_name)
{
    NullTarget t{};
    const std::u16string name = U16(layer_name);
    // Names are cut to 255 units, the same limit that the resolved names keep.
    t.layer_name_length = A_long(std::min<size_t>(name.size(), 255));
    std::copy(name.begin(), name.begin() + t.layer_name_length, t.layer_name);
    // Builds the null's name by the rule of ResolveNullTarget: no space when the layer has no
    // name, and a cut at 255 units. A layer name of 255 units therefore gives a null name equal to
    // it.
    const std::u16string null_name = U16(layer_name.empty() ? "Emitter 1" : layer_name + " Emitter 1").substr(0, 255);
    t.null_name_length = A_long(null_name.size());
    std::copy(null_name.begin(), null_name.end(), t.null_name);

    // Fixed pose values with a fraction and negative signs; the exact text test expects them with
    // six decimals.
    const double p[3] = {100, -2.5, 0};
    const double r[3] = {10, 20, -30};
    // One buffer serves every writer in turn. It works because add copies the text out before the
    // next call overwrites it.
    std::vector<A_u_short> buffer(kExpressionCapacity);
    std::vector<ExpressionText> out;
    auto add = [&](const char* label, A_long n, const std::string& looks_up) {
        // The length must leave one unit for the ending zero.
        EXPECT_LE(n, kExpressionCapacity - 1);
        out.push_back({label, Utf8(buffer.data(), n), looks_up});
    };
    const std::string layer = Utf8(t.layer_name, t.layer_name_length);
    const std::string null_layer = Utf8(t.null_name, t.null_name_length);
    // The null's two texts look up the effect's layer, while the controls' texts look up the null,
    // so the expected names differ.
    add("null position", WriteNullPositionExpression(buffer.data(), kExpressionCapacity, t, p, r), layer);
    add("null orientation", WriteNullOrientationExpression(buffer.data(), kExpressionCapacity, t, p, r), layer);
    add("control position", WriteControlPositionExpression(buffer.data(), kExpressionCapacity, t), null_layer);
    for (int axis = 0; axis < 3; ++axis) {
        add("control rotation", WriteControlRotationExpression(buffer.data(), kExpressionCapacity, t, axis),
            null_layer);
    }
    return out;
}

// Stand-ins for the host's expression objects: enough for every text given
// on the command line to run. For each it prints one line: the UTF-16 units
// (hex) of every layer name the text looked up, names joined by "|".
const char* kExpressionStandIns = R"js(
const vm = require('vm');
const fs = require('fs');
const vec = (v) => [v[0], v[1], v[2]];
for (const file of process.argv.slice(2)) {
  const looked = [];
  const layer = { effect: () => () => ({ value: 0 }), toWorld: vec, fromWorld: vec, toWorldVec: vec,
                  anchorPoint: [0, 0, 0] };
  const context = {
    thisComp: { width: 1920, height: 1080, layer: (n) => { looked.push(n); return layer; } },
    thisProperty: { propertyGroup: () => () => ({ value: 0 }) },
    value: [1, 2, 3], hasParent: false, parent: null,
    degreesToRadians: (d) => d * Math.PI / 180, radiansToDegrees: (r) => r * 180 / Math.PI,
    dot: (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2],
    normalize: (v) => { const l = Math.hypot(v[0], v[1], v[2]) || 1; return [v[0] / l, v[1] / l, v[2] / l]; },
    fromWorld: vec, Math: Math,
  };
  const result = vm.runInNewContext(fs.readFileSync(file, 'utf8'), context);
  const ok = Array.isArray(result) ? result.every(Number.isFinite) : Number.isFinite(result);
  const units = (n) => n.split('').map((c) => c.charCodeAt(0).toString(16)).join(' ');
  console.log((ok ? '' : 'no value: ') + looked.map(units).join('|'));
}
)js";

// Must give the same form as the units function in the script: lower case hex without padding,
// split by spaces, so Solid becomes 53 6f 6c 69 64. In hex, a line break or a bar inside a name
// cannot disturb the one line per text.
std::string HexUnits(const std::string& utf8)
{
    std::string out;
    for (char16_t unit : U16(utf8)) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%s%x", out.empty() ? "" : " ", unsigned(unit));
        out += hex;
    }
    return out;
}

TEST(ExpressionTexts, ParseAndLookUpTheirLayersWithOrdinaryAndHostileNames)
{
    ASSERT_EQ(RunShell("node --version").status, 0) << "node is needed (scripts/install-deps.sh installs it)";
    // The process id keeps test processes running at the same time out of each other's files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("null_texts_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path runner = dir / "run.js";
    // The temporary stream closes at the end of the statement, so the script is on disk before
    // node is started.
    std::ofstream(runner) << kExpressionStandIns;

    std::string hostile255;
    while (hostile255.size() < 255) hostile255 += "\"\\\n\r\x01'";
    // The pattern is six characters long, so the loop stops at 43 × 6 = 258 and the string is cut
    // to 255. All of it is ASCII, so bytes and units agree and the name is exactly at the limit.
    hostile255.resize(255);
    const std::string names[] = {
        "Solid 1",
        "",
        "say \"hi\"",
        "back\\slash\\",
        "two\nlines\r\nand\ttabs",
        "\");alert(1);//",
        "sep\xe2\x80\xa8par\xe2\x80\xa9 caf\xc3\xa9 \xf0\x9f\x8e\x86",
        hostile255,
    };
    std::vector<ExpressionText> texts;
    std::string files;
    for (const std::string& name : names) {
        for (ExpressionText& e : ExpressionsFor(name)) {
            // Numbered by the position in texts, and files lists them in the same order; the
            // comparison below matches output lines to texts by that order alone.
            const std::filesystem::path path = dir / ("text" + std::to_string(texts.size()) + ".js");
            std::ofstream(path, std::ios::binary) << e.text;
            files += " " + path.string();
            texts.push_back(std::move(e));
        }
    }
    // node's own syntax check over every text, four at a time.
    const Command check = RunShell("printf '%s\\n'" + files + " | xargs -P 4 -n 1 node --check");
    EXPECT_EQ(check.status, 0) << check.out;
    // Run, each text looks up exactly the name it was written for.
    const Command run = RunShell("node " + runner.string() + files);
    // A text that throws ends the whole run with an error, and the lines after it would be
    // missing, so the comparison is not attempted.
    ASSERT_EQ(run.status, 0) << run.out;
    size_t line_start = 0;
    for (const ExpressionText& e : texts) {
        const size_t line_end = run.out.find('\n', line_start);
        ASSERT_NE(line_end, std::string::npos);
        // The whole line has to match: a second lookup would add a bar and another name, and a
        // result that is not a finite number puts "no value" in front. Either one fails here.
        EXPECT_EQ(run.out.substr(line_start, line_end - line_start), HexUnits(e.looks_up)) << e.label;
        line_start = line_end + 1;
    }
    // Reached only if no ASSERT stopped the test; after such a stop the files remain for a look by
    // hand.
    std::filesystem::remove_all(dir);
}

TEST(ExpressionTexts, AreTheTextsOfTheNullAndTheControls)
{
    const std::vector<ExpressionText> texts = ExpressionsFor("Solid 1");
    ASSERT_EQ(texts.size(), 6u);
    // What both texts of the null begin with: the effect found through its layer, the shared
    // script, then the pose from ExpressionsFor written with six decimals.
    const std::string header = std::string("var E = thisComp.layer(\"Solid 1\").effect(\"TALO Ondravell\");\n") +
                               kBasisHelperScript +
                               "var p0 = [100.000000, -2.500000, 0.000000];\n"
                               "var R0 = B(10.000000, 20.000000, -30.000000);\n";
    EXPECT_EQ(texts[0].text.substr(0, header.size()), header);
    // The rest of the position text is compared in full, so a change to its arithmetic has to be
    // made here as well.
    EXPECT_EQ(texts[0].text.substr(header.size()),
              "var v = hasParent ? parent.toWorld(value) : value;\n"
              "var l = mulT(R0, [v[0] - pv[0] - p0[0], v[1] - pv[1] - p0[1], v[2] - pv[2] - p0[2]]);\n"
              "var d = mul(R, l);\n"
              "var w = [pv[0] + p[0] + d[0], pv[1] + p[1] + d[1], pv[2] + p[2] + d[2]];\n"
              "hasParent ? parent.fromWorld(w) : w");
    EXPECT_EQ(texts[1].text.substr(0, header.size()), header);
    // Only the last 13 characters are compared. The closing expression matters because its value
    // is the result of the whole text.
    EXPECT_EQ(texts[1].text.substr(texts[1].text.size() - 13), "}\naeAngles(D)");
    // The controls reach their own effect through thisProperty and not by a layer name, so the
    // null is the only layer they look up.
    const std::string control = std::string("var E = thisProperty.propertyGroup(1);\n") + kBasisHelperScript +
                                "var L = thisComp.layer(\"Solid 1 Emitter 1\");\n";
    EXPECT_EQ(texts[2].text.substr(0, control.size()), control);
    EXPECT_EQ(texts[2].text.substr(texts[2].text.size() - 19), "\n[f[0], f[1], l[2]]");
    for (int axis = 0; axis < 3; ++axis) {
        // The rotation texts follow the first three, so axis 0 is text 3; they share one beginning
        // and differ in the index at the end.
        const std::string& text = texts[size_t(3 + axis)].text;
        EXPECT_EQ(text.substr(0, control.size()), control);
        EXPECT_EQ(text.substr(text.size() - 15), "\nqdAngles(D)[" + std::to_string(axis) + "]");
    }
    // The shared script is the nineteen lines the effect relies on.
    EXPECT_EQ(std::count(kBasisHelperScript, kBasisHelperScript + std::strlen(kBasisHelperScript), '\n'), 19);
}

}  // namespace
