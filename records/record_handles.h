// Host handles holding the default record of each kind: the values of new
// arbitrary-data parameters and the defaults declared at PARAMS_SETUP.
#pragma once

#include "host/suite_holder.h"

// Each allocates a handle of the record's size through the "PF Handle Suite"
// of `suites`, writes the default record and stores the handle in
// `*out_handle`. Returns 0, or PF_Err_OUT_OF_MEMORY (nothing stored) when the
// handle cannot be allocated or locked.
PF_Err NewBoardHandle(SuiteHolder& suites, PF_Handle* out_handle);
PF_Err NewCurveHandle(SuiteHolder& suites, PF_Handle* out_handle);
PF_Err NewGradientHandle(SuiteHolder& suites, PF_Handle* out_handle);
PF_Err NewMixHandle(SuiteHolder& suites, PF_Handle* out_handle);

// Each makes a default handle as above (its error is returned at once); when
// `source` is not null and both handles lock, copies the source's record over
// it and normalises the copy (the board: resets a record of a wrong tag or
// version to the default). Returns 0 or PF_Err_OUT_OF_MEMORY.
PF_Err CopyBoardHandle(SuiteHolder& suites, PF_Handle source, PF_Handle* out_handle);
PF_Err CopyCurveHandle(SuiteHolder& suites, PF_Handle source, PF_Handle* out_handle);
PF_Err CopyGradientHandle(SuiteHolder& suites, PF_Handle source, PF_Handle* out_handle);
PF_Err CopyMixHandle(SuiteHolder& suites, PF_Handle source, PF_Handle* out_handle);
