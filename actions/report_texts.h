// The texts of a problem report: the host script that gathers, writes and
// opens the report, and the page it writes.
#pragma once

// One self-calling function, beginning with a line feed, run by the host's
// scripting engine after the variables QD_COMP, QD_PRODUCT, QD_ENDPOINT,
// QD_MAIL, QD_CPP and QD_PAGE. It asks the user what to include, saves the
// composition's frame as a PNG, gathers what only the scripting side knows
// (application, project, composition, layers), writes the report as JSON
// and as the filled page in "<Documents>/<product> Reports", and opens the
// page. It answers "cancel", "opened <report id>", "error: no comp" or
// "error: could not write <path>".
//
// The page is filled by literal replacement ("@@REPORT@@" last), so no value
// can form a placeholder or markup: values for the page's script are escaped
// for a single-quoted literal with every "<", ">", "&", "@", control and
// non-ASCII character as a \u escape; the product name is HTML-escaped; in
// the embedded report every "<" is written as \u003c. Without the names
// ticked, the names of the composition and layers and every expression text
// of the effect's own report stay out.
extern const char kReportScript[];

// The report page (UTF-8 HTML) with its placeholders "@@REPORT@@",
// "@@FRAME@@", "@@FILE@@", "@@FOLDER@@", "@@PRODUCT@@", "@@ENDPOINT@@" and
// "@@MAIL@@". It shows the report, takes the user's words and files, and
// posts them to the endpoint only when the user presses Send; every value it
// shows goes in as text, never as markup.
extern const char kReportPage[];
