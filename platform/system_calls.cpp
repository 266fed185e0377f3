/*
 * Converts UTF-8 to UTF-16, opens an address and asks a yes/no question, with one implementation
 * for Windows and one for everywhere else. On Windows the functions check their main arguments and
 * hand over to a system call. Elsewhere the conversion decodes one code point at a time into one
 * or two units, and the other two functions leave their text in files. No state is kept between
 * calls.
 */
#include "platform/system_calls.h"

#if defined(_WIN32)

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>

A_long SystemUtf8ToUtf16(const char* utf8, A_u_short* out, A_long capacity)
{
    if (!utf8 || !out || capacity < 1) return 0;
    // The length of -1 makes the call convert the terminator too, so the count it returns includes
    // it.
    return MultiByteToWideChar(CP_UTF8, 0, utf8, -1, reinterpret_cast<wchar_t*>(out), capacity);
}

void SystemOpenAddress(const A_u_short* address)
{
    if (!address) return;
    ShellExecuteW(nullptr, L"open", reinterpret_cast<const wchar_t*>(address), nullptr, nullptr, SW_SHOWNORMAL);
}

bool SystemAskYesNo(const A_u_short* text, const A_u_short* title)
{
    if (!text) return false;
    return MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(text), reinterpret_cast<const wchar_t*>(title),
                       MB_YESNO | MB_ICONWARNING) == IDYES;
}

#else

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The code point that starts at `p` (advancing past it), U+FFFD for a
// malformed, overlong or surrogate sequence, which consumes one byte.
char32_t NextCodePoint(const unsigned char*& p)
{
    const unsigned char lead = *p++;
    if (lead < 0x80) return lead;
    int extra = 0;
    char32_t cp = 0, min = 0;
    // C0, C1 and F5 upwards are left out: they could only start overlong sequences or values above
    // U+10FFFF. `min` is the lowest value that needs this length, so E0 80 80, which decodes to 0,
    // is rejected below.
    if (lead >= 0xC2 && lead <= 0xDF) extra = 1, cp = lead & 0x1F, min = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF) extra = 2, cp = lead & 0x0F, min = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4) extra = 3, cp = lead & 0x07, min = 0x10000;
    else return kReplacement;
    const unsigned char* q = p;
    for (int i = 0; i < extra; ++i, ++q) {
        // The terminating zero is not a continuation byte, so a sequence cut off by the end of the
        // text stops here and is not read past.
        if ((*q & 0xC0) != 0x80) return kReplacement;
        cp = (cp << 6) | (*q & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
    p = q;
    return cp;
}

// Appends the text's UTF-16 units with their terminator, as they are, to the
// file the environment variable names; nothing without it.
void AppendToNamedFile(const char* variable, const A_u_short* text)
{
    const char* path = std::getenv(variable);
    if (!text || !path || !*path) return;
    A_long units = 0;
    while (text[units]) ++units;
    if (std::FILE* f = std::fopen(path, "ab")) {
        std::fwrite(text, sizeof(A_u_short), size_t(units) + 1, f);
        std::fclose(f);
    }
}

}  // namespace

A_long SystemUtf8ToUtf16(const char* utf8, A_u_short* out, A_long capacity)
{
    if (!utf8 || !out || capacity < 1) return 0;
    A_long n = 0;
    auto put = [&](char32_t unit) {
        if (n >= capacity) return false;
        out[n++] = A_u_short(unit);
        return true;
    };
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8); *p;) {
        const char32_t cp = NextCodePoint(p);
        // Above U+FFFF a surrogate pair is written: U+1F600 gives D83D and DE00. The low half can
        // mask `cp` itself because 0x10000 is a multiple of 0x400.
        const bool fits = cp < 0x10000 ? put(cp) : put(0xD800 + ((cp - 0x10000) >> 10)) && put(0xDC00 + (cp & 0x3FF));
        if (!fits) return 0;
    }
    return put(0) ? n : 0;
}

void SystemOpenAddress(const A_u_short* address)
{
    AppendToNamedFile("ONDRAVELL_HEADLESS_OPENED", address);
}

bool SystemAskYesNo(const A_u_short* text, const A_u_short*)
{
    if (!text) return false;
    AppendToNamedFile("ONDRAVELL_HEADLESS_QUESTIONS", text);
    const char* answer = std::getenv("ONDRAVELL_HEADLESS_ANSWER");
    return answer && std::strcmp(answer, "yes") == 0;
}

#endif
