/*
 * Records what each group of changes did to parameter streams and layers, and moves the project
 * between the recorded states. NoteParam and NoteLayer copy an item's old state into open_ before
 * it changes; the outermost End adds the new states and moves the step to done_. Undo and Redo
 * apply the last step of one list and move it to the other. One recursive mutex guards all of
 * this, and the parameter contents held by a dropped step are released through ParamStreams.
 */
#include "headless/undo.h"

#include <algorithm>

namespace headless {

UndoService::UndoService(ParamStreams* params, Project* project) : params_(params), project_(project)
{
}

UndoService::~UndoService()
{
    Forget();
}

void UndoService::Begin(const std::string& name)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Only the outermost group names the step: Begin("A"), Begin("B") and two End calls leave one
    // step named A.
    if (depth_++ == 0) open_ = Step{name, {}, {}};
}

bool UndoService::End()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (depth_ == 0) return false;
    if (--depth_ > 0) return true;
    // The outermost group closes: what each item is now is the step's "after".
    for (ParamChange& c : open_.params) c.after = params_->CopyContent(c.index);
    for (LayerChange& c : open_.layers) c.after = StateOf(c.layer);
    DropRedo();
    done_.push_back(std::move(open_));
    open_ = Step{};
    return true;
}

int UndoService::depth() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return depth_;
}

void UndoService::NoteParam(int index)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (applying_) return;
    if (depth_ == 0) {
        DropRedo();
        return;
    }
    // The first note in a group wins: a stream going from 1 to 2 to 3 keeps 1 as its before, so
    // one undo returns to 1.
    const bool seen = std::any_of(open_.params.begin(), open_.params.end(),
                                  [&](const ParamChange& c) { return c.index == index; });
    if (!seen) open_.params.push_back({index, params_->CopyContent(index), {}});
}

void UndoService::NoteLayer(Layer* layer, bool created)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (applying_ || !layer) return;
    if (depth_ == 0) {
        DropRedo();
        return;
    }
    const bool seen = std::any_of(open_.layers.begin(), open_.layers.end(),
                                  [&](const LayerChange& c) { return c.layer == layer; });
    if (seen) return;
    // A layer made inside the group did not exist before it.
    open_.layers.push_back({layer, created ? LayerState{} : StateOf(layer), {}});
}

UndoService::LayerState UndoService::StateOf(Layer* layer) const
{
    LayerState state;
    // The layer's content is read only once the project is known to hold it. A deleted layer
    // yields exists = false, which Apply takes as an order to delete.
    if (!project_->Contains(layer)) return state;
    for (const auto& comp : project_->comps()) {
        const A_long index = project_->LayerIndex(comp.get(), layer);
        if (index < 0) continue;
        state.exists = true;
        state.comp = comp.get();
        state.index = index;
        state.content = *layer;
        break;
    }
    return state;
}

void UndoService::Apply(Layer* layer, const LayerState& state)
{
    if (!state.exists) {
        if (project_->Contains(layer)) project_->DeleteLayer(layer);
        return;
    }
    // A layer standing elsewhere is taken out first, so that RestoreLayer can put it at the
    // recorded index.
    if (project_->Contains(layer) && project_->LayerIndex(state.comp, layer) != state.index) {
        project_->DeleteLayer(layer);
    }
    if (!project_->Contains(layer) && !project_->RestoreLayer(layer, state.comp, state.index)) return;
    *layer = state.content;
}

// The order matters for layers. Deleting A and then B from the top of a composition notes index 0
// for both, as B has moved up by then. Restoring B first and A second gives A, B again; the other
// way round would give B, A.
void UndoService::Apply(const Step& step, bool forward)
{
    applying_ = true;
    if (forward) {
        for (const LayerChange& c : step.layers) Apply(c.layer, c.after);
        for (const ParamChange& c : step.params) params_->RestoreContent(c.index, c.after);
    } else {
        // Backwards, so that layers go back to their old places in order.
        for (auto c = step.layers.rbegin(); c != step.layers.rend(); ++c) Apply(c->layer, c->before);
        for (auto c = step.params.rbegin(); c != step.params.rend(); ++c) params_->RestoreContent(c->index, c->before);
    }
    applying_ = false;
}

bool UndoService::Undo()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (depth_ > 0 || done_.empty()) return false;
    Apply(done_.back(), false);
    undone_.push_back(std::move(done_.back()));
    done_.pop_back();
    return true;
}

bool UndoService::Redo()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (depth_ > 0 || undone_.empty()) return false;
    Apply(undone_.back(), true);
    done_.push_back(std::move(undone_.back()));
    undone_.pop_back();
    return true;
}

std::vector<std::string> UndoService::UndoNames() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<std::string> names;
    for (const Step& s : done_) names.push_back(s.name);
    return names;
}

std::vector<std::string> UndoService::RedoNames() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<std::string> names;
    for (auto s = undone_.rbegin(); s != undone_.rend(); ++s) names.push_back(s->name);
    return names;
}

size_t UndoService::StepCount() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return done_.size();
}

bool UndoService::Reopen(size_t steps_before)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // With 2 steps before the command, a count of 3 means that it made one; a count still at 2
    // leaves nothing to join.
    if (depth_ > 0 || done_.size() <= steps_before) return false;
    open_ = std::move(done_.back());
    done_.pop_back();
    // The closing End copies the after states afresh, so the old copies are released here. The
    // before states stay, and undo still returns to where the command started.
    for (ParamChange& c : open_.params) params_->DisposeContent(&c.after);
    depth_ = 1;
    return true;
}

void UndoService::Dispose(Step* step)
{
    for (ParamChange& c : step->params) {
        params_->DisposeContent(&c.before);
        params_->DisposeContent(&c.after);
    }
    step->params.clear();
    step->layers.clear();
}

void UndoService::DropRedo()
{
    for (Step& s : undone_) Dispose(&s);
    undone_.clear();
}

void UndoService::Forget()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    DropRedo();
    for (Step& s : done_) Dispose(&s);
    done_.clear();
    Dispose(&open_);
    open_ = Step{};
    // A group still open is dropped too, so its later End finds depth 0 and returns false.
    depth_ = 0;
}

}  // namespace headless
