// What happens at the ends of a run of the tool, however it ends: a run is
// never started with a closed standard descriptor, and what it leaves while
// it works (temporary files, a child process group, the files a report's
// script made) is listed here so that a signal that ends the run removes or
// ends it first.
//
// The list lives in memory of fixed size, so the signal handler reads it
// without allocating or locking: each entry is claimed and released with an
// atomic state, and the handler acts only on entries that are complete.
// Entries are made whether or not the handlers are installed (the tests and
// the Windows host install none); without them the entries cost nothing.
#pragma once

#include <csignal>
#include <string>

namespace headless {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, before
// anything else is opened, so that no file of the run becomes standard
// input, output or error. Standard input is opened for writing and the
// outputs for reading, so that a read or write of a standard descriptor the
// caller closed still fails. False when /dev/null cannot be opened.
bool OpenStandardDescriptors();

// Catches SIGINT, SIGTERM, SIGHUP, SIGPIPE and SIGQUIT, each unless it was
// ignored when the process started (nohup's SIGHUP, a background job's
// SIGINT stay ignored). A caught signal ends the listed child process groups,
// removes the listed files, and then ends the process by that
// same signal (its exit status 128 + N to a shell), silently. SIGXFSZ is
// ignored, so that a write past the file-size limit fails with "File too
// large" as any other failed write does.
void CatchEndingSignals();

// What an entry asks the handler to do.
enum class EndingAction {
    kKillGroup,    // kill the process group of this id and reap its leader
    kListedFiles,  // remove every file, then every empty folder, the list file names (paths ending in NUL)
    kFile,         // remove the file
};

// Lists `path` (or, for kKillGroup, the process id) for the handler; a token
// for ForgetOnEnding, or -1 when the list is full or the path too long (the
// thing is then left on a signal, as it would be without the handler).
int ActOnEnding(EndingAction action, const std::string& path);
int KillOnEnding(int process_group);
// Takes an entry off the list (the caller removed or finished the thing).
void ForgetOnEnding(int token);
// Called right after a listed file is made: when a signal is ending the
// process meanwhile (its handler may have passed the name before the file
// was there), removes the file and waits for the end.
void StopIfEnding(const char* path);

// An entry taken off the list when this goes.
struct EndingEntry {
    EndingEntry() = default;
    ~EndingEntry() { ForgetOnEnding(token); }
    EndingEntry(const EndingEntry&) = delete;
    EndingEntry& operator=(const EndingEntry&) = delete;
    void Forget()
    {
        ForgetOnEnding(token);
        token = -1;
    }
    int token = -1;
};

// While `flag` is set, the first SIGINT or SIGTERM only stores its number
// in *flag and returns (a run that stops between frames); the next one ends
// the process as any other. Null: none.
void StopGentlyOnFirstSignal(volatile std::sig_atomic_t* flag);

// Removes every file a list file names, as the handler does (for a report
// that failed); false when the list could not be read.
bool RemoveListedFiles(const std::string& list);

// Holds the caught signals back for as long as this lives (around a fork,
// so that the child never runs the handler), and lets them through after.
struct HeldSignals {
    HeldSignals();
    ~HeldSignals();
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;
    unsigned char saved[128];  // the signal mask before (a sigset_t)
};

// In a child process between fork and exec: the caught signals back to
// their default action and none held, so the program run starts as its
// parent's caller would start it. Async-signal-safe.
void ResetSignalsInChild();

}  // namespace headless
