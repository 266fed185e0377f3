/*
 * Turns a press of a position button into one undoable edit that ties an emitter's or zone's
 * controls to a null layer, or unties them. RunPositionNullButton finds the owner of the pressed
 * index, and PressNullButton checks the input, finds the null, asks the user and does the work.
 * The link runs both ways: the null's expressions are written from the WORLD group's values, and
 * the controls' expressions read the null. Suites are held and the question is answered before the
 * undo group opens, so a refusal leaves the project as it was.
 */
#include "actions/position_nulls.h"

#include <cmath>

#include "controls/effect_edit_scope.h"
#include "host/effect_globals.h"
#include "host/suites.h"
#include "params/param_index.h"
#include "params/stream_queries.h"
#include "platform/ae_custom_ui.h"
#include "platform/aegp_project_suites.h"
#include "platform/aegp_stream_suites.h"
#include "platform/aegp_suites.h"
#include "platform/system_calls.h"
#include "scene/angles.h"
#include "scene/camera.h"
#include "sim/vec3.h"

namespace {

constexpr A_long kMessageCapacity = 640;
constexpr double kRadiansToDegrees = 57.29577951308232;

// Every suite an action uses, held before its undo group opens, so that a
// suite the host refuses ends the action before anything changed.
void HoldSuites(SuiteHolder& suites)
{
    UtilitySuite(suites);
    StreamSuite(suites);
    LayerSuite(suites);
    KeyframeSuite(suites);
    CompSuite(suites);
    ItemSuite(suites);
    AcquireSuite<AEGP_CollectionSuite2>(suites, kAEGPCollectionSuite, kAEGPCollectionSuiteVersion2);
    AcquireSuite<AEGP_MemorySuite1>(suites, kAEGPMemorySuite, kAEGPMemorySuiteVersion1);
}

// The undo step of one confirmed action, closed however the action ends.
struct UndoStep {
    const AEGP_UtilitySuite13* util;
    // The suite is had before the group is opened; if that raises, the constructor has not
    // finished, so the destructor does not close a group that never began.
    UndoStep(SuiteHolder& suites, const char* name) : util(UtilitySuite(suites)) { util->AEGP_StartUndoGroup(name); }
    ~UndoStep() { util->AEGP_EndUndoGroup(); }
    UndoStep(const UndoStep&) = delete;
    UndoStep& operator=(const UndoStep&) = delete;
};

// The numeric values index kNullButtons, so the two must keep the same order.
enum class NullButton { Create, Delete, Reset };

// The question each button asks, with the null found and without it: the
// text before the null's name and after it (no name when `before` is null),
// or no question at all (both null).
struct NullQuestion {
    const char* before;
    const char* after;
};
struct NullButtonRule {
    const char* undo_name;
    NullQuestion found, missing;
};
constexpr NullButtonRule kNullButtons[3] = {
    {"Create Position Null",
     {"Replace the null \"",
      "\"?\n\nThe new null starts where the control is now. The old null and its animation are removed."},
     {nullptr, nullptr}},
    {"Delete Position Null",
     {"Delete the null \"", "\"?\n\nThe control keeps its current value; the null and its animation are removed."},
     {"No null called \"",
      "\" was found.\n\nUnlink the control anyway? It keeps its current value; its expression and keyframes are "
      "removed."}},
    {"Reset Position",
     {"Reset the null \"", "\"?\n\nIt is made afresh at the centre, unturned; its keyframes and parenting are lost."},
     {nullptr, "Reset the position?\n\nIt returns to the centre, unturned; its keyframes and expression are removed."}},
};

// The question asked with the system's box titled "Ondravell"; true only on
// Yes, and true without asking where the button asks nothing.
bool Confirm(const NullQuestion& question, const NullTarget& target)
{
    // This is Create with no null to replace: nothing is asked, and the press counts as a Yes.
    if (!question.before && !question.after) return true;
    A_u_short text[kMessageCapacity];
    A_long n = 0;
    if (question.before) {
        // The null's name as it is, between the two pieces.
        n = AppendAsciiUtf16(text, 0, kMessageCapacity, question.before);
        // Stops at 639 units at the latest, which leaves room for the zero written next.
        for (A_long i = 0; i < target.null_name_length && n < kMessageCapacity - 1; ++i) {
            text[n++] = target.null_name[i];
        }
        text[n] = 0;
    }
    AppendAsciiUtf16(text, n, kMessageCapacity, question.after);
    A_u_short title[16];
    AppendAsciiUtf16(title, 0, 16, "Ondravell");
    return SystemAskYesNo(text, title);
}

void DeleteNull(SuiteHolder& suites, AEGP_LayerH layer)
{
    // Takes null quietly, so Create and Delete can call it when no null was found.
    if (layer) LayerSuite(suites)->AEGP_DeleteLayer(layer);
}

// The four controls unlinked, each flagged so that the value the host passed
// in this call goes back as its value.
void UnlinkControls(SuiteHolder& suites, PF_InData* in_data, PF_ParamDef* params[], A_long position_index,
                    const A_long rotation_indices[3], bool flag_changed)
{
    ScopedEffectEdit edit(in_data, suites);
    // Without the effect reference no control is unlinked and none is flagged.
    if (!edit.scope.effect) return;
    const A_long indices[4] = {position_index, rotation_indices[0], rotation_indices[1], rotation_indices[2]};
    for (A_long index : indices) {
        UnlinkControlStream(suites, edit.scope.effect, index);
        // Wanted by Delete, where the values stay; Reset passes false because it flags the
        // controls itself after writing new values.
        if (flag_changed && params && params[index]) params[index]->uu.change_flags = PF_ChangeFlag_CHANGED_VALUE;
    }
}

bool IsControl(PF_ParamDef* params[], A_long index, PF_ParamType type)
{
    // Index 0 is the effect's input layer and -1 stands for no owner, so both are refused. The
    // type is checked because the readers below go straight into the matching member of the
    // parameter union.
    return params && index > 0 && index < ParamCount && params[index] && params[index]->param_type == type;
}

double AngleDegrees(PF_ParamDef* params[], A_long index)
{
    // Angles are 16.16 fixed-point degrees: 5898240 / 65536 = 90. A parameter that is missing or
    // of another type counts as 0.
    return IsControl(params, index, PF_Param_ANGLE) ? params[index]->u.ad.value / 65536.0 : 0.0;
}

double FloatValue(PF_ParamDef* params[], A_long index)
{
    return IsControl(params, index, PF_Param_FLOAT_SLIDER) ? params[index]->u.fs_d.value : 0.0;
}

bool ControlsAreValid(PF_ParamDef* params[], A_long position_index, const A_long rotation_indices[3])
{
    // Checked once at the start of a press; after it the four parameters are dereferenced without
    // further tests.
    if (!IsControl(params, position_index, PF_Param_POINT_3D) || !rotation_indices) return false;
    for (int k = 0; k < 3; ++k) {
        if (!IsControl(params, rotation_indices[k], PF_Param_ANGLE)) return false;
    }
    return true;
}

}  // namespace

PositionNullButtons PositionNullButtonsOf(A_long owner)
{
    // Owners are numbered emitters first, then zones: with four emitters, owner 4 is zone 0 and
    // owner 6 is zone 2.
    if (owner >= 0 && owner < MaxEmitters) {
        return {EmitterParamIndex(owner, EmitterNullCreate),
                EmitterParamIndex(owner, EmitterNullDelete),
                EmitterParamIndex(owner, EmitterResetPosition),
                EmitterParamIndex(owner, EmitterPosition),
                {EmitterParamIndex(owner, EmitterXRotation), EmitterParamIndex(owner, EmitterYRotation),
                 EmitterParamIndex(owner, EmitterZRotation)},
                kEmitterGroupNames[owner]};
    }
    const A_long zone = owner - MaxEmitters;
    if (zone >= 0 && zone < MaxZones) {
        return {ZoneParamIndex(zone, ZoneNullCreate),
                ZoneParamIndex(zone, ZoneNullDelete),
                ZoneParamIndex(zone, ZoneResetPosition),
                ZoneParamIndex(zone, ZonePosition),
                {ZoneParamIndex(zone, ZoneXRotation), ZoneParamIndex(zone, ZoneYRotation),
                 ZoneParamIndex(zone, ZoneZRotation)},
                kZoneGroupNames[zone]};
    }
    // An owner out of range gets indices that IsControl refuses.
    return {-1, -1, -1, -1, {-1, -1, -1}, nullptr};
}

bool RunPositionNullButton(PF_InData* in_data, PF_ParamDef* params[], A_long changed_index)
{
    for (A_long owner = 0; owner < kPositionNullOwners; ++owner) {
        const PositionNullButtons b = PositionNullButtonsOf(owner);
        if (changed_index == b.create) CreatePositionNull(in_data, params, b.position, b.rotation, b.label);
        else if (changed_index == b.remove) DeletePositionNull(in_data, params, b.position, b.rotation, b.label);
        else if (changed_index == b.reset) ResetPositionControl(in_data, params, b.position, b.rotation, b.label);
        else continue;
        // True says that the index was a button, even when the user answered No or the press ended
        // early; the actions' results are dropped because they are always PF_Err_NONE.
        return true;
    }
    return false;
}

namespace {

// One press of a button: the common start (nothing without the plug-in id,
// the controls, or the effect's layer and composition), the question, then
// the button's work in one undo step.
PF_Err PressNullButton(NullButton button, PF_InData* in_data, PF_ParamDef* params[], A_long position_index,
                       const A_long rotation_indices[3], const char* label)
{
    if (AegpPluginId == 0 || !in_data || !ControlsAreValid(params, position_index, rotation_indices)) {
        return PF_Err_NONE;
    }
    SuiteHolder suites(in_data->pica_basicP);
    HoldSuites(suites);
    NullTarget target;
    if (!ResolveNullTarget(suites, in_data, label, &target)) return PF_Err_NONE;
    // Found before the question, since its presence picks the wording here and the work below.
    AEGP_LayerH null_layer = FindOwnNull(suites, target, label);
    const NullButtonRule& rule = kNullButtons[int(button)];
    if (!Confirm(null_layer ? rule.found : rule.missing, target)) return PF_Err_NONE;

    // Declared after suites, so it is destroyed first and closes the group while the suites are
    // still held.
    UndoStep step(suites, rule.undo_name);
    switch (button) {
    case NullButton::Create:
        // The old null goes before the new one is made, which is placed from the values in params
        // and so does not need the old layer.
        DeleteNull(suites, null_layer);
        BuildPositionNull(suites, in_data, params, position_index, rotation_indices, target);
        break;
    case NullButton::Delete:
        // The controls are unlinked before the layer goes, so no expression is left reading a
        // deleted null.
        UnlinkControls(suites, in_data, params, position_index, rotation_indices, true);
        DeleteNull(suites, null_layer);
        break;
    case NullButton::Reset: {
        // Keyframes and expressions must go first; with them in place the plain values written
        // below would not hold.
        UnlinkControls(suites, in_data, params, position_index, rotation_indices, false);
        double cx = 0, cy = 0;
        CompCenter(suites, target.comp, &cx, &cy);
        PF_Point3DDef& position = params[position_index]->u.point3d_d;
        position.x_value = cx;
        position.y_value = cy;
        position.z_value = 0;
        // The flag tells the host to take the value back from params.
        params[position_index]->uu.change_flags = PF_ChangeFlag_CHANGED_VALUE;
        for (int k = 0; k < 3; ++k) {
            params[rotation_indices[k]]->u.ad.value = 0;
            params[rotation_indices[k]]->uu.change_flags = PF_ChangeFlag_CHANGED_VALUE;
        }
        // Only a null that existed is made afresh, from the values just written.
        if (null_layer) {
            DeleteNull(suites, null_layer);
            BuildPositionNull(suites, in_data, params, position_index, rotation_indices, target);
        }
        break;
    }
    }
    return PF_Err_NONE;
}

}  // namespace

PF_Err CreatePositionNull(PF_InData* in_data, PF_ParamDef* params[], A_long position_index,
                          const A_long rotation_indices[3], const char* label)
{
    return PressNullButton(NullButton::Create, in_data, params, position_index, rotation_indices, label);
}

PF_Err DeletePositionNull(PF_InData* in_data, PF_ParamDef* params[], A_long position_index,
                          const A_long rotation_indices[3], const char* label)
{
    return PressNullButton(NullButton::Delete, in_data, params, position_index, rotation_indices, label);
}

PF_Err ResetPositionControl(PF_InData* in_data, PF_ParamDef* params[], A_long position_index,
                            const A_long rotation_indices[3], const char* label)
{
    return PressNullButton(NullButton::Reset, in_data, params, position_index, rotation_indices, label);
}

// Works in a fixed order: the layer is made 3D, given its plain values, then its expressions;
// after that the controls are linked to it and it is selected. The caller must have checked params
// and the indices, as the position is read without a test. A stream that cannot be had is skipped
// and the rest goes on, so nothing is rolled back.
void BuildPositionNull(SuiteHolder& suites, PF_InData* in_data, PF_ParamDef* params[], A_long position_index,
                       const A_long rotation_indices[3], const NullTarget& target)
{
    const auto* comps = CompSuite(suites);
    const AEGP_StreamSuite10* streams = StreamSuite(suites);
    AEGP_LayerH null_layer = nullptr;
    if (comps->AEGP_CreateNullInComp(target.null_name, target.comp, nullptr, &null_layer) != 0 || !null_layer) return;
    // Comes before the values, because Orientation and the z of Position belong to 3D layers.
    LayerSuite(suites)->AEGP_SetLayerFlag(null_layer, AEGP_LayerFlag_LAYER_IS_3D, 1);

    // The control, the composition centre and the WORLD group.
    const PF_Point3DDef& c = params[position_index]->u.point3d_d;
    double cx = 0, cy = 0;
    CompCenter(suites, target.comp, &cx, &cy);
    const double world_position[3] = {FloatValue(params, WorldXPosition), FloatValue(params, WorldYPosition),
                                      FloatValue(params, WorldZPosition)};
    const double world_degrees[3] = {AngleDegrees(params, WorldXRotation), AngleDegrees(params, WorldYRotation),
                                     AngleDegrees(params, WorldZRotation)};
    float ex[3], ey[3], ez[3];
    EulerToBasis(float(world_degrees[0] * kDegreesToRadians), float(world_degrees[1] * kDegreesToRadians),
                 float(world_degrees[2] * kDegreesToRadians), ex, ey);
    // EulerToBasis gives two axes; the third is their cross product.
    Cross3(ex, ey, ez);

    // The null stands where the WORLD group puts the control.
    const double u[3] = {c.x_value - cx, c.y_value - cy, c.z_value};
    // Starts from the composition centre moved by the WORLD position; the control's offset from
    // the centre, turned by the WORLD axes, is added next. With centre (960, 540), control (1060,
    // 540, 0), WORLD position (0, 0, 50) and unturned axes, u is (100, 0, 0) and the null lands at
    // (1060, 540, 50).
    double place[3] = {cx + world_position[0], cy + world_position[1], world_position[2]};
    for (int i = 0; i < 3; ++i) place[i] += ex[i] * u[0] + ey[i] * u[1] + ez[i] * u[2];
    SetLayerStreamValue(suites, null_layer, AEGP_LayerStream_POSITION, true, place[0], place[1], place[2]);

    // ... turned as the WORLD group turns the control's axes, in the host's angles.
    float cex[3], cey[3], cez[3];
    EulerToBasis(float(AngleDegrees(params, rotation_indices[0]) * kDegreesToRadians),
                 float(AngleDegrees(params, rotation_indices[1]) * kDegreesToRadians),
                 float(AngleDegrees(params, rotation_indices[2]) * kDegreesToRadians), cex, cey);
    Cross3(cex, cey, cez);
    const float* axes[3] = {cex, cey, cez};
    double d[3][3];
    // d[j] is the control's axis j after the WORLD turn: its three components weigh ex, ey and ez.
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) d[j][i] = double(ex[i]) * axes[j][0] + double(ey[i]) * axes[j][1] + double(ez[i]) * axes[j][2];
    }
    // Angles of a turn composed as X times Y times Z, where d[2][0] is the sine of Y. A turn of 30
    // degrees about Z alone gives d[1][0] = -0.5 and d[0][0] = 0.866, so the third angle is
    // atan2(0.5, 0.866) = 30. The clamp keeps asin from returning NaN when float rounding pushes
    // the sine just past 1.
    const double orientation[3] = {std::atan2(-d[2][1], d[2][2]) * kRadiansToDegrees,
                                   std::asin(std::fmax(-1.0, std::fmin(1.0, d[2][0]))) * kRadiansToDegrees,
                                   std::atan2(-d[1][0], d[0][0]) * kRadiansToDegrees};
    SetLayerStreamValue(suites, null_layer, AEGP_LayerStream_ORIENTATION, true, orientation[0], orientation[1],
                        orientation[2]);

    // The null's expressions follow the WORLD group live from the one frozen now.
    A_u_short text[kExpressionCapacity];
    // The same buffer serves each expression in turn; every text is set on its stream before the
    // next one is written.
    WriteNullPositionExpression(text, kExpressionCapacity, target, world_position, world_degrees);
    SetLayerStreamExpression(suites, null_layer, AEGP_LayerStream_POSITION, text);
    WriteNullOrientationExpression(text, kExpressionCapacity, target, world_position, world_degrees);
    SetLayerStreamExpression(suites, null_layer, AEGP_LayerStream_ORIENTATION, text);

    // The controls read the null back.
    {
        // The scope ends with this block, before the selection is changed.
        ScopedEffectEdit edit(in_data, suites);
        if (edit.scope.effect) {
            // Pass -1 is the Position control, passes 0 to 2 the X, Y and Z rotations, and k also
            // tells the expression writer which rotation it is for.
            for (int k = -1; k < 3; ++k) {
                const A_long index = k < 0 ? position_index : rotation_indices[k];
                AEGP_StreamRefH stream = nullptr;
                if (streams->AEGP_GetNewEffectStreamByIndex(AegpPluginId, edit.scope.effect, index, &stream) != 0 ||
                    !stream) {
                    // One stream that cannot be had does not stop the other links.
                    continue;
                }
                if (k < 0) WriteControlPositionExpression(text, kExpressionCapacity, target);
                else WriteControlRotationExpression(text, kExpressionCapacity, target, k);
                streams->AEGP_SetExpression(AegpPluginId, stream, text);
                // Switched on explicitly, as UnlinkControlStream leaves the expression off.
                streams->AEGP_SetExpressionState(AegpPluginId, stream, 1);
                streams->AEGP_DisposeStream(stream);
            }
        }
    }

    // The new null is the composition's only selected layer.
    const auto* collections =
        AcquireSuite<AEGP_CollectionSuite2>(suites, kAEGPCollectionSuite, kAEGPCollectionSuiteVersion2);
    AEGP_Collection2H collection = nullptr;
    // From here a failure costs only the selection; the null is already built.
    if (collections->AEGP_NewCollection(AegpPluginId, &collection) != 0 || !collection) return;
    AEGP_CollectionItemV2 item{};
    item.type = AEGP_CollectionItemType_LAYER;
    item.layer = null_layer;
    if (collections->AEGP_CollectionPushBack(collection, &item) == 0) comps->AEGP_SetSelection(target.comp, collection);
    collections->AEGP_DisposeCollection(collection);
}

void SetLayerStreamExpression(SuiteHolder& suites, AEGP_LayerH layer, AEGP_LayerStream which, const A_u_short* text)
{
    const AEGP_StreamSuite10* streams = StreamSuite(suites);
    AEGP_StreamRefH stream = nullptr;
    if (streams->AEGP_GetNewLayerStream(AegpPluginId, layer, which, &stream) != 0 || !stream) return;
    streams->AEGP_SetExpression(AegpPluginId, stream, text);
    streams->AEGP_SetExpressionState(AegpPluginId, stream, 1);
    streams->AEGP_DisposeStream(stream);
}

void SetLayerStreamValue(SuiteHolder& suites, AEGP_LayerH layer, AEGP_LayerStream which, bool three, double x,
                         double y, double z)
{
    const AEGP_StreamSuite10* streams = StreamSuite(suites);
    AEGP_StreamRefH stream = nullptr;
    if (streams->AEGP_GetNewLayerStream(AegpPluginId, layer, which, &stream) != 0 || !stream) return;
    // AEGP_SetStreamValue is for streams without keyframes, so they go first.
    DeleteAllKeyframes(suites, stream);
    AEGP_StreamValue2 value{};
    value.streamH = stream;
    if (three) value.val.three_d = {x, y, z};
    else value.val.one_d = x;
    streams->AEGP_SetStreamValue(AegpPluginId, stream, &value);
    streams->AEGP_DisposeStream(stream);
}

void UnlinkControlStream(SuiteHolder& suites, AEGP_EffectRefH effect, A_long index)
{
    const AEGP_StreamSuite10* streams = StreamSuite(suites);
    AEGP_StreamRefH stream = nullptr;
    if (!effect || streams->AEGP_GetNewEffectStreamByIndex(AegpPluginId, effect, index, &stream) != 0 || !stream) {
        return;
    }
    const A_u_short empty[1] = {0};
    // The expression is switched off before its text is emptied, and the keyframes go last, which
    // leaves a plain value.
    streams->AEGP_SetExpressionState(AegpPluginId, stream, 0);
    streams->AEGP_SetExpression(AegpPluginId, stream, empty);
    DeleteAllKeyframes(suites, stream);
    streams->AEGP_DisposeStream(stream);
}
