// Image files: PNG pictures read as layer sources, and the effect's output
// written as PNG at 8 and 16 bits or as OpenEXR at 32-bit float, each in its
// format's convention: PNG holds straight colour (as the effect delivers
// it), OpenEXR premultiplied colour (colour multiplied by alpha). 16-bit
// worlds (0..32768) are widened to the PNG range 0..65535.
//
// A layer image is checked from its header before any buffer is sized: at
// most kMaxImageSide pixels a side and kMaxImagePixels in all, and no more
// than the file's bytes can hold. A damaged file is refused with libpng's
// reason (its warnings go into the message, never to the terminal). Every
// file is written whole or not at all (headless/output_file.h); one that
// cannot be written is named in the message with the system's reason.
#pragma once

#include <cstdint>
#include <string>

#include "headless/output_file.h"
#include "headless/project.h"

namespace headless {

constexpr uint32_t kMaxImageSide = 30000;
constexpr uint64_t kMaxImagePixels = uint64_t(1) << 26;  // 67,108,864
constexpr size_t kMaxImageFileBytes = size_t(512) << 20;

// Reads a PNG of any colour type and depth; the picture is premultiplied.
bool ReadPng(const std::string& path, Picture* picture, std::string* error);
// The same for PNG bytes in memory; `label` names them in messages.
bool DecodePng(const unsigned char* data, size_t size, const std::string& label, Picture* picture,
               std::string* error);

// PNG's zlib level: 1 writes fast, 9 small; 0 stores without compressing.
constexpr int kFastPngCompression = 1;

// 8 or 16-bit worlds at a zlib level 0..9.
bool WritePng(const std::string& path, const PF_EffectWorld& world, std::string* error,
              int compression = kFastPngCompression);
// Any depth, as float. The premultiplied copy it writes from is kept per
// thread and reused from file to file.
bool WriteExr(const std::string& path, const PF_EffectWorld& world, std::string* error);
// PNG for 8 and 16-bit worlds (at the zlib level), OpenEXR for float worlds.
bool WriteImage(const std::string& path, const PF_EffectWorld& world, std::string* error,
                int png_compression = kFastPngCompression);
// The same into a file the caller opened (OutputFile::Open), committed when whole.
bool WriteImageTo(OutputFile* file, const PF_EffectWorld& world, std::string* error,
                  int png_compression = kFastPngCompression);

// Reads an OpenEXR file's R, G, B, A channels (missing ones 0, alpha 1) as stored.
bool ReadExr(const std::string& path, A_long* width, A_long* height, std::vector<PF_PixelFloat>* pixels,
             std::string* error);

}  // namespace headless
