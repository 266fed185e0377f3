// Runs the built `ondravell` tool (and the module probe) as a user would, for the command tests.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

struct ToolRun {
    int status;       // the exit status, or -1 when the tool did not exit normally
    std::string out;  // standard output, and standard error unless left out
};

// Runs a built program with the arguments (a shell command line's words).
inline ToolRun RunProgram(const std::string& program, const std::string& args, bool with_stderr = true)
{
    const std::string command = program + " " + args + (with_stderr ? " 2>&1" : " 2>/dev/null");
    ToolRun run{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    const int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

inline ToolRun RunTool(const std::string& args, bool with_stderr = true)
{
    return RunProgram(ONDRAVELL_TOOL_PATH, args, with_stderr);
}
