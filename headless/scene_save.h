// Writing a scene back after the effect changed it. A scene loaded from a
// file is kept as its document; saving writes that document again with the
// changes the host's project and the effect's streams hold now: the main
// composition's layers as they stand (a layer the effect deleted is left out,
// one it made is added, a layer whose transform, switches or name changed has
// them rewritten, every other key as the file gave it) and the effect's
// parameter values in full, by index (values, keyframes, layers,
// expressions, arbitrary data as the effect prints it). The result reads back
// (docs/scene-format.md) into the same project and values.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "headless/host.h"

namespace headless {

// The document of a loaded scene and the main composition's layers as it made them.
struct SceneSource {
    nlohmann::json document;
    std::string base_dir;                     // the folder relative image paths start from
    std::vector<AEGP_LayerIDVal> layer_ids;   // the layer of document["layers"][i]
    std::map<AEGP_LayerIDVal, Layer> loaded;  // each as it was when loaded
};

// Reads the scene file at `path` into the host (as LoadScene does) and keeps
// its document; false with a message when the scene cannot be loaded.
bool LoadSceneSource(Host& host, const std::string& path, SceneSource* source, std::string* error);
// The scene as the host holds it now, to be saved in the folder `out_dir`:
// relative image and sequence paths are rewritten to start from there.
nlohmann::json SceneDocumentNow(Host& host, const SceneSource& source, const std::string& out_dir);
// Writes SceneDocumentNow to `path`; false with a message when it cannot.
bool SaveScene(Host& host, const SceneSource& source, const std::string& path, std::string* error);

}  // namespace headless
