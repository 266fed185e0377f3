// The headless host's scripting engine: a script the effect hands to
// AEGP_ExecuteScript runs in node (headless/script_host.js, built into the
// program) against a small
// model of the host's scripting objects (application, project, compositions
// and layers built from the Project, files and folders on disk, dialogs),
// with a model user who answers each dialog as told.
//
// Needs `node` on the PATH. Scripts run with a user's Documents folder that
// the caller names, so report files land where a test or the tool wants them.
// node runs in a process group of its own that ends with its run: at the
// time limit, when the tool is ended by a signal it catches, and when the
// thread that started it dies (the child's parent-death signal).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "headless/project.h"
#include "headless/utility_suite.h"

namespace headless {

// What the model user does in one dialog: sets controls by their label
// (check boxes, radio buttons), then clicks a button by its label. No click
// closes the dialog (show() answers 2).
struct ScriptUser {
    std::map<std::string, bool> set;
    std::string click;
};

struct ScriptSetup {
    std::string documents;            // the user's Documents folder
    std::string frame_png;            // what the composition's frame export writes (empty: nothing)
    int frame_after_sleeps = 0;       // the frame file appears after this many sleeps of the script
    std::vector<std::string> unwritable;       // file names that cannot be opened for writing
    std::string written_list;         // a file the script appends each file it makes to, NUL after each (empty: none)
    std::optional<double> now;        // the script's clock in ms since 1970 (none: the real clock)
    std::vector<double> random;       // what Math.random() gives in turn, the last repeating (none: random)
    std::map<std::string, ScriptUser> users;   // by dialog title
    std::string os = "Linux";         // the engine's OS string
    std::string os_version;           // the system's OS version
    std::string app_version = "headless";
    double time_limit_seconds = 120;  // node is ended when the script runs longer
};

struct ScriptDialogControl {
    std::string type, text;
    bool value = false;
};
struct ScriptDialog {
    std::string title;
    std::vector<std::string> texts;  // static texts, in order
    std::vector<ScriptDialogControl> controls;
};

// A file the script's File.close() or the frame export could not write: the
// target is as it was, and the script was told (false, or no frame).
struct ScriptWriteFailure {
    std::string path;
    int error_number = 0;  // the system's reason (an errno value; 0 when unknown)
};

// One run of a script.
struct ScriptRun {
    bool ran = false;             // node ran and gave its account
    std::string answer;           // the script's value as text
    std::string error;            // the message of an error the script threw, or why node could not run
    std::vector<ScriptDialog> dialogs;
    std::vector<std::string> opened;  // files the script asked the system to open
    std::vector<std::string> frames;  // files the composition's frame export was asked for
    std::vector<ScriptWriteFailure> write_failures;
};

// The project as the script model reads it (JSON text).
std::string ScriptProjectJson(const Project& project);

// Runs `script` against the project in node. A script still running after
// the setup's time limit is ended (node killed) and the run's error says so.
ScriptRun RunScriptInNode(const Project& project, const std::string& script, const ScriptSetup& setup);

// Whether `script` parses as JavaScript (node --check); the message otherwise.
bool CheckScriptSyntax(const std::string& script, std::string* error);

// The engine for Host::utility().script_engine: each script runs in node
// against `project`; every run is handed to `on_run` when it is given. A
// script that throws answers with an empty result and its message as the error.
std::function<ScriptAnswer(const std::string&)> NodeScriptEngine(const Project* project, ScriptSetup setup,
                                                                 std::function<void(const ScriptRun&)> on_run);

}  // namespace headless
