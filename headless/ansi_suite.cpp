/*
 * Fills the effect's table of C library callbacks with thin wrappers over the standard math and
 * string functions. The table is constant and holds no host state, so one instance serves every
 * caller. Only the formatted print does more than forward its arguments.
 */
#include "headless/ansi_suite.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace headless {

namespace {

double Atan(double x) { return std::atan(x); }
double Atan2(double y, double x) { return std::atan2(y, x); }
double Ceil(double x) { return std::ceil(x); }
double Cos(double x) { return std::cos(x); }
double Exp(double x) { return std::exp(x); }
double Fabs(double x) { return std::fabs(x); }
double Floor(double x) { return std::floor(x); }
double Fmod(double x, double y) { return std::fmod(x, y); }
double Hypot(double x, double y) { return std::hypot(x, y); }
double Log(double x) { return std::log(x); }
double Log10(double x) { return std::log10(x); }
double Pow(double x, double y) { return std::pow(x, y); }
double Sin(double x) { return std::sin(x); }
double Sqrt(double x) { return std::sqrt(x); }
double Tan(double x) { return std::tan(x); }
double Asin(double x) { return std::asin(x); }
double Acos(double x) { return std::acos(x); }

// The host's sprintf takes no buffer size; the buffers it fills (the effect's
// return message) hold 256 bytes, which bounds what this host writes.
int Sprintf(char* buffer, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The size passed counts the terminating zero. The result is the length of the whole text, not
    // of what was stored: a 300-character message returns 300 though it is cut at
    // PF_MAX_EFFECT_MSG_LEN.
    const int n = std::vsnprintf(buffer, PF_MAX_EFFECT_MSG_LEN + 1, format, args);
    va_end(args);
    return n;
}

char* Strcpy(char* dest, const char* src) { return std::strcpy(dest, src); }

// Entries are positional and many share one signature, so two swapped functions would still
// compile.
const PF_ANSICallbacksSuite1 kAnsiSuite = {
    Atan, Atan2, Ceil, Cos, Exp, Fabs, Floor, Fmod, Hypot, Log, Log10, Pow, Sin, Sqrt, Tan, Sprintf, Strcpy, Asin, Acos,
};

}  // namespace

const PF_ANSICallbacksSuite1* AnsiSuite()
{
    return &kAnsiSuite;
}

}  // namespace headless
