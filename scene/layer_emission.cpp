#include "scene/layer_emission.h"

void ClearLayerEmitterSample(LayerEmitterSample* sample)
{
    *sample = LayerEmitterSample{};
    sample->map = -1;
}

void SampleLayerEmitterStep(PF_InData*, SuiteHolder&, const EmitterSummary&, LayerEmitterFrames* frames, int32_t,
                            int32_t, int32_t, LayerEmitterSample* out, EmitterStepRecord*, A_long)
{
    out->emits_from_layer = 1;
    // Without a layer the frames are never valid: the step has no map.
    if (!frames || !frames->valid || !frames->layer) return;
}
