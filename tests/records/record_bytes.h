// Expected stored forms written field by field at their offsets, so that tests
// check the byte layout independently of the record structs.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

using Bytes = std::vector<unsigned char>;

inline void PutU32(Bytes& b, size_t offset, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[offset + i] = uint8_t(v >> (8 * i));
}

inline void PutF32(Bytes& b, size_t offset, float v)
{
    uint32_t u;
    std::memcpy(&u, &v, 4);
    PutU32(b, offset, u);
}

template <class Record>
Bytes BytesOf(const Record& r)
{
    const auto* p = reinterpret_cast<const unsigned char*>(&r);
    return Bytes(p, p + sizeof r);
}

template <class Record>
Record RecordOf(const Bytes& b)
{
    Record r;
    std::memcpy(&r, b.data(), sizeof r);
    return r;
}

// The default records, field by field.
inline Bytes DefaultBoardBytes()
{
    Bytes b(32, 0);
    PutU32(b, 0, 0x51424431);  // "QBD1"
    PutU32(b, 4, 2);
    for (int i = 0; i < 8; ++i) b[16 + i] = b[24 + i] = uint8_t(i);
    return b;
}

inline Bytes DefaultCurveBytes()
{
    Bytes b(272, 0);
    PutU32(b, 0, 0x51504331);  // "QPC1"
    PutU32(b, 4, 1);
    PutU32(b, 8, 2);
    PutF32(b, 16 + 4, 1.0f);  // x[1]
    PutF32(b, 144, 1.0f);     // y[0]
    PutF32(b, 144 + 4, 1.0f); // y[1]
    return b;
}

inline Bytes DefaultGradientBytes()
{
    Bytes b(336, 0);
    PutU32(b, 0, 0x51504731);  // "QPG1"
    PutU32(b, 4, 1);
    PutU32(b, 8, 2);
    PutF32(b, 16 + 4, 1.0f);  // position[1]
    for (int i = 0; i < 16; ++i) {
        PutF32(b, 80 + 4 * i, 0.5f);
        PutF32(b, 144 + 4 * i, 1.0f);
        PutF32(b, 208 + 4 * i, 1.0f);
        PutF32(b, 272 + 4 * i, 1.0f);
    }
    return b;
}

inline Bytes DefaultMixBytes()
{
    Bytes b(80, 0);
    PutU32(b, 0, 0x514d5831);  // "QMX1"
    PutU32(b, 4, 1);
    PutU32(b, 8, 16);
    PutF32(b, 16, 1.0f);
    return b;
}
