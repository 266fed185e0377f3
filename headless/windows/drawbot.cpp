// The drawing service in the Windows build of the headless host, which has no
// Cairo: the DRAWBOT suites are not provided (a null table provides nothing),
// so an effect that asks for them is told they are missing, and no drawing
// starts, so a draw event gets no drawing reference.
#include "headless/drawbot.h"

namespace headless {

struct DrawingService::Object {};
struct DrawingService::Canvas {};

DrawingService::DrawingService(Ledger* ledger, CallFailures* failures) : ledger_(ledger), failures_(failures) {}
DrawingService::~DrawingService() = default;

const DRAWBOT_DrawbotSuite1* DrawingService::draw_suite() const
{
    return nullptr;
}

const DRAWBOT_SupplierSuite1* DrawingService::supplier_suite() const
{
    return nullptr;
}

const DRAWBOT_SurfaceSuite2* DrawingService::surface_suite() const
{
    return nullptr;
}

const DRAWBOT_PathSuite1* DrawingService::path_suite() const
{
    return nullptr;
}

DRAWBOT_DrawRef DrawingService::Begin(const PF_Rect& area, const DRAWBOT_ColorRGBA&)
{
    area_ = area;
    return nullptr;
}

void DrawingService::End() {}

DRAWBOT_DrawRef DrawingService::draw_ref() const
{
    return nullptr;
}

}  // namespace headless
