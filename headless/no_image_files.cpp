// Image files in a headless host built without them (ONDRAVELL_IMAGE_FILES
// off, as in the Windows build, which has no libpng or OpenEXR): every call
// fails with a message that says so, and scenes without image layers still load.
#include "headless/image_io.h"

namespace headless {

namespace {

bool NoImageFiles(const std::string& path, std::string* error)
{
    *error = path + ": this build of the headless host reads and writes no image files";
    return false;
}

}  // namespace

bool ReadPng(const std::string& path, Picture*, std::string* error)
{
    return NoImageFiles(path, error);
}

bool DecodePng(const unsigned char*, size_t, const std::string& label, Picture*, std::string* error)
{
    return NoImageFiles(label, error);
}

bool WritePng(const std::string& path, const PF_EffectWorld&, std::string* error, int)
{
    return NoImageFiles(path, error);
}

bool WriteExr(const std::string& path, const PF_EffectWorld&, std::string* error)
{
    return NoImageFiles(path, error);
}

bool WriteImage(const std::string& path, const PF_EffectWorld&, std::string* error, int)
{
    return NoImageFiles(path, error);
}

bool WriteImageTo(OutputFile* file, const PF_EffectWorld&, std::string* error, int)
{
    return NoImageFiles(file->target(), error);
}

bool ReadExr(const std::string& path, A_long*, A_long*, std::vector<PF_PixelFloat>*, std::string* error)
{
    return NoImageFiles(path, error);
}

}  // namespace headless
