/*
 * Gives a command its own parameter array and afterwards writes the values the effect flagged back
 * to the streams. The constructor builds the array and replaces record handles with copies, which
 * the destructor disposes of. The step count noted at construction lets TakeChanges join its
 * writes to an undo step the command made, so the object has to exist before the command is sent.
 */
#include "headless/command_params.h"

namespace headless {

namespace {

// A zero numerator or denominator counts as full scale, so callers can divide by the result. At
// 1/2, a point at 50 in the array becomes 100 in the stream.
double Ratio(const PF_RationalScale& r)
{
    return r.den == 0 || r.num == 0 ? 1.0 : double(r.num) / double(r.den);
}

// The value a parameter of the array holds, in the stream's units (the
// inverse of what a checkout gives).
bool ValueOf(const PF_ParamDef& def, const PF_InData& in_data, ParamValue* v)
{
    const PF_ParamDefUnion& u = def.u;
    switch (def.param_type) {
    case PF_Param_SLIDER: v->v[0] = u.sd.value; return true;
    case PF_Param_FLOAT_SLIDER: v->v[0] = u.fs_d.value; return true;
    // Angles are 16.16 fixed point: 5898240 / 65536 is 90 degrees.
    case PF_Param_ANGLE: v->v[0] = u.ad.value / 65536.0; return true;
    case PF_Param_CHECKBOX: v->v[0] = u.bd.value ? 1 : 0; return true;
    case PF_Param_POPUP: v->v[0] = u.pd.value; return true;
    case PF_Param_COLOR:
        v->v[0] = u.cd.value.alpha;
        v->v[1] = u.cd.value.red;
        v->v[2] = u.cd.value.green;
        v->v[3] = u.cd.value.blue;
        return true;
    case PF_Param_POINT_3D:
        v->v[0] = u.point3d_d.x_value / Ratio(in_data.downsample_x);
        v->v[1] = u.point3d_d.y_value / Ratio(in_data.downsample_y);
        v->v[2] = u.point3d_d.z_value / Ratio(in_data.downsample_y);
        return true;
    case PF_Param_ARBITRARY_DATA:
        v->arb = static_cast<PF_Handle>(u.arb_d.value);
        return v->arb != nullptr;
    default: return false;
    }
}

}  // namespace

CommandParams::CommandParams(ParamStreams* streams, PF_InData* in_data, UndoService* undo, A_long time,
                             A_u_long scale)
    : streams_(streams), in_data_(in_data), undo_(undo)
{
    if (undo_) steps_before_ = undo_->StepCount();
    streams_->BuildParamArray(time, scale, &defs_, &ptrs_);
    for (PF_ParamDef& def : defs_) {
        def.uu.change_flags = 0;
        if (def.param_type != PF_Param_ARBITRARY_DATA || !def.u.arb_d.value) continue;
        PF_Handle copy = streams_->CopyRecord(static_cast<PF_Handle>(def.u.arb_d.value));
        // Stored even when copying gave null, so the effect never sees the stream's own record.
        def.u.arb_d.value = copy;
        if (copy) copies_.push_back(copy);
    }
}

CommandParams::~CommandParams()
{
    for (PF_Handle h : copies_) streams_->DisposeRecord(h);
}

bool CommandParams::AnyFlagged() const
{
    for (size_t i = 1; i < defs_.size(); ++i) {
        if (defs_[i].uu.change_flags & PF_ChangeFlag_CHANGED_VALUE) return true;
    }
    return false;
}

std::vector<int> CommandParams::TakeChanges()
{
    std::vector<int> taken;
    bool joins_step = undo_ && undo_->Reopen(steps_before_);
    // A positive index names the step after that parameter, and 0 looks for the first flagged one:
    // with 3 and 5 flagged, 3 is used. The default of -1 passes both tests by, so no step is begun
    // here.
    int step_index = own_step_index_;
    for (int i = 1; step_index == 0 && i < size(); ++i) {
        if (defs_[size_t(i)].uu.change_flags & PF_ChangeFlag_CHANGED_VALUE) step_index = i;
    }
    if (!joins_step && undo_ && step_index > 0 && step_index < size() && AnyFlagged()) {
        undo_->Begin(defs_[size_t(step_index)].name);
        joins_step = true;
    }
    for (int i = 1; i < size(); ++i) {
        PF_ParamDef& def = defs_[size_t(i)];
        if (!(def.uu.change_flags & PF_ChangeFlag_CHANGED_VALUE)) continue;
        // Cleared before the value is converted, so a value that cannot be taken is not tried
        // again by a later call.
        def.uu.change_flags &= ~PF_ChangeFlag_CHANGED_VALUE;
        ParamValue v;
        if (ValueOf(def, *in_data_, &v) && streams_->SetValue(i, v)) taken.push_back(i);
    }
    if (joins_step) undo_->End();
    return taken;
}

}  // namespace headless
