// Small PNG files made byte by byte, for tests of the image reader: any
// header, chunks with right or wrong checksums, files cut short.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>

inline std::string PngBigEndian(uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

inline std::string PngChunk(const std::string& type, const std::string& data, bool right_checksum = true)
{
    const std::string body = type + data;
    uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
    if (!right_checksum) crc ^= 1;
    return PngBigEndian(uint32_t(data.size())) + body + PngBigEndian(crc);
}

inline std::string PngSignature()
{
    return "\x89PNG\r\n\x1a\n";
}

// The header chunk: 8-bit RGBA unless told otherwise.
inline std::string PngHeaderChunk(uint32_t width, uint32_t height, char depth = 8, char colour_type = 6)
{
    return PngChunk("IHDR", PngBigEndian(width) + PngBigEndian(height) + depth + colour_type + std::string(3, '\0'));
}

// Image data: `raw` (filter bytes and samples) deflated.
inline std::string PngDataChunk(const std::string& raw)
{
    uLongf size = compressBound(uLong(raw.size()));
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
             uLong(raw.size()));
    packed.resize(size);
    return PngChunk("IDAT", packed);
}

// A whole 8-bit RGBA file of opaque grey pixels, with `extra` chunks after the header.
inline std::string PngFile(uint32_t width, uint32_t height, const std::string& extra = "")
{
    std::string raw;
    for (uint32_t y = 0; y < height; ++y) {
        raw += '\0';  // no filter
        for (uint32_t x = 0; x < width; ++x) raw += std::string("\x80\x80\x80\xff", 4);
    }
    return PngSignature() + PngHeaderChunk(width, height) + extra + PngDataChunk(raw) + PngChunk("IEND", "");
}
