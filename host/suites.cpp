// The shared suite getters (see suites.h).
#include "host/suites.h"

#include "platform/aegp_project_suites.h"
#include "platform/aegp_stream_suites.h"
#include "platform/aegp_suites.h"
#include "platform/pf_suites.h"

// As with the other getters, the result belongs to the holder and must not be used after the
// holder is destroyed.
const AEGP_CompSuite25* CompSuite(SuiteHolder& suites)
{
    return AcquireSuite<AEGP_CompSuite25>(suites, kAEGPCompSuite, kAEGPCompSuiteVersion25);
}

const AEGP_DynamicStreamSuite5* DynamicStreamSuite(SuiteHolder& suites)
{
    // The struct type, name and version must change together: the cast inside AcquireSuite is
    // unchecked, so a mismatch would call through the wrong table.
    return AcquireSuite<AEGP_DynamicStreamSuite5>(suites, kAEGPDynamicStreamSuite, kAEGPDynamicStreamSuiteVersion5);
}

const AEGP_ItemSuite14* ItemSuite(SuiteHolder& suites)
{
    return AcquireSuite<AEGP_ItemSuite14>(suites, kAEGPItemSuite, kAEGPItemSuiteVersion14);
}

const AEGP_KeyframeSuite5* KeyframeSuite(SuiteHolder& suites)
{
    return AcquireSuite<AEGP_KeyframeSuite5>(suites, kAEGPKeyframeSuite, kAEGPKeyframeSuiteVersion5);
}

const AEGP_LayerSuite14* LayerSuite(SuiteHolder& suites)
{
    // Repeated calls with one holder ask the host only once; later ones find the entry by name and
    // version.
    return AcquireSuite<AEGP_LayerSuite14>(suites, kAEGPLayerSuite, kAEGPLayerSuiteVersion14);
}

const AEGP_PFInterfaceSuite1* PFInterfaceSuite(SuiteHolder& suites)
{
    return AcquireSuite<AEGP_PFInterfaceSuite1>(suites, kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1);
}

const AEGP_StreamSuite10* StreamSuite(SuiteHolder& suites)
{
    return AcquireSuite<AEGP_StreamSuite10>(suites, kAEGPStreamSuite, kAEGPStreamSuiteVersion10);
}

const AEGP_UtilitySuite13* UtilitySuite(SuiteHolder& suites)
{
    // GlobalSetup uses this getter to register, so a refusal there ends the setup with an error.
    return AcquireSuite<AEGP_UtilitySuite13>(suites, kAEGPUtilitySuite, kAEGPUtilitySuiteVersion13);
}

const PF_HandleSuite2* HandleSuite(SuiteHolder& suites)
{
    // Throws instead of returning null, so callers can use the result without a test.
    return AcquireSuite<PF_HandleSuite2>(suites, kPFHandleSuite, kPFHandleSuiteVersion2);
}
