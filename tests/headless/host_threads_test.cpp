// Threads the host cannot start, as under a limit on processes: a frame's
// iterations go on with fewer threads and say so once, and a thread the
// host needs for itself (to drop a frame's pre-render data, to render frames
// at once) fails the call with what it was for and the system's reason,
// leaving nothing behind and every thread it did start ended. Each case runs
// in a child process that becomes the unprivileged user `nobody` (root is
// exempt from the limit) allowed no process beyond itself, so no thread
// starts there.
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "headless/host.h"
#include "headless/scene_host.h"

namespace headless {
namespace {

// Runs `body` in a child process as the user `uid` (group `gid`), under a
// limit of one process; its exit status (-1 when it did not exit), what it
// wrote to standard error in `said`.
int RunWithoutThreads(uid_t uid, gid_t gid, const std::function<int()>& body, std::string* said)
{
    int out[2];
    if (pipe(out) != 0) return -1;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDERR_FILENO);
        close(out[0]);
        close(out[1]);
        const rlimit one{1, 1};
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0 || setrlimit(RLIMIT_NPROC, &one) != 0) {
            std::fprintf(stderr, "cannot become user %d under a process limit: %s\n", int(uid), std::strerror(errno));
            _exit(100);
        }
        const int status = body();
        std::fflush(nullptr);
        _exit(status);  // no destructors or exit handlers of the parent's objects
    }
    close(out[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0) said->append(buffer, size_t(n));
        else if (errno != EINTR) break;
    }
    close(out[0]);
    int raw = 0;
    if (waitpid(pid, &raw, 0) != pid) return -1;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// The error a call threw, or a note that it threw none.
template <class Call>
std::string Refusal(Call call)
{
    try {
        call();
    } catch (const std::system_error& e) {
        return e.what();
    }
    return "(no error)";
}

class HostThreads : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0) GTEST_SKIP() << "becoming another user (a limit on processes binds no root) needs root";
        const passwd* nobody = getpwnam("nobody");
        if (!nobody) GTEST_SKIP() << "no user 'nobody' to run under a limit on processes";
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
        std::string error;
        headless::SceneSummary summary;
        ASSERT_TRUE(host.Load(&error)) << error;
        ASSERT_TRUE(LoadScene(host, ONDRAVELL_SOURCE_DIR "/tests/render/scenes/rain.json", &summary, &error)) << error;
        // The frame with every thread the budget allows, then the pool ended:
        // the child starts its own, as the process would on its first frame.
        host.iterate().SetThreads(4);
        FrameRequest request;
        request.frame = 5;
        const FrameResult r = host.RenderSmart(request);
        ASSERT_EQ(r.err, PF_Err_NONE);
        ASSERT_TRUE(r.output);
        const PF_EffectWorld& w = r.output->def;
        reference.assign(static_cast<const char*>(static_cast<const void*>(w.data)), size_t(w.rowbytes) * w.height);
        host.iterate().SetThreads(4);
    }

    Host host;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string reference;  // frame 5's pixels, rendered on four threads
};

TEST_F(HostThreads, WhatCannotBeStartedIsNamed)
{
    const struct {
        const char* what;
        std::function<int()> body;  // 0 when the host did as it should; else says what it did
        std::string said;
    } cases[] = {
        {"a frame's iterations go on without helpers",
         [this] {
             FrameRequest request;
             request.frame = 5;
             request.delete_on_other_thread = false;
             const FrameResult r = host.RenderSmart(request);
             const PF_EffectWorld* w = r.output ? &r.output->def : nullptr;
             if (r.err != PF_Err_NONE || !w) return 1;
             const std::string pixels(static_cast<const char*>(static_cast<const void*>(w->data)),
                                      size_t(w->rowbytes) * w->height);
             return pixels == reference ? 0 : 2;
         },
         "cannot start a thread for the effect's iterations: Resource temporarily unavailable; 0 of 3 started"},
        {"the pre-render data dropped on another thread",
         [this] {
             FrameRequest request;
             request.frame = 5;
             std::fprintf(stderr, "%s\n", Refusal([&] { host.RenderSmart(request); }).c_str());
             // The data were dropped all the same.
             return host.ledger().Balanced() ? 0 : 1;
         },
         "cannot start a thread to drop a frame's pre-render data: Resource temporarily unavailable"},
        {"frames at once",
         [this] {
             std::vector<FrameRequest> requests(3);
             for (size_t k = 0; k < requests.size(); ++k) requests[k].frame = A_long(k);
             std::fprintf(stderr, "%s\n", Refusal([&] { host.RenderSmartFrames(requests, 3); }).c_str());
             return host.ledger().Balanced() ? 0 : 1;
         },
         "cannot start a thread to render frames at once: Resource temporarily unavailable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string said;
        EXPECT_EQ(RunWithoutThreads(uid, gid, c.body, &said), 0) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
    }
}

}  // namespace
}  // namespace headless
