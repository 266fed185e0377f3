// The problem report's script: its literals, its syntax with hostile project
// text, and what it does in the host's scripting engine (node, against the
// headless host's model of the scripting objects) for each choice the user
// makes in its dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <regex>

#include "actions/problem_report.h"
#include "actions/report_texts.h"
#include "actions/web_pages.h"
#include "report_fixture.h"

namespace report_test {
namespace {

// Each text is appended to an empty string, so the expected literal includes the single quotes the
// call puts around it. Double quotes, a closing script tag and the two UTF-8 bytes of an accented
// letter must come through untouched, and an empty text still gives a pair of quotes.
TEST(ScriptLiteral, EscapesLineBreaksQuotesAndBackslashesOnly)
{
    struct Case {
        std::string text, literal;
    };
    const Case cases[] = {
        {"plain", "'plain'"},
        {"it's", "'it\\'s'"},
        {"a\\b", "'a\\\\b'"},
        {"one\ntwo\r\n", "'one\\ntwo\\r\\n'"},
        {"\"</script>\"", "'\"</script>\"'"},
        {"caf\xc3\xa9", "'caf\xc3\xa9'"},
        {"", "''"},
    };
    for (const Case& c : cases) {
        std::string out;
        AppendScriptLiteral(out, c.text);
        EXPECT_EQ(out, c.literal);
    }
}

TEST(ReportScriptText, SetsItsVariablesOneALineBeforeTheScript)
{
    const std::string script = MakeProblemReportScript(42, "{\"plugin\": {}}");
    const std::string head = "var QD_COMP = 42;\nvar QD_PRODUCT = 'Ondravell';\nvar QD_ENDPOINT = '" +
                             std::string(kReportEndpoint) + "';\nvar QD_MAIL = '" + kReportMail +
                             "';\nvar QD_CPP = '{\"plugin\": {}}';\nvar QD_PAGE = '";
    EXPECT_EQ(script.substr(0, head.size()), head);
    // Between head and tail lies the literal of the whole report page, which is not compared here.
    // The two ends alone fix the order of the variables and that the script comes last.
    const std::string tail = std::string(";\n") + kReportScript;
    EXPECT_EQ(script.substr(script.size() - tail.size()), tail);
    // The script text begins with its own line break. Together with the one after the semicolon
    // this leaves an empty line between the variables and the script.
    EXPECT_EQ(kReportScript[0], '\n');
}

TEST(ReportScriptText, ParsesWithHostileReportText)
{
    // The report ends up inside a single-quoted literal, and these texts try to break out of it:
    // one closes the quote and adds a call, one ends in a backslash that would swallow the closing
    // quote. The last holds U+2028 and U+2029, which older JavaScript engines take as line ends
    // inside a literal.
    for (const std::string& report :
         {std::string("{}"), kHostileName, std::string("'); app.quit(); ('"), std::string("\\'\n\r\\"),
          std::string("</script><!--<script>"), std::string("\xe2\x80\xa8 \xe2\x80\xa9")}) {
        std::string error;
        EXPECT_TRUE(headless::CheckScriptSyntax(MakeProblemReportScript(1, report), &error)) << report << error;
    }
}

// The placeholders and the report page's script, checked once on their own.
TEST(ReportScriptText, PageHasEachPlaceholderAndAParsingScript)
{
    const std::string page = kReportPage;
    for (const char* key : {"@@REPORT@@", "@@FRAME@@", "@@FILE@@", "@@FOLDER@@", "@@PRODUCT@@", "@@ENDPOINT@@",
                            "@@MAIL@@"}) {
        EXPECT_NE(page.find(key), std::string::npos) << key;
    }
    // Searching for the bare tag with its line break passes over the element that holds the
    // report, whose tag carries attributes. The 9 added below is the length of this text, eight
    // characters and the line feed, so only the script's body is parsed.
    const size_t open = page.find("<script>\n");
    const size_t close = page.find("</script>", open);
    ASSERT_NE(open, std::string::npos);
    std::string error;
    EXPECT_TRUE(headless::CheckScriptSyntax(page.substr(open + 9, close - open - 9), &error)) << error;
}

// A fixed clock for the script: 2026-05-04 03:02:01 in the local time zone,
// and the digits of its report ids.
const double kSecond = [] {
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so 126 is 2026 and 4 is May.
    t.tm_year = 126;
    t.tm_mon = 4;
    t.tm_mday = 4;
    t.tm_hour = 3;
    t.tm_min = 2;
    t.tm_sec = 1;
    // A negative value lets mktime find out whether daylight saving applies, so the hour stays 3
    // in whichever zone the test runs.
    t.tm_isdst = -1;
    // mktime gives seconds, while JavaScript dates count milliseconds.
    return static_cast<double>(std::mktime(&t)) * 1000.0;
}();
// The fields of kSecond written as year, month, day, hour, minute and second, 14 digits in all.
// The two must be changed together, since tests build expected file names from this text while the
// script works from the clock.
const char kSecondId[] = "20260504030201";

// Report files of one run, by extension.
struct ReportFiles {
    // A path stays empty when the folder has no file with that extension, which is how tests ask
    // whether a file exists. After several reports in one folder each path holds just one of the
    // matches, so such tests use the full list instead.
    fs::path folder, png, json_file, html;
    std::vector<fs::path> all;
};

ReportFiles FilesIn(const fs::path& documents)
{
    ReportFiles f;
    f.folder = documents / "Ondravell Reports";
    std::error_code ec;
    // With the error code a folder that does not exist gives an empty loop instead of an
    // exception, so the result then has no files.
    for (const auto& e : fs::directory_iterator(f.folder, ec)) {
        f.all.push_back(e.path());
        const std::string ext = e.path().extension().string();
        if (ext == ".png") f.png = e.path();
        if (ext == ".json") f.json_file = e.path();
        if (ext == ".html") f.html = e.path();
    }
    return f;
}

// The text of the page's embedded report element.
std::string EmbeddedReport(const std::string& page)
{
    const std::string open = "<script type=\"application/json\" id=\"qd-report\">";
    const size_t at = page.find(open);
    if (at == std::string::npos) return "";
    // The first closing tag after the opening one ends the element, just as in a browser. A report
    // containing that tag unescaped would be cut short here and fail to parse.
    const size_t end = page.find("</script>", at);
    return page.substr(at + open.size(), end - at - open.size());
}

// The value of a single-quoted variable of the page's script, read by node.
std::string PageVariable(const std::string& page, const std::string& name)
{
    const std::smatch m = [&] {
        std::smatch match;
        // The pattern steps over a backslash together with the character after it, so an escaped
        // quote does not end the match: 'it\'s' is taken whole. The group keeps the outer quotes
        // because node needs them to read the value back.
        std::regex_search(page, match, std::regex("var " + name + " = ('[^'\\\\]*(?:\\\\.[^'\\\\]*)*');"));
        return match;
    }();
    // This differs from an empty result on purpose, as an empty string is a legitimate value, for
    // example FRAME when no picture is embedded.
    if (m.empty()) return "<missing>";
    TempFolder temp;
    const fs::path file = temp.path / "read.js";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before node starts. Writing to stdout directly adds no line feed, which would otherwise
    // spoil the exact comparisons.
    std::ofstream(file) << "process.stdout.write(" << m[1].str() << ");";
    std::string out;
    FILE* pipe = popen(("node '" + file.string() + "'").c_str(), "r");
    char buffer[4096];
    size_t n;
    while (pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    if (pipe) pclose(pipe);
    return out;
}

class ReportScript : public ReportProject {
protected:
    // The report is built anew from the project on each call, so a test can alter the project
    // first or run several times with different setups. The script must parse before node gets it,
    // which tells a syntax error apart from a failure while running.
    headless::ScriptRun Run(const headless::ScriptSetup& setup)
    {
        AEGP_ItemID comp_item_id = 0;
        const std::string report = PluginReport(&comp_item_id);
        const std::string script = MakeProblemReportScript(comp_item_id, report);
        std::string error;
        // An ASSERT cannot be used here, since it returns without a value and this method must
        // return a run.
        EXPECT_TRUE(headless::CheckScriptSyntax(script, &error)) << error;
        return headless::RunScriptInNode(host.project(), script, setup);
    }

    // A run whose user ticks the frame and the names as asked and opens the report page.
    headless::ScriptSetup UserSetup(bool frame, bool names)
    {
        headless::ScriptSetup s;
        s.documents = docs.path.string();
        s.frame_png = std::string(ONDRAVELL_SOURCE_DIR) + "/examples/images/spark.png";
        headless::ScriptUser user;
        // Both boxes are set by their labels, so a run does not depend on the dialog's defaults.
        // The labels, the button's text and the dialog's title below must match the script's
        // wording exactly.
        user.set["A picture of this frame"] = frame;
        user.set["The names of the comp and its layers"] = names;
        user.click = "Open the Report Page";
        s.users["Report a Problem"] = user;
        return s;
    }

    // The quote, the spaces and the backslash in this name make each run check the escaping of
    // paths, both in the script's file access and in the page's FOLDER variable.
    TempFolder docs{"it's a \\ folder"};
};

TEST_F(ReportScript, CancelRemovesTheFrameAndWritesNoReport)
{
    headless::ScriptSetup setup = UserSetup(true, true);
    setup.users["Report a Problem"].click = "Cancel";
    const headless::ScriptRun run = Run(setup);
    ASSERT_TRUE(run.ran) << run.error;
    EXPECT_EQ(run.answer, "cancel");
    ASSERT_EQ(run.frames.size(), 1u);  // the frame was asked for before the dialog
    const ReportFiles f = FilesIn(docs.path);
    // A cancel leaves the report folder itself in place but nothing inside it, the frame's picture
    // included.
    EXPECT_TRUE(fs::is_directory(f.folder));
    EXPECT_TRUE(f.all.empty());
    EXPECT_TRUE(run.opened.empty());

    // Closing the window is a cancel too.
    setup.users.clear();
    EXPECT_EQ(Run(setup).answer, "cancel");
}

TEST_F(ReportScript, ShowsTheDialogTheUserExpects)
{
    headless::ScriptSetup setup = UserSetup(true, false);
    // With no boxes set by the user, the controls keep the state the dialog gave them, so the list
    // below shows the defaults: the picture on and the names off. The arguments given to UserSetup
    // no longer matter.
    setup.users["Report a Problem"].set.clear();
    setup.users["Report a Problem"].click = "Cancel";
    const headless::ScriptRun run = Run(setup);
    ASSERT_EQ(run.dialogs.size(), 1u);
    const headless::ScriptDialog& d = run.dialogs[0];
    EXPECT_EQ(d.title, "Report a Problem");
    EXPECT_EQ(d.texts, (std::vector<std::string>{
                           "This gathers what I need to see the problem: your versions, the settings of this Ondravell "
                           "and the layers it uses. It opens in your browser, where you tell me what happened and "
                           "press Send. Nothing is sent before that.",
                           "After Effects will ask whether to run the report page. Choose Yes: it only opens the page "
                           "in your browser."}));
    std::vector<std::string> controls;
    for (const headless::ScriptDialogControl& c : d.controls) {
        // Flattening each control to one line compares type, label, starting state and order
        // together. A ticked box reads "checkbox A picture of this frame (on)".
        controls.push_back(c.type + " " + c.text + (c.value ? " (on)" : ""));
    }
    EXPECT_EQ(controls, (std::vector<std::string>{"panel Include", "checkbox A picture of this frame (on)",
                                                  "checkbox The names of the comp and its layers",
                                                  "button Cancel", "button Open the Report Page"}));
}

TEST_F(ReportScript, WithThePictureAndNamesWritesValidFilesAndOpensThePage)
{
    const headless::ScriptRun run = Run(UserSetup(true, true));
    ASSERT_TRUE(run.ran) << run.error;
    ASSERT_TRUE(std::regex_match(run.answer, std::regex("opened [0-9]{14}-[0-9a-f]{4}"))) << run.answer;
    // The word "opened" and its space take seven characters, and the rest is the id: 14 digits, a
    // hyphen and four hex digits. The match above is an ASSERT because the file names below are
    // built from this id.
    const std::string id = run.answer.substr(7);
    const ReportFiles f = FilesIn(docs.path);
    ASSERT_FALSE(f.json_file.empty());
    ASSERT_FALSE(f.html.empty());
    EXPECT_FALSE(f.png.empty());
    EXPECT_EQ(run.opened, std::vector<std::string>{f.html.string()});
    EXPECT_EQ(f.json_file.filename().string(), "Ondravell report " + id + ".json");
    EXPECT_EQ(f.html.filename().string(), "Ondravell report " + id + ".html");
    EXPECT_EQ(f.png.filename().string(), "Ondravell report " + id + ".png");

    const std::string text = ReadText(f.json_file);
    const json r = json::parse(text);
    EXPECT_EQ(r["schema"], "qd-report/1");
    EXPECT_EQ(r["id"], id);
    EXPECT_EQ(r["options"], json::parse(R"({"frame": "embedded", "names": true})"));
    EXPECT_EQ(r["comp"]["name"], kCompName);
    EXPECT_EQ(r["comp"]["layers"], 6);
    EXPECT_EQ(r["comp"]["time"], 1.5);
    ASSERT_EQ(r["layers"].size(), 6u);
    std::vector<std::string> kinds, names;
    for (const json& l : r["layers"]) {
        kinds.push_back(l["kind"]);
        names.push_back(l["name"]);
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"camera", "light", "solid", "solid", "solid", "null"}));
    EXPECT_EQ(names[2], kHostileName);
    // The array counts from 0 but layer numbers count from 1: entry 4 is layer 5, and its parent 6
    // is the last entry, the null.
    EXPECT_EQ(r["layers"][4]["parent"], 6);
    EXPECT_EQ(r["layers"][4]["effects"], json::parse(R"([{"match_name": "TALO Ondravell", "on": true}])"));
    // Parsed values are compared, so spacing and key order do not count. With names allowed, the
    // plugin's part must reach the file unchanged.
    EXPECT_EQ(r["cpp"], json::parse(PluginReport()));
    EXPECT_EQ(text.find('\r'), std::string::npos);  // Unix line feeds

    // The page: the report embedded whole, with no "<" that could end its element.
    const std::string page = ReadText(f.html);
    const std::string embedded = EmbeddedReport(page);
    EXPECT_EQ(embedded.find('<'), std::string::npos);
    // Any "<" in the names has to be written as a JSON escape in the page, yet parsing must give
    // back the same report as the file on disk.
    EXPECT_EQ(json::parse(embedded), r);
    // Every placeholder filled; those in the names stay as they are, inside the report.
    std::string rest = page;
    rest.erase(rest.find(embedded), embedded.size());
    EXPECT_EQ(rest.find("@@"), std::string::npos);
    // A filling step that searched text it had already inserted would replace these as well and
    // damage the layer's name.
    EXPECT_NE(embedded.find("@@FOLDER@@ @@REPORT@@"), std::string::npos);
    EXPECT_NE(page.find("<title>Ondravell - Report a problem</title>"), std::string::npos);
    EXPECT_EQ(PageVariable(page, "FOLDER"), f.folder.string());
    EXPECT_EQ(PageVariable(page, "FILE"), f.json_file.filename().string());
    EXPECT_EQ(PageVariable(page, "MAIL"), kReportMail);
    EXPECT_EQ(PageVariable(page, "ENDPOINT"), kReportEndpoint);
    EXPECT_FALSE(PageVariable(page, "FRAME").empty());
}

TEST_F(ReportScript, WithoutNamesNoNameOrExpressionTravels)
{
    const headless::ScriptRun run = Run(UserSetup(true, false));
    ASSERT_TRUE(run.ran) << run.error;
    const ReportFiles f = FilesIn(docs.path);
    const std::string text = ReadText(f.json_file);
    const json r = json::parse(text);
    EXPECT_EQ(r["options"]["names"], false);
    EXPECT_FALSE(r["comp"].contains("name"));
    for (const json& l : r["layers"]) EXPECT_FALSE(l.contains("name"));
    int expressions = 0;
    for (const json& row : r["cpp"]["effect"]["rows"]) {
        EXPECT_FALSE(row.contains("x"));
        // The test adds 1 for each row that has the "xo" key, which stays in the report although
        // the expression's text under "x" is gone.
        expressions += row.contains("xo");
    }
    EXPECT_EQ(expressions, 1);  // that there is one still shows
    for (const json& l : r["cpp"]["layers"]) {
        for (const auto& stream : l["streams"]) EXPECT_FALSE(stream.contains("x"));
    }
    // The raw text of both files is searched, not just known keys, so a name or expression that
    // slips into some other field is caught too.
    for (const std::string& piece : {std::string("He said"), std::string("Plain Layer"), std::string("Key </b>"),
                                     std::string("@@REPORT@@"), std::string("'comp'"), std::string("wiggle")}) {
        EXPECT_EQ(text.find(piece), std::string::npos) << piece;
        EXPECT_EQ(ReadText(f.html).find(piece), std::string::npos) << piece;
    }
}

TEST_F(ReportScript, FrameNotes)
{
    struct Case {
        const char* what;
        bool frame;
        // An empty path stands for a picture the host never writes.
        std::string png;
        // The number of the script's sleeps before the picture appears; 0 means it is there at
        // once.
        int after_sleeps;
        const char* note;
        bool png_stays;
    };
    TempFolder big;
    const fs::path large = big.path / "large.png";
    {
        // The inner block closes the stream before the file is resized, so the buffered bytes are
        // already on disk.
        std::ofstream out(large, std::ios::binary);
        out << "\x89PNG";
    }
    // One byte past the limit, 8388609 bytes. Growing the file fills it with zeros, which saves
    // writing the data. The picture is then kept in the folder and only left out of the page.
    fs::resize_file(large, 8 * 1024 * 1024 + 1);
    const std::string spark = std::string(ONDRAVELL_SOURCE_DIR) + "/examples/images/spark.png";
    const Case cases[] = {
        {"picture written at once", true, spark, 0, "embedded", true},
        {"picture written while the script waits", true, spark, 20, "embedded", true},
        {"picture never written", true, "", 0, "not rendered", false},
        {"picture beyond 8 MiB", true, large.string(), 0, "too large to embed", true},
        {"picture left out", false, spark, 0, "left out", false},
    };
    for (const Case& c : cases) {
        // A folder for each case keeps the pictures and reports of earlier cases out of FilesIn.
        TempFolder folder;
        headless::ScriptSetup setup = UserSetup(c.frame, false);
        setup.documents = folder.path.string();
        setup.frame_png = c.png;
        setup.frame_after_sleeps = c.after_sleeps;
        const headless::ScriptRun run = Run(setup);
        ASSERT_TRUE(run.ran) << c.what << run.error;
        const ReportFiles f = FilesIn(folder.path);
        ASSERT_FALSE(f.json_file.empty()) << c.what << run.answer;
        const json r = json::parse(ReadText(f.json_file));
        EXPECT_EQ(r["options"]["frame"], c.note) << c.what;
        EXPECT_EQ(!f.png.empty(), c.png_stays) << c.what;
        const std::string frame = PageVariable(ReadText(f.html), "FRAME");
        EXPECT_EQ(!frame.empty(), std::string(c.note) == "embedded") << c.what;
        if (std::string(c.note) == "embedded") {
            // Standard Base64 of the file's bytes.
            TempFolder decode;
            const fs::path out = decode.path / "frame.png";
            // The output path is argument 2, because node puts its own path and the script's
            // before it. Both cases that embed a picture use the spark image, hence the fixed file
            // in the comparison.
            std::ofstream(decode.path / "d.js") << "require('fs').writeFileSync(process.argv[2], Buffer.from('"
                                                << frame << "', 'base64'));";
            ASSERT_EQ(std::system(("node '" + (decode.path / "d.js").string() + "' '" + out.string() + "'").c_str()),
                      0);
            EXPECT_EQ(ReadText(out), ReadText(spark)) << c.what;
        }
    }
}

TEST_F(ReportScript, FilesThatCannotBeWrittenGiveAnErrorAnswer)
{
    for (const char* ext : {".json", ".html"}) {
        TempFolder folder;
        headless::ScriptSetup setup = UserSetup(false, false);
        setup.documents = folder.path.string();
        setup.now = kSecond;
        // The id's last four digits come from the draw: 0.5 of 65536 is 32768, or 8000 in hex.
        // With the clock fixed too, the file name is known before the run and can be marked
        // unwritable.
        setup.random = {0.5};
        setup.unwritable.push_back(std::string("Ondravell report ") + kSecondId + "-8000" + ext);
        const headless::ScriptRun run = Run(setup);
        ASSERT_TRUE(run.ran) << run.error;
        const ReportFiles f = FilesIn(folder.path);
        EXPECT_TRUE(run.opened.empty());
        // Whichever of the two files fails, there is no page on disk and none is opened.
        EXPECT_TRUE(f.html.empty());
        EXPECT_EQ(run.answer, "error: could not write " + (f.folder / "Ondravell report ").string() + kSecondId +
                                  "-8000" + ext);
    }
}

// Reports made in the same second, even with the same random draw, each get
// their own files; none replaces another's.
TEST_F(ReportScript, ReportsOfOneSecondNeverOverwriteEachOther)
{
    headless::ScriptSetup setup = UserSetup(true, false);
    setup.now = kSecond;
    const std::string name = std::string("Ondravell report ") + kSecondId;

    setup.random = {0.5};
    const headless::ScriptRun first = Run(setup);
    EXPECT_EQ(first.answer, std::string("opened ") + kSecondId + "-8000");
    const ReportFiles one = FilesIn(docs.path);
    ASSERT_EQ(one.all.size(), 3u);
    const std::string first_json = ReadText(one.json_file);

    setup.random = {0.5, 0.5, 0.25};  // the first free draw is the third
    const headless::ScriptRun second = Run(setup);
    // The draw 0.5 gives 8000, taken by the first report, and so does its repeat. The third, 0.25,
    // gives 16384, or 4000 in hex, which is free.
    EXPECT_EQ(second.answer, std::string("opened ") + kSecondId + "-4000");
    std::vector<std::string> names;
    for (const fs::path& p : FilesIn(docs.path).all) names.push_back(p.filename().string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{name + "-4000.html", name + "-4000.json", name + "-4000.png",
                                               name + "-8000.html", name + "-8000.json", name + "-8000.png"}));
    EXPECT_EQ(json::parse(ReadText(one.folder / (name + "-4000.json")))["id"], std::string(kSecondId) + "-4000");

    // When every draw is taken, the report gives up and the others stay whole.
    setup.random = {0.5};
    const headless::ScriptRun third = Run(setup);
    EXPECT_EQ(third.answer, "error: no free report name in " + one.folder.string());
    // The name is settled before the frame is asked for, so a run that gives up leaves no stray
    // picture behind.
    EXPECT_TRUE(third.frames.empty());
    EXPECT_EQ(FilesIn(docs.path).all.size(), 6u);
    EXPECT_EQ(ReadText(one.json_file), first_json);

    // Two runs on the real clock and random draws: two reports.
    TempFolder other;
    setup.documents = other.path.string();
    setup.now.reset();
    setup.random.clear();
    EXPECT_EQ(Run(setup).answer.substr(0, 7), "opened ");
    EXPECT_EQ(Run(setup).answer.substr(0, 7), "opened ");
    EXPECT_EQ(FilesIn(other.path).all.size(), 6u);
}

TEST_F(ReportScript, NoCompositionGivesAnErrorAnswer)
{
    host.project().effect().layer = 0;  // the report stops before the composition
    const headless::ScriptRun run = Run(UserSetup(true, true));
    EXPECT_EQ(run.answer, "error: no comp");
    // The script stops before it shows its dialog, so the user is not asked to choose anything for
    // a report that cannot be made.
    EXPECT_TRUE(run.dialogs.empty());
}

}  // namespace
}  // namespace report_test
