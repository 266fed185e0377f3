// The problem report: the effect's own report wrapped with a few constants
// into one host script, which asks the user what to include, writes the
// report files and opens the report page (actions/report_texts.h).
#pragma once

#include <string>

#include "host/suite_holder.h"
#include "platform/aegp_types.h"

// Appends `text` as a single-quoted script literal: a line feed as \n, a
// carriage return as \r, a single quote or backslash after a backslash,
// every other byte as itself.
void AppendScriptLiteral(std::string& out, const std::string& text);

// The report script: the variables QD_COMP (the composition item id),
// QD_PRODUCT, QD_ENDPOINT, QD_MAIL, QD_CPP (`plugin_report`) and QD_PAGE,
// one a line, followed by the report script.
std::string MakeProblemReportScript(AEGP_ItemID comp_item_id, const std::string& plugin_report);

// Builds the effect's report, assembles the script and runs it. The script's
// answer is not used and nothing is reported.
void RunProblemReport(PF_InData* in_data, SuiteHolder& suites);
