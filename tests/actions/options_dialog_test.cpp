// The options dialog through the built module: its script, the answers it
// can give and what each changes, and the web pages it opens.
#include <gtest/gtest.h>

#include <optional>

#include "actions/options_dialog.h"
#include "actions/web_pages.h"
#include "headless/host.h"
#include "headless/script_host.h"

namespace {

// Drives the options dialog end to end through the loaded module. A test stores preferences in the
// machine-specific blob, installs a script engine that returns a chosen answer, and sends the
// dialog command. It then reads back what the command left behind: stored values, the refresh
// flag, the refresh call count, the scripts run and the pages opened. The host is a fixture
// member, so preferences, counters and injected failures start fresh in each test but carry over
// between dialogs inside one test. Setup must load the module and run global setup before a
// command can be sent.
class OptionsDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(host.Load(&error)) << error;
        ASSERT_EQ(host.GlobalSetup(), PF_Err_NONE);
        blob = host.prefs().Blob(AEGP_PersistentType_MACHINE_SPECIFIC);
    }

    // Runs DO_DIALOG with the script answering `answer`.
    PF_Err Dialog(const headless::ScriptAnswer& answer)
    {
        // The engine stays installed after this function returns, so the lambda holds its own copy
        // of the answer. Clearing the out data first means a refresh flag seen afterwards was set
        // by this command.
        host.utility().script_engine = [answer](const std::string&) { return answer; };
        host.ClearOutData();
        return host.Send(PF_Cmd_DO_DIALOG);
    }
    PF_Err Dialog(const std::string& answer)
    {
        headless::ScriptAnswer a;
        a.result = answer;
        return Dialog(a);
    }

    void SetPref(const char* key, long long value) { host.prefs().Set(blob, "TALO", key, value); }
    std::optional<long long> Pref(const char* key)
    {
        // A key that is not stored gives nullopt, which keeps it distinct from a stored 0. A value
        // stored as another type would make std::get throw.
        headless::PersistentStore::Value v;
        if (!host.prefs().Get(blob, "TALO", key, &v)) return std::nullopt;
        return std::get<long long>(v);
    }
    // The count is cumulative for the host, so a test that runs several dialogs has to compare it
    // before and after.
    int Refreshes() { return host.failures().Calls("PF_RefreshAllWindows"); }
    bool RefreshFlag() { return (host.out_data().out_flags & PF_OutFlag_REFRESH_UI) != 0; }

    headless::Host host;
    AEGP_PersistentBlobH blob = nullptr;
};

TEST_F(OptionsDialog, ScriptShowsThePreferencesAndTheVersion)
{
    struct Case {
        long long ui_mode, developer;
        const char* color_state;
        const char* developer_state;
    };
    // Developer -1 shows that a nonzero value ticks the box, and UI mode 2 that only 1 among these
    // values leaves the colour choice unticked.
    for (const Case& c : {Case{0, 0, "true", "false"}, Case{1, 1, "false", "true"}, Case{2, -1, "true", "true"}}) {
        SetPref("UI Mode", c.ui_mode);
        SetPref("Developer Mode", c.developer);
        host.utility().scripts.clear();
        ASSERT_EQ(Dialog("cancel"), PF_Err_NONE);
        ASSERT_EQ(host.utility().scripts.size(), 1u);
        const std::string& script = host.utility().scripts[0];
        EXPECT_NE(script.find("new Window('dialog', 'Ondravell Options');"), std::string::npos);
        EXPECT_NE(script.find(std::string("  rc.value = ") + c.color_state + ";\n"), std::string::npos);
        EXPECT_NE(script.find(std::string("  cd.value = ") + c.developer_state + ";\n"), std::string::npos);
        EXPECT_NE(script.find("hp.add('statictext', undefined, 'Ondravell 0.7.1, build 1.');"), std::string::npos);
        EXPECT_NE(script.find("'Report a Problem\\u2026'"), std::string::npos);
        // Pins the script's line count, so adding or removing a line in the dialog script means
        // changing this number too.
        EXPECT_EQ(std::count(script.begin(), script.end(), '\n'), 34);
        std::string error;
        EXPECT_TRUE(headless::CheckScriptSyntax(script, &error)) << error;
    }
}

TEST_F(OptionsDialog, ScriptAnswersWhatTheUserChose)
{
    // Cancelling is just a way to have the script generated and recorded; it is then run for real
    // below, with simulated users.
    ASSERT_EQ(Dialog("cancel"), PF_Err_NONE);
    const std::string script = host.utility().scripts.back();
    struct Case {
        std::map<std::string, bool> set;
        std::string click;
        const char* answer;
    };
    const Case cases[] = {
        {{}, "OK", "color"},
        {{{"Neutral", true}}, "OK", "neutral"},
        {{{"Developer Mode", true}}, "OK", "color+dev"},
        {{{"Neutral", true}, {"Developer Mode", true}}, "OK", "neutral+dev"},
        {{{"Neutral", true}}, "Cancel", "cancel"},
        {{}, "", "cancel"},  // the window closed
        {{{"Neutral", true}}, "Check for Updates\xe2\x80\xa6", "update"},
        {{}, "Report a Problem\xe2\x80\xa6", "report"},
        {{}, "License Agreement\xe2\x80\xa6", "eula"},
    };
    for (const Case& c : cases) {
        headless::ScriptSetup setup;
        // The simulated user is looked up by window title: it sets the listed controls, then
        // clicks the named button.
        setup.users["Ondravell Options"] = {c.set, c.click};
        const headless::ScriptRun run = headless::RunScriptInNode(host.project(), script, setup);
        ASSERT_TRUE(run.ran) << run.error;
        EXPECT_EQ(run.answer, c.answer) << c.click;
    }
}

TEST_F(OptionsDialog, AnswersChangeThePreferencesThatDiffer)
{
    struct Case {
        long long ui_mode, developer;  // before; -9: not stored
        const char* answer;
        long long new_ui_mode, new_developer;  // after; -9: not stored
        bool redraw;
    };
    // A preference is written only when the answer differs from its effective value: "color" over
    // nothing stored leaves both keys absent, while over 1, 1 it writes 0, 0, since an answer
    // without "+dev" turns developer mode off.
    const Case cases[] = {
        {-9, -9, "color", -9, -9, false},  // OK without a change
        {-9, -9, "neutral", 1, -9, true},
        {-9, -9, "color+dev", -9, 1, true},
        {-9, -9, "neutral+dev", 1, 1, true},
        {1, 1, "neutral+dev", 1, 1, false},
        {1, 1, "color", 0, 0, true},
        {1, 0, "color extra +dev words", 0, 1, true},
        {2, -9, "neutral", 1, -9, true},  // 2 read as the colour scheme
        {-9, -9, "cancel", -9, -9, false},
        {-9, -9, "", -9, -9, false},
        {-9, -9, "Neutral", -9, -9, false},  // answers are matched as written
        {-9, -9, "update", -9, -9, false},
    };
    for (const Case& c : cases) {
        // Both keys are erased first, so a -9 row starts with nothing stored instead of the
        // previous row's result.
        host.prefs().Erase(blob, "TALO", "UI Mode");
        host.prefs().Erase(blob, "TALO", "Developer Mode");
        if (c.ui_mode != -9) SetPref("UI Mode", c.ui_mode);
        if (c.developer != -9) SetPref("Developer Mode", c.developer);
        const int before = Refreshes();
        ASSERT_EQ(Dialog(c.answer), PF_Err_NONE) << c.answer;
        EXPECT_EQ(Pref("UI Mode").value_or(-9), c.new_ui_mode) << c.answer;
        EXPECT_EQ(Pref("Developer Mode").value_or(-9), c.new_developer) << c.answer;
        EXPECT_EQ(RefreshFlag(), c.redraw) << c.answer;
        // One refresh is expected even when both preferences change, as with "neutral+dev" over
        // nothing stored.
        EXPECT_EQ(Refreshes() - before, c.redraw ? 1 : 0) << c.answer;
    }
}

TEST_F(OptionsDialog, AFailedScriptChangesNothing)
{
    headless::ScriptAnswer failed;
    failed.err = PF_Err_INTERNAL_STRUCT_DAMAGED;
    // The result is a valid answer that would change both preferences, so the test shows that the
    // error outranks it.
    failed.result = "neutral+dev";
    failed.error = "SyntaxError";
    EXPECT_EQ(Dialog(failed), PF_Err_NONE);
    EXPECT_FALSE(Pref("UI Mode"));
    EXPECT_FALSE(RefreshFlag());

    // Nor does a script whose run the host refuses, or one with no result.
    host.failures().Fail("AEGP_ExecuteScript", PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(Dialog("neutral"), PF_Err_NONE);
    // Lifted so that the next dialog reaches the engine and tests the absent result, not the
    // refusal again.
    host.failures().Clear("AEGP_ExecuteScript");
    headless::ScriptAnswer none;
    none.has_result = false;
    EXPECT_EQ(Dialog(none), PF_Err_NONE);
    EXPECT_FALSE(Pref("UI Mode"));
    EXPECT_EQ(Refreshes(), 0);
    EXPECT_TRUE(host.ledger().Balanced()) << host.ledger().Report();
}

TEST_F(OptionsDialog, APreferenceThatCannotBeWrittenIsSkippedButTheRedrawHappens)
{
    // The two reads find the blob; the write does not.
    host.failures().Fail("AEGP_GetApplicationBlob", PF_Err_BAD_CALLBACK_PARAM, 2);
    EXPECT_EQ(Dialog("neutral"), PF_Err_NONE);
    // Reads through the handle taken in setup, so the injected blob failure does not affect the
    // check.
    EXPECT_FALSE(Pref("UI Mode"));
    EXPECT_TRUE(RefreshFlag());
    EXPECT_EQ(Refreshes(), 1);
}

TEST_F(OptionsDialog, OpensTheUpdateAndLicencePages)
{
    // The query joins version 0.7.1 and build 1 with a hyphen, the same numbers the dialog shows.
    EXPECT_EQ(UpdatePageAddress(), std::string(kSiteAddress) + "/ondravell/update?have=0.7.1-1&os=win");
    EXPECT_EQ(LicencePageAddress(), std::string(kSiteAddress) + "/eula/");

    ASSERT_EQ(Dialog("update"), PF_Err_NONE);
    ASSERT_EQ(Dialog("eula"), PF_Err_NONE);
    EXPECT_EQ(host.opened().List(), (std::vector<std::string>{UpdatePageAddress(), LicencePageAddress()}));
    EXPECT_FALSE(Pref("UI Mode"));
    EXPECT_EQ(Refreshes(), 0);
}

TEST_F(OptionsDialog, ReportRunsTheProblemReportAfterTheDialog)
{
    ASSERT_EQ(Dialog("report"), PF_Err_NONE);
    const std::vector<std::string>& scripts = host.utility().scripts;
    // The first script is the dialog and the second the problem report; the engine answers
    // "report" to both.
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[1].substr(0, 14), "var QD_COMP = ");
    EXPECT_TRUE(host.opened().List().empty());  // the report script opens its page itself
    EXPECT_TRUE(host.ledger().Balanced()) << host.ledger().Report();
}

TEST_F(OptionsDialog, AMissingSuiteIsTheCommandsError)
{
    // One suite is refused at a time and then allowed again, so each failure is due to that suite
    // alone.
    for (const char* suite : {kAEGPUtilitySuite, kAEGPPersistentDataSuite, kAEGPMemorySuite}) {
        host.suites().Refuse(suite);
        EXPECT_EQ(Dialog("cancel"), PF_Err_BAD_CALLBACK_PARAM) << suite;
        host.suites().AllowAll();
    }
    host.suites().Refuse(kPFAdvAppSuite);
    // "neutral" differs from the unset preference, so the command gets as far as the redraw, which
    // needs this suite.
    EXPECT_EQ(Dialog("neutral"), PF_Err_BAD_CALLBACK_PARAM);
    // Suites acquired before the refused one must still be released on the error path.
    EXPECT_TRUE(host.suites().Balanced());
}

}  // namespace
