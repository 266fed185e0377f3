// A layer's pixels as the host delivers them to the effect: what the layer's
// source shows at the time (premultiplied), downsampled by the host's
// factors, at 8, 16 or 32 bits, optionally cut to a requested rectangle,
// with the world's origin in downsampled layer pixels. A layer without a picture (null,
// camera, light, or no layer at all) gives a world with null data.
//
// A solid's pixels are made at each depth only as large as a checkout asks
// (made again only when one asks for more) and kept with the solid; every
// checkout, whole or cut, is a read-only window of them (World::shown).
//
// LayerCheckouts keeps every world it hands out until it is checked in, so a
// test can ask that all were returned, and can be told to refuse checkouts.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "headless/accounting.h"
#include "headless/project.h"
#include "headless/world.h"

namespace headless {

// The downsampled size of a full-resolution extent: ceil(n × num / den), at least 1 for n > 0.
A_long DownsampledExtent(A_long n, const PF_RationalScale& factor);

// The layer's pixels at composition time `comp_seconds` (what its source
// shows then, layer_sources.h, without the layer's own transform and
// opacity, as the host delivers a layer to an effect); `rect` (downsampled
// layer pixels, may be null for the whole layer) is cut to the layer's
// bounds and sets the world's origin. Each destination pixel is the mean of
// the source pixels it covers.
std::unique_ptr<World> RenderLayerPixels(const Layer* layer, int depth, const PF_RationalScale& downsample_x,
                                         const PF_RationalScale& downsample_y, const PF_LRect* rect,
                                         double comp_seconds = 0.0);

// The composition time, in seconds, of an effect time: effect time is the
// time of the effect's layer.
double EffectTimeSeconds(const Project& project, A_long what_time, A_u_long time_scale);

// The whole layer's rectangle in downsampled pixels (empty without a picture).
PF_LRect LayerPixelBounds(const Layer* layer, const PF_RationalScale& downsample_x,
                          const PF_RationalScale& downsample_y);

class LayerCheckouts {
public:
    // Worlds handed out are also entered in `ledger` (when given) under "layer parameter".
    explicit LayerCheckouts(Ledger* ledger = nullptr) : ledger_(ledger) {}

    // Checks out the layer a layer parameter names (index 0: the effect's own
    // layer) at an effect time, into `param->u.ld`. The world stays valid
    // until CheckinLayerParam.
    PF_Err CheckoutLayerParam(const Project& project, PF_ParamIndex index, A_long what_time, A_long time_scale,
                              int depth, const PF_RationalScale& downsample_x, const PF_RationalScale& downsample_y,
                              PF_ParamDef* param);
    // The same for a layer already found (null: no layer, a world with null
    // data) at a composition time.
    PF_Err CheckoutLayer(const Layer* layer, PF_ParamIndex index, int depth, const PF_RationalScale& downsample_x,
                         const PF_RationalScale& downsample_y, PF_ParamDef* param, double comp_seconds = 0.0);
    PF_Err CheckinLayerParam(PF_ParamDef* param);

    // The layer a parameter names (index 0: the effect's layer); null for none.
    static const Layer* ParamLayer(const Project& project, PF_ParamIndex index);

    void FailCheckouts(PF_Err err) { fail_with_ = err; }  // 0: stop failing
    int Outstanding() const;
    int Checkouts() const { return checkouts_; }
    int BadCheckins() const { return bad_checkins_; }

private:
    Ledger* ledger_;
    mutable std::mutex mutex_;
    std::map<const PF_ParamDef*, std::unique_ptr<World>> out_;
    PF_Err fail_with_ = 0;
    int checkouts_ = 0;
    int bad_checkins_ = 0;
};

}  // namespace headless
