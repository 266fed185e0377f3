/*
 * Keeps PNG bytes in shared FootageFile objects and decodes them on demand. Opening a file does
 * not decode it, so damaged image data is reported by DecodeFootage, not by Open.
 */
#include "headless/footage.h"

#include <filesystem>

#include "headless/image_io.h"
#include "headless/input_file.h"

namespace headless {

std::shared_ptr<FootageFile> FootageFromBytes(std::string bytes, std::string label)
{
    auto file = std::make_shared<FootageFile>();
    file->bytes = std::move(bytes);
    file->label = std::move(label);
    return file;
}

std::shared_ptr<const Picture> DecodeFootage(FootageFile& file, std::string* error)
{
    std::lock_guard<std::mutex> lock(file.mutex);
    // The lock is held through the decoding, so a second thread asking for the same file waits and
    // then shares the first one's picture.
    if (std::shared_ptr<const Picture> shown = file.decoded.lock()) return shown;
    auto picture = std::make_shared<Picture>();
    if (!DecodePng(reinterpret_cast<const unsigned char*>(file.bytes.data()), file.bytes.size(), file.label,
                   picture.get(), error)) {
        return nullptr;
    }
    // Only a weak reference is stored: the caller must hold the result to keep it decoded.
    file.decoded = picture;
    return picture;
}

std::shared_ptr<FootageFile> FootageFiles::Open(const std::string& path, const std::string& what,
                                                std::string* error)
{
    // Two names of one file (a relative and an absolute path, "..", a link)
    // find the same entry.
    std::error_code ec;
    std::filesystem::path key = std::filesystem::weakly_canonical(path, ec);
    if (ec) key = std::filesystem::path(path).lexically_normal();
    // This makes an empty entry for a new key. A failed read leaves it empty, so the next Open
    // tries again.
    std::shared_ptr<FootageFile>& file = by_path_[key.string()];
    if (!file) {
        auto read = std::make_shared<FootageFile>();
        read->label = path;
        if (!ReadInputFile(path, what, kMaxImageFileBytes, &read->bytes, error)) return nullptr;
        file = std::move(read);
    }
    return file;
}

}  // namespace headless
