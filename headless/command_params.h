// The parameter array the host hands to a user-interface command (an event
// of a custom control, a changed parameter, an update of the panel): every
// parameter's value at the command's time, arbitrary data as copies the host
// owns for the length of the command, so that the effect's writes through
// the streams during the command never pull a record from under it. After
// the command the host takes every value that the effect flagged
// PF_ChangeFlag_CHANGED_VALUE into its stream, as the real host does; when
// the command made an undo step, the values taken join that step.
#pragma once

#include <cstddef>
#include <vector>

#include "headless/param_streams.h"
#include "headless/undo.h"
#include "platform/ae_custom_ui.h"

namespace headless {

class CommandParams {
public:
    // The array at `time` / `scale` seconds of effect time.
    CommandParams(ParamStreams* streams, PF_InData* in_data, UndoService* undo, A_long time = 0,
                  A_u_long scale = 1);
    ~CommandParams();  // the record copies go back to the host
    CommandParams(const CommandParams&) = delete;
    CommandParams& operator=(const CommandParams&) = delete;

    PF_ParamDef** array() { return ptrs_.data(); }
    PF_ParamDef& operator[](int index) { return defs_[size_t(index)]; }
    int size() const { return int(defs_.size()); }

    // Takes the flagged values into their streams (and clears the flags);
    // returns the indices taken, in order.
    std::vector<int> TakeChanges();

    // Values taken from a command that made no undo step form one step of
    // their own, named after parameter `index` (the control of an event), as
    // the host makes an undoable change of a control's in-place edit.
    void TakeAsStepOf(int index) { own_step_index_ = index; }
    // The same, named after the first parameter taken (an event of the
    // composition window, which belongs to no control).
    void TakeAsStepOfChanged() { own_step_index_ = 0; }
    // The taken values join the step made since the undo history had
    // `steps` steps (the first event of a press and its drags), so that a
    // whole gesture is one step.
    void JoinStepsSince(size_t steps) { steps_before_ = steps; }

private:
    bool AnyFlagged() const;

    ParamStreams* streams_;
    PF_InData* in_data_;
    UndoService* undo_;
    size_t steps_before_ = 0;
    int own_step_index_ = -1;
    std::vector<PF_ParamDef> defs_;
    std::vector<PF_ParamDef*> ptrs_;
    std::vector<PF_Handle> copies_;
};

}  // namespace headless
