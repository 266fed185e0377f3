/*
 * Plays a user's actions on the effect's controls and sends the commands that follow from them. A
 * value change is stored inside its own undo group, then SendFollowUps passes the commands to
 * SendParamCommand, which builds the parameter array, calls the effect and takes back what it
 * changed. Arbitrary data in that array is copied and disposed of through the callbacks of
 * EffectRecordCopies.
 */
#include "headless/user_changes.h"

#include <cstdint>

#include "headless/arb_values.h"
#include "platform/pf_param_ui.h"

namespace headless {

namespace {

A_u_long ArbTagOf(Host& host, int index)
{
    const ParamStream* p = host.params().param(index);
    return p ? A_u_long(reinterpret_cast<std::uintptr_t>(p->def.u.arb_d.refconPV)) : 0;
}

bool SendsUpdateParamsUi(Host& host)
{
    return (host.global_out_flags() & PF_OutFlag_SEND_UPDATE_PARAMS_UI) != 0;
}

bool IsSupervised(const ParamStream& p)
{
    return (p.def.flags & PF_ParamFlag_SUPERVISE) != 0 || p.def.param_type == PF_Param_BUTTON;
}

// USER_CHANGED_PARAM when the parameter asks for it, then UPDATE_PARAMS_UI.
PF_Err SendFollowUps(Host& host, int index)
{
    PF_Err first = PF_Err_NONE;
    const ParamStream* p = host.params().param(index);
    if (p && IsSupervised(*p)) first = SendParamCommand(host, PF_Cmd_USER_CHANGED_PARAM, index);
    if (SendsUpdateParamsUi(host)) {
        const PF_Err err = SendParamCommand(host, PF_Cmd_UPDATE_PARAMS_UI);
        // The second command goes out even when the first failed, and the earlier error is the one
        // reported.
        if (first == PF_Err_NONE) first = err;
    }
    return first;
}

}  // namespace

RecordCopies EffectRecordCopies(Host& host)
{
    RecordCopies r;
    // The callbacks hold the host by reference, so it must outlive them.
    r.copy = [&host](int index, PF_Handle source) {
        PF_Handle made = nullptr;
        if (CopyArb(host, index, ArbTagOf(host, index), source, &made) != PF_Err_NONE) return PF_Handle(nullptr);
        return made;
    };
    r.dispose = [&host](int index, PF_Handle record) {
        // When the effect's DISPOSE fails, the host frees the record itself, but only if the
        // handle is still live; otherwise it would be freed twice.
        if (DisposeArb(host, index, ArbTagOf(host, index), record) != PF_Err_NONE && host.handles().IsLive(record)) {
            host.handles().Dispose(record);
        }
    };
    return r;
}

PF_Err SendParamCommand(Host& host, PF_Cmd cmd, int index)
{
    // Declared before params, which keeps a pointer to it, so that it is destroyed after params.
    const RecordCopies records = EffectRecordCopies(host);
    const PF_InData& in = host.in_data();
    CommandParams params(&host.params(), &host.in_data(), &host.undo(), in.current_time,
                         in.time_scale ? in.time_scale : 1, &records);
    PF_Err err = PF_Err_NONE;
    if (cmd == PF_Cmd_USER_CHANGED_PARAM) {
        PF_UserChangedParamExtra extra{index};
        err = host.Send(cmd, params.array(), nullptr, &extra);
    } else {
        err = host.Send(cmd, params.array(), nullptr, nullptr);
    }
    // Runs whatever the effect returned, so flagged values are taken even after an error.
    params.TakeChanges();
    return err;
}

PF_Err ShowEffectControls(Host& host)
{
    return SendParamCommand(host, PF_Cmd_UPDATE_PARAMS_UI);
}

PF_Err UserChangeParam(Host& host, int index, const ParamValue& value)
{
    const ParamStream* p = host.params().param(index);
    if (!p || index == 0) return PF_Err_BAD_CALLBACK_PARAM;
    UndoService& undo = host.undo();
    undo.Begin(p->def.name);
    const bool stored = host.params().SetValue(index, value);
    // Closed before the result is checked, so a refused value leaves no group open, and before the
    // follow-ups, so what the effect does in response stays out of this group.
    undo.End();
    if (!stored) return PF_Err_BAD_CALLBACK_PARAM;
    return SendFollowUps(host, index);
}

PF_Err UserPressButton(Host& host, int index)
{
    const ParamStream* p = host.params().param(index);
    if (!p || p->def.param_type != PF_Param_BUTTON) return PF_Err_BAD_CALLBACK_PARAM;
    return SendFollowUps(host, index);
}

bool UserTwirlGroup(Host& host, int index, bool open)
{
    ParamStream* p = host.params().param(index);
    if (!p || p->def.param_type != PF_Param_GROUP_START) return false;
    // Only the flag in the definition changes; no undo group is opened.
    if (open) {
        p->def.flags &= ~PF_ParamFlag_COLLAPSE_TWIRLY;
    } else {
        p->def.flags |= PF_ParamFlag_COLLAPSE_TWIRLY;
    }
    return true;
}

}  // namespace headless
