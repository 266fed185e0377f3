// The emitter handles of the composition window: for every emitter with a
// position of its own (Point, Box, Sphere) a small circle, a box outline or a
// sphere silhouette at its "Position", projected through the comp camera and
// the WORLD group as the particles are, with its label. A handle is picked by
// a click and dragged in the plane parallel to the image at the emitter's
// depth. Nothing is cached: the geometry is rebuilt for every event.
#pragma once

#include <cstdint>

#include "platform/ae_custom_ui.h"
#include "platform/ae_effect.h"
#include "scene/camera.h"

struct EmitterHandleContext {
    PF_InData* in_data;
    PF_EventExtra* event;
    CameraRecord camera;      // the comp camera at the current time; valid 0 when none
    double inverse[16];       // inverse of the camera's view matrix
    bool inverse_ok;
    float centre_x, centre_y; // half the layer size
    bool world_on;            // the WORLD group is not the identity
    float world_x_axis[3], world_y_axis[3], world_z_axis[3];
    float world_position[3];
    uint32_t handle_mask;     // emitters that get a handle
    uint32_t visible_mask;    // of those, the ones whose group is shown
};

constexpr int kHandleMaxStrokes = 112;
constexpr int kHandleMaxPoints = 640;
constexpr int kHandleMaxHull = 64;

struct HandlePoint {
    float x, y;
};

struct EmitterHandleGeometry {
    float x, y;      // the emitter position in window pixels
    float depth;     // its camera-space depth
    float dim;       // alpha factor: inactive and hidden emitters are dimmer
    bool point_only; // drawn as a circle of radius 9
    float label_x, label_y;
    bool overflow;   // a stroke or point did not fit
    int32_t stroke_count;
    int32_t point_count;
    int32_t stroke_start[kHandleMaxStrokes];
    int32_t stroke_points[kHandleMaxStrokes];
    uint8_t solid[kHandleMaxStrokes];
    HandlePoint points[kHandleMaxPoints];
    int32_t hull_count;
    HandlePoint hull[kHandleMaxHull];
    float hull_area;
};

// The drag in progress, from a press on a handle to its last drag event.
struct HandleDragState {
    uint8_t active, moved, can_move, shift_held;
    int32_t emitter;
    float depth;
    float press_x, press_y;
    float anchor[3];
    double start_position[3];
};
extern HandleDragState HandleDrag;

// The drag tag of a handle press in continue_refcon[0].
constexpr A_intptr_t kHandleDragTag = 0x51444456;  // 'QDDV'
// The cursor over a handle.
constexpr PF_CursorType kHandleCursor = static_cast<PF_CursorType>(75);

bool PrepareEmitterHandles(EmitterHandleContext* context, PF_InData* in_data, PF_ParamDef* params[],
                           PF_EventExtra* event);
bool BuildEmitterHandleGeometry(const EmitterHandleContext& context, PF_ParamDef* params[], int emitter,
                                EmitterHandleGeometry* geometry);
int PickEmitterHandle(const EmitterHandleContext& context, PF_ParamDef* params[], float x, float y,
                      EmitterHandleGeometry* geometry);

bool LayerPointToWindow(const EmitterHandleContext& context, float x, float y, float* out_x, float* out_y);
bool WindowPointToWorld(const EmitterHandleContext& context, float u, float v, float depth, float out[3]);
void ApplyWorldGroupTransform(const EmitterHandleContext& context, const float in[3], float out[3]);
// Projects a point to the window; false when it is behind the camera or
// cannot be converted. `depth` (optional) gets its camera-space depth.
bool ProjectHandlePoint(const EmitterHandleContext& context, const float p[3], float* x, float* y, float* depth,
                        float* zoom = nullptr);

bool AddHandleCircle(const EmitterHandleContext& context, EmitterHandleGeometry* geometry, float cx, float cy,
                     float radius, bool dashed);
int ConvexHull8(const HandlePoint points[8], HandlePoint hull[kHandleMaxHull]);
bool PointInPolygon(const HandlePoint* points, int count, float x, float y);
float PolygonArea(const HandlePoint* points, int count);

// The composition window's event handlers.
PF_Err EmitterHandlePress(PF_InData* in_data, PF_ParamDef* params[], PF_EventExtra* extra);
PF_Err EmitterHandleDrag(PF_InData* in_data, PF_ParamDef* params[], PF_EventExtra* extra);
PF_Err DrawEmitterHandles(PF_InData* in_data, PF_ParamDef* params[], PF_EventExtra* extra);
PF_Err EmitterHandleCursor(PF_InData* in_data, PF_ParamDef* params[], PF_EventExtra* extra);
