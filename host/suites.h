// The host suites the effect asks for in many places, one getter each, so
// that each suite's name and version are written once. Like AcquireSuite,
// each acquires its suite on first use within the call and throws
// PF_Err_BAD_CALLBACK_PARAM when the host refuses it.
#pragma once

#include "host/suite_holder.h"

struct AEGP_CompSuite25;
struct AEGP_DynamicStreamSuite5;
struct AEGP_ItemSuite14;
struct AEGP_KeyframeSuite5;
struct AEGP_LayerSuite14;
struct AEGP_PFInterfaceSuite1;
struct AEGP_StreamSuite10;
struct AEGP_UtilitySuite13;
struct PF_HandleSuite2;

const AEGP_CompSuite25* CompSuite(SuiteHolder& suites);
const AEGP_DynamicStreamSuite5* DynamicStreamSuite(SuiteHolder& suites);
const AEGP_ItemSuite14* ItemSuite(SuiteHolder& suites);
const AEGP_KeyframeSuite5* KeyframeSuite(SuiteHolder& suites);
const AEGP_LayerSuite14* LayerSuite(SuiteHolder& suites);
const AEGP_PFInterfaceSuite1* PFInterfaceSuite(SuiteHolder& suites);
const AEGP_StreamSuite10* StreamSuite(SuiteHolder& suites);
const AEGP_UtilitySuite13* UtilitySuite(SuiteHolder& suites);
const PF_HandleSuite2* HandleSuite(SuiteHolder& suites);
