// Footage files: every image file a scene names is read once and decoded
// once while anything shows it, and the decoded picture (at the file's own
// depth, project.h) is shared by every image layer and sequence frame that
// shows the file. A sequence keeps its frames' bytes, so that a frame whose
// picture no layer holds any more is decoded again when it is shown again.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "headless/project.h"

namespace headless {

struct FootageFile {
    std::string label;  // the path as messages name it
    std::string bytes;  // the PNG file
    std::mutex mutex;
    std::weak_ptr<const Picture> decoded;  // while a layer or a sequence's kept frames hold it
};

// A footage file of PNG bytes made in memory; `label` names it in messages.
std::shared_ptr<FootageFile> FootageFromBytes(std::string bytes, std::string label);

// The file's picture: the one decoded before while anything still holds it,
// else decoded now; null, with the reason in `error`, when it cannot be.
std::shared_ptr<const Picture> DecodeFootage(FootageFile& file, std::string* error);

// The footage files of one scene being read, by their full paths.
class FootageFiles {
public:
    // The file at `path`, read the first time the scene names it (`what`
    // names its kind in messages, input_file.h).
    std::shared_ptr<FootageFile> Open(const std::string& path, const std::string& what, std::string* error);

private:
    std::unordered_map<std::string, std::shared_ptr<FootageFile>> by_path_;
};

}  // namespace headless
