// Runs the built `ondravell` tool (and the module probe) as a user would, for the command tests.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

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

// A program's command line that `timeout` ends after `seconds` (SIGTERM, and
// SIGKILL five seconds on), for RunProgram: a run that would wait or read
// without end exits with 124 (137 when it had to be killed) and fails its
// test instead of hanging it.
inline std::string Within(int seconds, const std::string& program)
{
    return "timeout -k 5 " + std::to_string(seconds) + " " + program;
}

// Starts the built tool with the arguments (one word each), its standard
// output and error going to the file `log`, and returns at once with its
// process id (-1 when it could not start).
inline pid_t StartTool(const std::vector<std::string>& args, const std::string& log)
{
    std::vector<char*> argv{const_cast<char*>(ONDRAVELL_TOOL_PATH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    if (posix_spawn(&pid, ONDRAVELL_TOOL_PATH, &files, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&files);
    return pid;
}

// Waits for a started tool; its exit status, or -1 when a signal ended it.
inline int WaitTool(pid_t pid)
{
    int raw = 0;
    if (waitpid(pid, &raw, 0) != pid) return -1;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}
