// The problem report end to end: the options dialog's "Report a Problem"
// through the built module, the report script in the scripting engine, and
// the page it writes in headless Chromium, which a person fills in and sends
// to a report service on 127.0.0.1.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "actions/web_pages.h"
#include "report_fixture.h"

namespace report_test {
namespace {

class ReportPage : public ReportProject {
protected:
    ReportPage() { load_module = true; }
};

// What the page driver (tests/actions/page_driver.js) saw, or a failure.
json DrivePage(const fs::path& page, const std::vector<std::string>& files)
{
    TempFolder temp;
    const fs::path config = temp.path / "config.json";
    std::ofstream(config) << json{{"page", page.string()}, {"endpoint", kReportEndpoint}, {"files", files},
                                  {"browser", "chromium"}}
                                 .dump();
    const std::string command = "timeout 150 node '" + std::string(ONDRAVELL_SOURCE_DIR) +
                                "/tests/actions/page_driver.js' '" + config.string() + "'";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[65536];
    size_t n;
    while (pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int status = pipe ? pclose(pipe) : -1;
    const json result = json::parse(out, nullptr, false);
    EXPECT_EQ(status, 0) << out;
    return result.is_discarded() ? json::object() : result;
}

std::string UrlEncoded(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || std::strchr("-_.!~*'()", c)) {
            out += char(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

TEST_F(ReportPage, SendsItsFormFromARealBrowserOnlyWhenAsked)
{
    TempFolder docs{"it's a \\ folder"};
    const std::string spark = std::string(ONDRAVELL_SOURCE_DIR) + "/examples/images/spark.png";
    headless::ScriptSetup setup;
    setup.documents = docs.path.string();
    setup.frame_png = spark;
    setup.os = "Windows/64 10.0";
    setup.os_version = "10.0.22631";
    setup.app_version = "24.6x51";
    setup.users["Ondravell Options"].click = "Report a Problem\xe2\x80\xa6";
    setup.users["Report a Problem"] = {{{"The names of the comp and its layers", true}}, "Open the Report Page"};
    std::vector<headless::ScriptRun> runs;
    host.utility().script_engine =
        headless::NodeScriptEngine(&host.project(), setup, [&](const headless::ScriptRun& r) { runs.push_back(r); });
    ASSERT_EQ(host.Send(PF_Cmd_DO_DIALOG), PF_Err_NONE);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].answer, "report");
    ASSERT_EQ(runs[1].opened.size(), 1u) << runs[1].answer << runs[1].error;
    const fs::path page = runs[1].opened[0];
    const fs::path report_file = fs::path(page).replace_extension(".json");
    const json report = json::parse(ReadText(report_file));
    const std::string id = report["id"];

    TempFolder attachments;
    const fs::path small = attachments.path / "notes.txt", big = attachments.path / "recording.mov";
    std::ofstream(small) << std::string(1000, 'n');
    std::ofstream(big).close();
    fs::resize_file(big, 30 * 1024 * 1024);

    const json r = DrivePage(page, {small.string(), big.string()});
    ASSERT_TRUE(r.contains("steps")) << r.dump();
    EXPECT_FALSE(r.contains("fault")) << r["fault"];
    EXPECT_EQ(r["refused"], json::array());  // nothing but the endpoint was asked for

    // As opened: the summary, the frame, nothing sent.
    const json& opened = r["steps"]["opened"];
    EXPECT_EQ(opened["requests"], 0);
    EXPECT_EQ(opened["title"], "Ondravell - Report a problem");
    EXPECT_EQ(opened["scripts"], 2);  // the report element and the page's own script: no name made markup
    EXPECT_TRUE(opened["frameShown"]);
    EXPECT_TRUE(opened["frameLoaded"]);
    EXPECT_EQ(opened["summary"], json::parse(R"J([["Ondravell", "0.7.1"], ["After Effects", "24.6x51, en_US"],
        ["System", "Windows 11 (build 22631)"], ["Comp", "1920 x 1080, 24 fps, 6 layers, at 1.5 s"],
        ["Settings", "778 controls, 1 animated, 1 with an expression"], ["Report", ")J" + id + "\"]]"));

    // Send without saying what went wrong: a prompt, nothing sent.
    const json& empty = r["steps"]["empty"];
    EXPECT_EQ(empty["status"], "Tell me what went wrong first - one sentence is enough.");
    EXPECT_EQ(empty["focused"], "qd-what");
    EXPECT_EQ(empty["requests"], 0);

    EXPECT_EQ(r["steps"]["files"]["chosen"],
              "notes.txt, recording.mov - too large to send: recording.mov. Leave it out and give me a link to it "
              "instead.");

    // Send: the service receives the form.
    const json& sent = r["steps"]["sent"];
    EXPECT_EQ(sent["status"], "Sent. Thank you - I will look at it. (Report " + id + ")");
    EXPECT_EQ(sent["sendLabel"], "Sent");
    EXPECT_TRUE(sent["sendDisabled"]);
    ASSERT_GE(r["received"].size(), 1u);
    const json& post = r["received"][0];
    EXPECT_EQ(post["method"], "POST");
    EXPECT_EQ(post["path"], "/report");
    std::vector<std::string> names;
    for (const json& f : post["fields"]) names.push_back(f["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"report", "what", "steps", "email", "frame", "attachment",
                                               "attachment"}));
    const json& fields = post["fields"];
    EXPECT_EQ(json::parse(fields[0]["text"].get<std::string>()), report);
    EXPECT_EQ(fields[1]["text"], "Sparks vanish at frame 12 <b>bold</b>");
    EXPECT_EQ(fields[2]["text"], "Open the project\r\nscrub to 12");  // form data ends lines so
    EXPECT_EQ(fields[3]["text"], "me@example.org");
    EXPECT_EQ(fields[4]["filename"], id + ".png");
    EXPECT_EQ(fields[4]["type"], "image/png");
    EXPECT_TRUE(fields[4]["png"]);
    EXPECT_EQ(fields[4]["size"], fs::file_size(spark));
    EXPECT_EQ(fields[5]["filename"], "notes.txt");
    EXPECT_EQ(fields[5]["size"], 1000);
    EXPECT_EQ(fields[6]["filename"], "recording.mov");  // still sent; the service drops it
    EXPECT_EQ(fields[6]["size"], 30 * 1024 * 1024);

    // The service refuses: the failure text, the folder shown as it is, the mail route.
    const json& refused = r["steps"]["refused"];
    const std::string folder = page.parent_path().string();
    EXPECT_EQ(refused["status"], "I could not send it from this page (the server answered 500). Please email it to me "
                                 "instead: attach \"" + report_file.filename().string() + "\" from " + folder +
                                     ", and the picture beside it, if you can. Write to " + kReportMail);
    EXPECT_EQ(refused["mailHref"], std::string("mailto:") + kReportMail + "?subject=" +
                                       UrlEncoded("Ondravell report " + id) + "&body=" +
                                       UrlEncoded("It failed\n\nStep one"));
    EXPECT_FALSE(refused["sendDisabled"]);
    EXPECT_EQ(refused["what"], "It failed");  // the user's words stay

    // No network: the failure text without a reason.
    const json& offline = r["steps"]["offline"];
    EXPECT_EQ(offline["status"].get<std::string>().rfind("I could not send it from this page. Please email", 0), 0u);
    EXPECT_EQ(r["received"].size(), 2u);
}

}  // namespace
}  // namespace report_test
