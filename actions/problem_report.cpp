/*
 * Builds the report text, quotes it and a few constants as script variables placed ahead of the
 * report script, and runs the whole in the host.
 */
#include "actions/problem_report.h"

#include "actions/host_script.h"
#include "actions/report_json.h"
#include "actions/report_texts.h"
#include "actions/web_pages.h"
#include "host/registration.h"

void AppendScriptLiteral(std::string& out, const std::string& text)
{
    out += '\'';
    for (char c : text) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\'':
        case '\\':
            out += '\\';
            out += c;
            break;
        default: out += c; break;
        }
    }
    out += '\'';
}

std::string MakeProblemReportScript(AEGP_ItemID comp_item_id, const std::string& plugin_report)
{
    std::string script = "var QD_COMP = " + std::to_string(comp_item_id) + ";\nvar QD_PRODUCT = ";
    AppendScriptLiteral(script, kEffectName);
    script += ";\nvar QD_ENDPOINT = ";
    AppendScriptLiteral(script, kReportEndpoint);
    script += ";\nvar QD_MAIL = ";
    AppendScriptLiteral(script, kReportMail);
    script += ";\nvar QD_CPP = ";
    AppendScriptLiteral(script, plugin_report);
    script += ";\nvar QD_PAGE = ";
    AppendScriptLiteral(script, kReportPage);
    script += ";\n";
    script += kReportScript;
    return script;
}

void RunProblemReport(PF_InData* in_data, SuiteHolder& suites)
{
    std::string report;
    AEGP_ItemID comp_item_id = 0;
    // Must come before the script is made, as it also fills in comp_item_id, which stays 0 when
    // the effect's place cannot be found.
    BuildPluginReportJson(report, in_data, suites, &comp_item_id);
    RunHostScript(suites, MakeProblemReportScript(comp_item_id, report), nullptr);
}
