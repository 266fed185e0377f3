// Effect suites of the host ("PF ... Suite"), acquired through the basic suite.
#pragma once

#include "platform/ae_effect.h"

#define kPFANSISuite "PF ANSI Suite"
#define kPFANSISuiteVersion1 1

// The host's C library functions, for effects that must not rely on their own.
struct PF_ANSICallbacksSuite1 {
    double (*atan)(double);
    double (*atan2)(double y, double x);
    double (*ceil)(double);
    double (*cos)(double);
    double (*exp)(double);
    double (*fabs)(double);
    double (*floor)(double);
    double (*fmod)(double x, double y);
    double (*hypot)(double x, double y);
    double (*log)(double);
    double (*log10)(double);
    double (*pow)(double x, double y);
    double (*sin)(double);
    double (*sqrt)(double);
    double (*tan)(double);
    int (*sprintf)(char* buffer, const char* format, ...);
    char* (*strcpy)(char* dest, const char* src);
    double (*asin)(double);
    double (*acos)(double);
};

#define kPFHandleSuite "PF Handle Suite"
#define kPFHandleSuiteVersion2 2

// Host memory handles: relocatable blocks locked while in use.
struct PF_HandleSuite2 {
    PF_Handle (*host_new_handle)(A_u_longlong size);
    void* (*host_lock_handle)(PF_Handle h);
    void (*host_unlock_handle)(PF_Handle h);
    void (*host_dispose_handle)(PF_Handle h);
    A_u_longlong (*host_get_handle_size)(PF_Handle h);
    PF_Err (*host_resize_handle)(A_u_longlong new_size, PF_Handle* h);
};

#define kPFWorldTransformSuite "PF World Transform Suite"
#define kPFWorldTransformSuiteVersion1 1

// Whole-world pixel transfers of the host. `copy` copies src into dst; null
// rectangles mean the whole worlds.
struct PF_WorldTransformSuite1 {
    PF_Err (*copy)(PF_ProgPtr effect_ref, PF_EffectWorld* src, PF_EffectWorld* dst, PF_Rect* src_r, PF_Rect* dst_r);
};

#define kPFAdvAppSuite "PF AE Adv App Suite"
#define kPFAdvAppSuiteVersion2 2

// The application around the effect: redrawing every window after a change of settings.
struct PF_AdvAppSuite2 {
    PF_Err (*PF_RefreshAllWindows)(void);
};

#define kPFIterate8Suite "PF Iterate8 Suite"
#define kPFIterate8SuiteVersion2 2

// Asks iterate_generic to run the function once on each of the host's threads.
#define PF_Iterations_ONCE_PER_PROCESSOR (-1)

// The host's threads. iterate_generic calls fn_func for i = 0 .. iterationsL - 1
// (with PF_Iterations_ONCE_PER_PROCESSOR once per host thread) spread over the
// host's threads, the calling thread among them, and returns when every call
// has returned: the first error any call gave, and the calls not yet started
// are then skipped. Only the generic iteration is declared here.
struct PF_Iterate8Suite2 {
    PF_Err (*iterate_generic)(A_long iterationsL, void* refconPV,
                              PF_Err (*fn_func)(void* refconPV, A_long thread_indexL, A_long i, A_long iterationsL));
};
