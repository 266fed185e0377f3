#include "headless/adv_app_suite.h"

namespace headless {

namespace {

PF_Err RefreshAllWindows()
{
    A_Err err = 0;
    // This host has no windows: the request is only counted.
    EnterCall("PF_RefreshAllWindows", &err);
    return err;
}

const PF_AdvAppSuite2 kSuite = {RefreshAllWindows};

}  // namespace

const PF_AdvAppSuite2* AdvAppSuite()
{
    return &kSuite;
}

}  // namespace headless
