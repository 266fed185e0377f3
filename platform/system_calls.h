// Calls on the operating system that the effect makes outside the host:
// UTF-8 text to UTF-16, opening an address (a web page or a file) with the
// user's default program, and a yes/no question to the user.
//
// The Windows build makes the system's own calls (MultiByteToWideChar with
// the UTF-8 code page, ShellExecuteW with the verb "open", MessageBoxW).
// Elsewhere the effect runs only inside the headless host, which has no
// browser and no screen: the text is converted here; an opened address is
// appended, as its UTF-16 units (native byte order) with the terminating
// zero, to the file that the environment variable ONDRAVELL_HEADLESS_OPENED
// names (nothing happens without it), where the host reads it back; a
// question is appended the same way to the file ONDRAVELL_HEADLESS_QUESTIONS
// names, and answered Yes only when ONDRAVELL_HEADLESS_ANSWER is "yes".
#pragma once

#include "platform/ae_base.h"

// Converts the zero-terminated UTF-8 text into `out` (at most `capacity`
// units, terminator included), as MultiByteToWideChar does: a sequence that
// is not UTF-8 becomes U+FFFD. Returns the units written with the terminator,
// or 0 when the text does not fit or an argument is missing.
A_long SystemUtf8ToUtf16(const char* utf8, A_u_short* out, A_long capacity);

// Asks the system to open the zero-terminated UTF-16 address with the user's
// default program, shown normally, with no owner window, parameters or
// directory. Nothing is reported either way.
void SystemOpenAddress(const A_u_short* address);

// Asks the user the zero-terminated UTF-16 question in a box titled `title`
// with a warning icon, Yes and No, and no owner window. True only for Yes.
bool SystemAskYesNo(const A_u_short* text, const A_u_short* title);
