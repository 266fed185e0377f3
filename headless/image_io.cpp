#include "headless/image_io.h"

#include <algorithm>
#include <png.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfOutputFile.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <vector>

#include "headless/input_file.h"
#include "headless/output_file.h"
#include "headless/world.h"

namespace headless {

namespace {

bool Fail(std::string* error, const std::string& message)
{
    if (error) *error = message;
    return false;
}

}  // namespace

namespace {

// What libpng said while decoding: the error that stopped it, its warnings,
// or our own refusal of what the header asks for.
struct PngMessages {
    std::string error;
    std::vector<std::string> warnings;
    std::string refusal;
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp message)
{
    static_cast<PngMessages*>(png_get_error_ptr(png))->error = message;
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp png, png_const_charp message)
{
    constexpr size_t kMostWarnings = 4;
    auto* m = static_cast<PngMessages*>(png_get_error_ptr(png));
    if (m->warnings.size() < kMostWarnings) m->warnings.emplace_back(message);
}

struct PngBytes {
    const unsigned char* data;
    size_t size;
    size_t at;
};

void ReadPngBytes(png_structp png, png_bytep out, size_t n)
{
    auto* in = static_cast<PngBytes*>(png_get_io_ptr(png));
    if (n > in->size - in->at) png_error(png, "the file ends early");
    std::memcpy(out, in->data + in->at, n);
    in->at += n;
}

// The decoded rows: RGBA at 8 or 16 bits, 16-bit samples in host order,
// packed row after row as a picture keeps them.
struct PngImage {
    png_uint_32 width = 0, height = 0;
    int depth = 8;
    PixelVector<unsigned char> data;
    std::vector<png_bytep> rows;
};

// Refuses, from the header alone, a picture beyond the limits or one that
// the file's bytes cannot hold (deflate makes at most kMostInflation bytes of
// one), before any buffer is sized from it: false with `refusal` set.
bool CheckPngHeader(png_structp png, png_infop info, size_t file_bytes, std::string* refusal)
{
    constexpr uint64_t kMostInflation = 1032;
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    const std::string size = std::to_string(w) + " x " + std::to_string(h) + " pixels";
    if (w > kMaxImageSide || h > kMaxImageSide || uint64_t(w) * h > kMaxImagePixels) {
        *refusal = "is " + size + "; layer images may have at most " + std::to_string(kMaxImageSide) +
                   " pixels a side and " + std::to_string(kMaxImagePixels) + " pixels in all";
        return false;
    }
    const uint64_t bits = uint64_t(w) * h * png_get_channels(png, info) * png_get_bit_depth(png, info);
    if (bits / 8 > kMostInflation * file_bytes) {
        *refusal = "is a damaged PNG file: its header says " + size + ", more than its " +
                   std::to_string(file_bytes) + " bytes can hold";
        return false;
    }
    return true;
}

// libpng sizes a chunk's buffer from the length in its header before it
// reads the chunk, so every length is first checked against the bytes that
// follow it; empty when all fit.
std::string ChunkBeyondTheEnd(const unsigned char* data, size_t size)
{
    constexpr size_t kFraming = 12;  // length, type and checksum
    for (size_t at = 8; at + 8 <= size;) {
        const uint32_t length = (uint32_t(data[at]) << 24) | (uint32_t(data[at + 1]) << 16) |
                                (uint32_t(data[at + 2]) << 8) | uint32_t(data[at + 3]);
        const size_t left = size - at;
        if (length > left || kFraming > left - length) {
            return "a chunk at byte " + std::to_string(at) + " claims " + std::to_string(length) +
                   " bytes, more than the file holds after it";
        }
        if (std::memcmp(data + at + 4, "IEND", 4) == 0) break;
        at += kFraming + length;
    }
    return std::string();
}

// Decodes everything after the signature. libpng's errors longjmp back to
// setjmp here, so this frame holds no object with a destructor, nothing
// touched after setjmp is read after the jump but through the pointers it
// was given, and no C++ object is alive in a callee when libpng jumps.
bool DecodeRows(PngBytes* input, PngImage* image, PngMessages* messages)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, messages, OnPngError, OnPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        messages->error = "out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, input, ReadPngBytes);
    png_set_sig_bytes(png, 8);
    // Our own limits speak first; libpng's would refuse sizes without saying ours.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_read_info(png, info);
    if (!CheckPngHeader(png, info, input->size, &messages->refusal)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // Everything becomes RGBA at 8 or 16 bits, 16-bit samples in host order.
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xffff, PNG_FILLER_AFTER);
    if (png_get_bit_depth(png, info) == 16) png_set_swap(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    image->width = png_get_image_width(png, info);
    image->height = png_get_image_height(png, info);
    image->depth = png_get_bit_depth(png, info);
    const size_t rowbytes = png_get_rowbytes(png, info);
    image->data.resize(rowbytes * image->height);
    image->rows.resize(image->height);
    for (png_uint_32 y = 0; y < image->height; ++y) image->rows[y] = image->data.data() + y * rowbytes;
    png_read_image(png, image->rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

bool DecodePng(const unsigned char* data, size_t size, const std::string& label, Picture* picture,
               std::string* error)
{
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0) return Fail(error, "\"" + label + "\" is not a PNG file");
    if (const std::string why = ChunkBeyondTheEnd(data, size); !why.empty()) {
        return Fail(error, "\"" + label + "\" is a damaged PNG file: " + why);
    }
    PngBytes input{data, size, 8};
    PngImage image;
    PngMessages messages;
    if (!DecodeRows(&input, &image, &messages)) {
        if (!messages.refusal.empty()) return Fail(error, "\"" + label + "\" " + messages.refusal);
        std::string why = "\"" + label + "\" is a damaged PNG file: " + messages.error;
        for (size_t i = 0; i < messages.warnings.size(); ++i) {
            why += (i == 0 ? " (after the warnings: " : "; ") + messages.warnings[i];
        }
        if (!messages.warnings.empty()) why += ")";
        return Fail(error, why);
    }
    picture->width = A_long(image.width);
    picture->height = A_long(image.height);
    picture->depth = image.depth;
    picture->pixels.clear();
    picture->pixels.shrink_to_fit();
    picture->samples = std::move(image.data);
    return true;
}

bool ReadPng(const std::string& path, Picture* picture, std::string* error)
{
    std::string bytes;
    if (!ReadInputFile(path, "image file", kMaxImageFileBytes, &bytes, error)) return false;
    return DecodePng(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), path, picture, error);
}

namespace {

// A PNG being written: its file, and why writing stopped (libpng's message,
// or the system's reason when a write to the file failed).
struct PngOutput {
    FILE* file;
    std::string error;
    int reason = 0;
};

[[noreturn]] void OnPngWriteError(png_structp png, png_const_charp message)
{
    static_cast<PngOutput*>(png_get_error_ptr(png))->error = message;
    png_longjmp(png, 1);
}

// Writing raises no warning worth a word; none reaches the terminal.
void OnPngWriteWarning(png_structp, png_const_charp) {}

void WritePngBytes(png_structp png, png_bytep data, size_t n)
{
    auto* out = static_cast<PngOutput*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, n, out->file) != n) {
        out->reason = errno;
        png_error(png, "the file took fewer bytes than written");
    }
}

void FlushPngBytes(png_structp png)
{
    auto* out = static_cast<PngOutput*>(png_get_io_ptr(png));
    if (std::fflush(out->file) != 0) {
        out->reason = errno;
        png_error(png, "the file took fewer bytes than written");
    }
}

// An OpenEXR stream over a file being written, keeping the system's reason
// when a write fails (OpenEXR then gets an exception, as it expects).
class ExrFileStream final : public Imf::OStream {
public:
    ExrFileStream(FILE* file, const std::string& path) : Imf::OStream(path.c_str()), file_(file) {}
    void write(const char c[], int n) override
    {
        if (std::fwrite(c, 1, size_t(n), file_) != size_t(n)) Refuse();
    }
    uint64_t tellp() override
    {
        const long long at = ftello(file_);
        if (at < 0) Refuse();
        return uint64_t(at);
    }
    void seekp(uint64_t position) override
    {
        if (fseeko(file_, off_t(position), SEEK_SET) != 0) Refuse();
    }
    int reason = 0;

private:
    [[noreturn]] void Refuse()
    {
        reason = errno ? errno : EIO;
        throw std::runtime_error(std::strerror(reason));
    }
    FILE* file_;
};

// Writes a PNG into `file` and commits it: the file appears under its name
// only when whole, and a failure part way leaves the name as it was.
bool WritePngTo(OutputFile& file, const PF_EffectWorld& world, std::string* error, int compression)
{
    const std::string& path = file.target();
    const int depth = WorldDepth(world);
    if (depth == 32) return Fail(error, "a float world is written as OpenEXR, not PNG");
    if (!world.data || world.width <= 0 || world.height <= 0) return Fail(error, "the world holds no pixels");
    PngOutput output{file.file(), {}, 0};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &output, OnPngWriteError, OnPngWriteWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return Fail(error, CannotWrite(path, "out of memory"));
    }
    const int bytes = depth == 16 ? 2 : 1;
    std::vector<unsigned char> row(size_t(world.width) * 4 * size_t(bytes));
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        // A write the file refused has the system's reason; anything else is libpng's.
        if (output.reason != 0) return file.Commit(error, output.reason);
        return Fail(error, CannotWrite(path, output.error));
    }
    png_set_write_fn(png, &output, WritePngBytes, FlushPngBytes);
    // Fast levels filter each row one way only; the slower ones try every filter.
    compression = std::clamp(compression, 0, 9);
    png_set_compression_level(png, compression);
    if (compression <= 3) png_set_filter(png, PNG_FILTER_TYPE_BASE, compression == 0 ? PNG_FILTER_NONE : PNG_FILTER_SUB);
    png_set_IHDR(png, info, png_uint_32(world.width), png_uint_32(world.height), depth, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (A_long y = 0; y < world.height; ++y) {
        const auto* src = static_cast<const unsigned char*>(world.data) + size_t(y) * size_t(world.rowbytes);
        for (A_long x = 0; x < world.width; ++x) {
            if (depth == 16) {
                const auto* p = reinterpret_cast<const PF_Pixel16*>(src) + x;
                const unsigned v[4] = {p->red, p->green, p->blue, p->alpha};
                for (int k = 0; k < 4; ++k) {
                    // 0..32768 to 0..65535, big-endian as PNG stores it.
                    const unsigned w = (std::min(v[k], 32768u) * 65535u + 16384u) / 32768u;
                    row[size_t(x) * 8 + size_t(k) * 2] = static_cast<unsigned char>(w >> 8);
                    row[size_t(x) * 8 + size_t(k) * 2 + 1] = static_cast<unsigned char>(w & 0xff);
                }
            } else {
                const auto* p = reinterpret_cast<const PF_Pixel8*>(src) + x;
                row[size_t(x) * 4 + 0] = p->red;
                row[size_t(x) * 4 + 1] = p->green;
                row[size_t(x) * 4 + 2] = p->blue;
                row[size_t(x) * 4 + 3] = p->alpha;
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // What the C library still buffers reaches the file in the commit (a full disk shows there).
    return file.Commit(error);
}

// The same for OpenEXR.
bool WriteExrTo(OutputFile& file, const PF_EffectWorld& world, std::string* error)
{
    const std::string& path = file.target();
    if (!world.data || world.width <= 0 || world.height <= 0) return Fail(error, "the world holds no pixels");
    const size_t n = size_t(world.width) * size_t(world.height);
    // R, G, B, A per pixel, premultiplied; one buffer per thread, grown when
    // a larger frame comes.
    thread_local std::vector<float> buffer;
    if (buffer.size() < n * 4) buffer.resize(n * 4);
    const int depth = WorldDepth(world);
    for (A_long y = 0; y < world.height; ++y) {
        float* out = buffer.data() + size_t(y) * size_t(world.width) * 4;
        const auto* row = static_cast<const unsigned char*>(world.data) + size_t(y) * size_t(world.rowbytes);
        for (A_long x = 0; x < world.width; ++x, out += 4) {
            // The world holds straight colour; OpenEXR's convention is premultiplied.
            PF_PixelFloat p;
            if (depth == 32) p = reinterpret_cast<const PF_PixelFloat*>(row)[x];
            else p = ReadPixel(world, x, y);
            out[0] = p.red * p.alpha;
            out[1] = p.green * p.alpha;
            out[2] = p.blue * p.alpha;
            out[3] = p.alpha;
        }
    }
    ExrFileStream stream(file.file(), path);
    try {
        Imf::Header header(world.width, world.height);
        const char* names[4] = {"R", "G", "B", "A"};
        Imf::FrameBuffer fb;
        for (int k = 0; k < 4; ++k) {
            header.channels().insert(names[k], Imf::Channel(Imf::FLOAT));
            fb.insert(names[k], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(buffer.data() + k), 4 * sizeof(float),
                                           4 * sizeof(float) * size_t(world.width)));
        }
        Imf::OutputFile exr(stream, header);
        exr.setFrameBuffer(fb);
        exr.writePixels(world.height);
    } catch (const std::exception& e) {
        if (stream.reason != 0) return file.Commit(error, stream.reason);
        return Fail(error, CannotWrite(path, e.what()));
    }
    // The file's last bytes are written when the OpenEXR file closes, above.
    if (stream.reason != 0) return file.Commit(error, stream.reason);
    return file.Commit(error);
}

}  // namespace

bool WritePng(const std::string& path, const PF_EffectWorld& world, std::string* error, int compression)
{
    OutputFile file;
    return file.Open(path, error) && WritePngTo(file, world, error, compression);
}

bool WriteExr(const std::string& path, const PF_EffectWorld& world, std::string* error)
{
    OutputFile file;
    return file.Open(path, error) && WriteExrTo(file, world, error);
}

bool WriteImage(const std::string& path, const PF_EffectWorld& world, std::string* error, int png_compression)
{
    OutputFile file;
    return file.Open(path, error) && WriteImageTo(&file, world, error, png_compression);
}

bool WriteImageTo(OutputFile* file, const PF_EffectWorld& world, std::string* error, int png_compression)
{
    return WorldDepth(world) == 32 ? WriteExrTo(*file, world, error) : WritePngTo(*file, world, error, png_compression);
}

bool ReadExr(const std::string& path, A_long* width, A_long* height, std::vector<PF_PixelFloat>* pixels,
             std::string* error)
{
    try {
        Imf::InputFile file(path.c_str());
        const Imath::Box2i dw = file.header().dataWindow();
        const A_long w = dw.max.x - dw.min.x + 1, h = dw.max.y - dw.min.y + 1;
        const size_t n = size_t(w) * size_t(h);
        std::vector<float> planes[4];
        const char* names[4] = {"R", "G", "B", "A"};
        Imf::FrameBuffer fb;
        for (int k = 0; k < 4; ++k) {
            planes[k].assign(n, 0.0f);
            char* base = reinterpret_cast<char*>(planes[k].data()) -
                         (size_t(dw.min.x) + size_t(dw.min.y) * size_t(w)) * sizeof(float);
            fb.insert(names[k], Imf::Slice(Imf::FLOAT, base, sizeof(float), sizeof(float) * size_t(w), 1, 1,
                                           k == 3 ? 1.0 : 0.0));
        }
        file.setFrameBuffer(fb);
        file.readPixels(dw.min.y, dw.max.y);
        *width = w;
        *height = h;
        pixels->resize(n);
        for (size_t i = 0; i < n; ++i) (*pixels)[i] = {planes[3][i], planes[0][i], planes[1][i], planes[2][i]};
    } catch (const std::exception& e) {
        return Fail(error, "cannot read \"" + path + "\": " + e.what());
    }
    return true;
}

}  // namespace headless
