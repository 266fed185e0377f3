/*
 * Fills a script template with the stored preferences and the version line, runs it as a host
 * dialog and acts on the one word that comes back. The preferences are read before the dialog
 * opens and serve twice: as its starting state and as the baseline that decides what gets written
 * afterwards. An empty or unknown answer matches no branch and changes nothing.
 */
#include "actions/options_dialog.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "actions/host_script.h"
#include "actions/problem_report.h"
#include "actions/web_pages.h"
#include "controls/preferences.h"
#include "host/registration.h"
#include "host/suite_holder.h"
#include "platform/pf_suites.h"

// clang-format off
const char kOptionsDialogScript[] =
    "(function () {\n"
    "  var w = new Window('dialog', '%s Options');\n"
    "  w.orientation = 'column';\n"
    "  w.alignChildren = ['fill', 'top'];\n"
    "  var p = w.add('panel', undefined, 'Interface');\n"
    "  p.alignChildren = ['left', 'top'];\n"
    "  var rc = p.add('radiobutton', undefined, 'Color');\n"
    "  var rn = p.add('radiobutton', undefined, 'Neutral');\n"
    "  rc.value = %s;\n"
    "  rn.value = !rc.value;\n"
    "  var cd = p.add('checkbox', undefined, 'Developer Mode');\n"
    "  cd.value = %s;\n"
    "  p.add('statictext', undefined, 'For every project on this computer.');\n"
    "  var hp = w.add('panel', undefined, 'Help');\n"
    "  hp.alignChildren = ['left', 'top'];\n"
    "  hp.add('statictext', undefined, '%s');\n"
    "  var up = hp.add('button', undefined, 'Check for Updates\\u2026');\n"
    "  up.onClick = function () { w.close(5); };\n"
    "  hp.add('statictext', undefined, 'Something not working? Tell me.');\n"
    "  var rp = hp.add('button', undefined, 'Report a Problem\\u2026');\n"
    "  rp.onClick = function () { w.close(3); };\n"
    "  var la = hp.add('button', undefined, 'License Agreement\\u2026');\n"
    "  la.onClick = function () { w.close(6); };\n"
    "  var b = w.add('group');\n"
    "  b.alignment = 'right';\n"
    "  b.add('button', undefined, 'Cancel', {name: 'cancel'});\n"
    "  b.add('button', undefined, 'OK', {name: 'ok'});\n"
    "  var r = w.show();\n"
    "  if (r === 3) return 'report';\n"
    "  if (r === 6) return 'eula';\n"
    "  if (r === 5) return 'update';\n"
    "  return (r === 1)\n"
    "    ? ((rn.value ? 'neutral' : 'color') + (cd.value ? '+dev' : '')) : 'cancel';\n"
    "})();\n";
// clang-format on

namespace {

// Must hold the template, its four inserted texts and a terminating zero; snprintf would cut a
// longer script short.
constexpr size_t kScriptBufferSize = 8192;

bool StartsWith(const std::string& text, const char* prefix)
{
    // With a start position of 0, rfind can match at the front alone and does not search the rest.
    return text.rfind(prefix, 0) == 0;
}

// Stores the preferences the dialog changed and redraws when any did.
void ApplyPreferences(SuiteHolder& suites, PF_OutData* out_data, bool neutral, bool developer, bool new_neutral,
                      bool new_developer)
{
    // Each value is compared with the one read before the dialog, so pressing OK without a change
    // writes and redraws nothing.
    if (new_neutral != neutral) WritePreference(suites, PrefUiMode, new_neutral ? 1 : 0);
    if (new_developer != developer) WritePreference(suites, PrefDeveloperMode, new_developer ? 1 : 0);
    if (new_neutral == neutral && new_developer == developer) return;
    if (out_data) out_data->out_flags |= PF_OutFlag_REFRESH_UI;
    AcquireSuite<PF_AdvAppSuite2>(suites, kPFAdvAppSuite, kPFAdvAppSuiteVersion2)->PF_RefreshAllWindows();
}

}  // namespace

PF_Err DoOptionsDialog(PF_InData* in_data, PF_OutData* out_data)
{
    if (!in_data) return PF_Err_BAD_CALLBACK_PARAM;
    SuiteHolder suites(in_data->pica_basicP);
    const bool neutral = IsNeutralUiMode(suites);
    const bool developer = IsDeveloperMode(suites);

    char version[96];
    std::snprintf(version, sizeof version, "%s %d.%d.%d, build %d.", kEffectName, int(kMajorVersion),
                  int(kMinorVersion), int(kBugVersion), int(kBuildVersion));
    std::string script(kScriptBufferSize, '\0');
    // The arguments follow the order of the template's %s marks; the Color button is on when the
    // mode is not neutral.
    const int length = std::snprintf(script.data(), script.size(), kOptionsDialogScript, kEffectName,
                                     neutral ? "false" : "true", developer ? "true" : "false", version);
    // snprintf returns the length the whole text needs: 3000 cuts the string to 3000, while 9000
    // would give 8191, what the buffer really holds without its zero. A negative result gives an
    // empty script.
    script.resize(length < 0 ? 0 : std::min(size_t(length), script.size() - 1));

    std::string answer;
    // The error code is dropped because a failed run leaves the answer empty.
    RunHostScript(suites, script, &answer);

    if (StartsWith(answer, "report")) {
        RunProblemReport(in_data, suites);
    } else if (StartsWith(answer, "update")) {
        OpenUrlInBrowser(UpdatePageAddress().c_str());
    } else if (StartsWith(answer, "eula")) {
        OpenUrlInBrowser(LicencePageAddress().c_str());
    } else if (StartsWith(answer, "neutral") || StartsWith(answer, "color")) {
        // neutral+dev gives neutral and developer both true, plain color gives both false; cancel
        // shares only its first letter with color and falls through.
        const bool new_developer = answer.find("+dev") != std::string::npos;
        ApplyPreferences(suites, out_data, neutral, developer, StartsWith(answer, "neutral"), new_developer);
    }
    return PF_Err_NONE;
}
