// The host's undo: groups that the effect opens with AEGP_StartUndoGroup and
// closes with AEGP_EndUndoGroup nest, and each outermost group becomes one
// user step named after it. A step holds, for every parameter stream and
// every layer changed while the group was open, what it was before the group
// and what it was when the group closed: stream values, keyframes and
// expressions, a layer's streams, switches and name, and whether and where the
// layer stood in its composition (so a layer made inside the group goes away
// on undo and a deleted one comes back, at its old address with its old id).
//
// Undo puts every item of the last step back as it was before; redo as it was
// after. A change made outside any group (a test setting a value, a value the
// host takes from a command that made no step) forgets the steps that could
// be redone; the values the host takes from a command that made a step join
// that step. Hidden flags and panel layout are not part of a step: the effect
// changes them without undo.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "headless/param_streams.h"
#include "headless/project.h"

namespace headless {

class UndoService {
public:
    UndoService(ParamStreams* params, Project* project);
    ~UndoService();
    UndoService(const UndoService&) = delete;
    UndoService& operator=(const UndoService&) = delete;

    // The utility suite's calls. End is false when no group is open.
    void Begin(const std::string& name);
    bool End();
    int depth() const;

    // Told before a parameter stream or a layer changes (a layer made: after).
    void NoteParam(int index);
    void NoteLayer(Layer* layer, bool created);

    // For tests and tools: one step back or forward; false when there is none.
    bool Undo();
    bool Redo();
    // Names of the steps that can be undone (oldest first) and redone (next first).
    std::vector<std::string> UndoNames() const;
    std::vector<std::string> RedoNames() const;
    // Drops every step (the parameters were declared afresh).
    void Forget();

    // Values the host takes from a command after it returns join the step the
    // command made: the number of steps before the command, and Reopen, which
    // opens the last step again (true) when it was made since; End closes it.
    size_t StepCount() const;
    bool Reopen(size_t steps_before);

private:
    struct LayerState {
        bool exists = false;
        Composition* comp = nullptr;
        A_long index = -1;
        Layer content;
    };
    struct ParamChange {
        int index;
        ParamStreams::Content before, after;
    };
    struct LayerChange {
        Layer* layer;
        LayerState before, after;
    };
    struct Step {
        std::string name;
        std::vector<ParamChange> params;
        std::vector<LayerChange> layers;
    };

    LayerState StateOf(Layer* layer) const;
    void Apply(Layer* layer, const LayerState& state);
    void Apply(const Step& step, bool forward);
    void Dispose(Step* step);
    void DropRedo();

    ParamStreams* params_;
    Project* project_;
    int depth_ = 0;
    bool applying_ = false;  // changes made by Undo and Redo themselves are not noted
    Step open_;
    std::vector<Step> done_;
    std::vector<Step> undone_;  // the next one to redo last
    mutable std::recursive_mutex mutex_;
};

}  // namespace headless
