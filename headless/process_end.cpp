#include "headless/process_end.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace headless {

namespace {

// The signals that end a run and are caught to clean up first.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT};

// An entry of the list: free, being written, or complete (the handler acts
// only on complete ones).
enum EntryState : int { kFree = 0, kWriting = 1, kComplete = 2 };
struct Entry {
    std::atomic<int> state{kFree};
    EndingAction action = EndingAction::kFile;
    int process = 0;
    char path[4096] = {};
};
static_assert(std::atomic<int>::is_always_lock_free);

// Enough for a render's 1024 frames at once, each with its temporary, and
// a report's runtime and list of made files beside them.
constexpr int kEntries = 1100;
Entry g_entries[kEntries];

// Which signals the handler was installed for (others keep their disposition).
std::atomic<bool> g_caught[65];
// The process that listed the entries: a forked child never acts on them.
std::atomic<int> g_owner{0};
std::atomic<volatile std::sig_atomic_t*> g_gentle{nullptr};
std::atomic<bool> g_ending{false};

int Claim(EndingAction action, int process, const std::string& path)
{
    if (path.size() >= sizeof(Entry::path) || path.find('\0') != std::string::npos) return -1;
    for (int i = 0; i < kEntries; ++i) {
        int expected = kFree;
        if (!g_entries[i].state.compare_exchange_strong(expected, kWriting)) continue;
        Entry& e = g_entries[i];
        e.action = action;
        e.process = process;
        std::memcpy(e.path, path.c_str(), path.size() + 1);
        e.state.store(kComplete);
        return i;
    }
    return -1;
}

// --- what the handler does (async-signal-safe calls only) ----------------------

// Calls `act` with each path (ending in NUL) the open file `fd` holds.
template <typename Act>
void ForEachListed(int fd, Act act)
{
    static char path[4096];
    size_t length = 0;
    char buffer[1024];
    for (off_t at = 0;;) {
        const ssize_t n = pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += n;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] != '\0') {
                if (length + 1 < sizeof path) path[length++] = buffer[i];
                continue;
            }
            path[length] = '\0';
            if (length > 0) act(path);
            length = 0;
        }
    }
}

// Removes each file and then each folder, if empty, that the file `list`
// names (paths ending in NUL). Folders are listed before what they hold, so
// they are taken again until none goes. False when the list cannot be read.
bool RemoveListed(const char* list)
{
    const int fd = open(list, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    ForEachListed(fd, [](const char* path) { unlink(path); });
    for (bool removed = true; removed;) {
        removed = false;
        ForEachListed(fd, [&](const char* path) { removed = rmdir(path) == 0 || removed; });
    }
    close(fd);
    return true;
}

// Acts on every complete entry of one kind.
void ActOnEntries(EndingAction action)
{
    for (Entry& e : g_entries) {
        if (e.state.load() != kComplete || e.action != action) continue;
        switch (action) {
        case EndingAction::kKillGroup: {
            kill(-e.process, SIGKILL);
            int status = 0;
            while (waitpid(e.process, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        case EndingAction::kListedFiles: RemoveListed(e.path); break;
        case EndingAction::kFile: unlink(e.path); break;
        }
    }
}

extern "C" void OnEndingSignal(int signal)
{
    const int saved_errno = errno;
    if (getpid() != g_owner.load()) _exit(128 + signal);  // a child before its exec: it owns nothing
    if (signal == SIGINT || signal == SIGTERM) {
        if (volatile std::sig_atomic_t* gentle = g_gentle.exchange(nullptr)) {
            *gentle = signal;
            errno = saved_errno;
            return;
        }
    }
    // One thread ends the process; a signal that reaches another meanwhile waits for it.
    if (g_ending.exchange(true)) {
        for (;;) pause();
    }
    // First what could still write (the children), then what they wrote,
    // then this process's own temporaries.
    ActOnEntries(EndingAction::kKillGroup);
    ActOnEntries(EndingAction::kListedFiles);
    ActOnEntries(EndingAction::kFile);
    // Ended by the signal itself, as if it had not been caught; SIGQUIT
    // without the core file its default action writes (nothing left behind).
    if (signal == SIGQUIT) {
        const rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);
}

sigset_t CaughtSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int s : kEndingSignals) sigaddset(&set, s);
    return set;
}

}  // namespace

bool OpenStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lower descriptors are open by now, so this one is the lowest free.
        const int made = open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
        if (made != fd) {
            if (made >= 0) close(made);
            return false;
        }
    }
    return true;
}

void CatchEndingSignals()
{
    g_owner.store(getpid());
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    action.sa_mask = CaughtSet();
    action.sa_flags = SA_RESTART;
    for (const int s : kEndingSignals) {
        struct sigaction before {};
        if (sigaction(s, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
        if (sigaction(s, &action, nullptr) == 0) g_caught[s].store(true);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

int ActOnEnding(EndingAction action, const std::string& path)
{
    return Claim(action, 0, path);
}

int KillOnEnding(int process_group)
{
    return process_group > 0 ? Claim(EndingAction::kKillGroup, process_group, std::string()) : -1;
}

void ForgetOnEnding(int token)
{
    if (token >= 0 && token < kEntries) g_entries[token].state.store(kFree);
}

void StopIfEnding(const char* path)
{
    if (!g_ending.load()) return;
    unlink(path);
    for (;;) pause();
}

void StopGentlyOnFirstSignal(volatile std::sig_atomic_t* flag)
{
    g_gentle.store(flag);
}

bool RemoveListedFiles(const std::string& list)
{
    return RemoveListed(list.c_str());
}

static_assert(sizeof(sigset_t) <= sizeof(HeldSignals::saved));

HeldSignals::HeldSignals()
{
    const sigset_t caught = CaughtSet();
    pthread_sigmask(SIG_BLOCK, &caught, reinterpret_cast<sigset_t*>(saved));
}

HeldSignals::~HeldSignals()
{
    pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(saved), nullptr);
}

void ResetSignalsInChild()
{
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (const int s : kEndingSignals) {
        if (g_caught[s].load()) sigaction(s, &fallback, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace headless
