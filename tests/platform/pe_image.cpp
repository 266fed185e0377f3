/*
 * Loads a PE file whole into memory and answers questions about it from the raw bytes. Load checks
 * the signatures and records the section table and the addresses of the export, import and
 * resource directories; the query functions need an Image it has filled. They turn each relative
 * virtual address into a file offset through Offset, then read little-endian fields with U16 and
 * U32. Those give 0 past the end of the data, which also ends the table walks that stop at a zero
 * entry.
 */
#include "pe_image.h"

#include <cctype>
#include <fstream>
#include <iterator>

namespace pe {

namespace {

uint16_t U16(const std::vector<uint8_t>& b, size_t at)
{
    return at + 2 <= b.size() ? uint16_t(b[at] | (b[at + 1] << 8)) : 0;
}

// Each byte is widened to uint32_t before the shift, since a byte of 0x80 or more shifted by 24
// would not fit a signed int.
uint32_t U32(const std::vector<uint8_t>& b, size_t at)
{
    return at + 4 <= b.size() ? uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) |
                                    (uint32_t(b[at + 3]) << 24)
                              : 0;
}

// File offset of a relative virtual address, or 0 when no section holds it.
size_t Offset(const Image& image, uint32_t rva)
{
    for (const Image::Section& s : image.sections) {
        // The two sizes may differ, through file padding or a zero-filled tail in memory, so the
        // larger one bounds the section. With virtual_address 0x1000 and raw_offset 0x400, address
        // 0x1010 gives offset 0x410.
        const uint32_t size = s.virtual_size > s.raw_size ? s.virtual_size : s.raw_size;
        if (rva >= s.virtual_address && rva < s.virtual_address + size) return s.raw_offset + (rva - s.virtual_address);
    }
    return 0;
}

// Stops at a zero byte or at the end of the data, whichever comes first.
std::string CString(const std::vector<uint8_t>& b, size_t at)
{
    std::string s;
    while (at < b.size() && b[at]) s += char(b[at++]);
    return s;
}

}  // namespace

// `error` is written without a null check on each failure, so callers must pass a string.
std::optional<Image> Load(const std::string& path, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open " + path;
        return std::nullopt;
    }
    Image image;
    image.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const std::vector<uint8_t>& b = image.bytes;
    // The DOS header takes 64 bytes, and its last field, at 0x3C, holds the offset of the PE
    // signature read next.
    if (b.size() < 64 || b[0] != 'M' || b[1] != 'Z') {
        *error = "not an MZ image";
        return std::nullopt;
    }
    const uint32_t pe_at = U32(b, 0x3C);
    // The bytes 'P', 'E', 0, 0 read as a little-endian number.
    if (U32(b, pe_at) != 0x00004550) {
        *error = "no PE signature";
        return std::nullopt;
    }
    const size_t coff = pe_at + 4;
    image.machine = U16(b, coff);
    const uint16_t sections = U16(b, coff + 2);
    const uint16_t optional_size = U16(b, coff + 16);
    const size_t opt = coff + 20;
    image.pe32_plus = U16(b, opt) == 0x20B;
    // The directory array starts 112 bytes into the optional header in PE32+ and 96 in PE32,
    // because some fields before it are wider. Its entry count is the 4 bytes just before it.
    const size_t dirs = opt + (image.pe32_plus ? 112 : 96);
    const uint32_t dir_count = U32(b, dirs - 4);
    // Entries are 8 bytes, an address and a size: 0 is exports, 1 imports, 2 resources. Entries
    // past the count do not exist, so their fields keep the default 0, which the queries take as
    // absent.
    if (dir_count > 0) {
        image.export_rva = U32(b, dirs);
        image.export_size = U32(b, dirs + 4);
    }
    if (dir_count > 1) image.import_rva = U32(b, dirs + 8);
    if (dir_count > 2) {
        image.resource_rva = U32(b, dirs + 16);
        image.resource_size = U32(b, dirs + 20);
    }
    // The optional header's length varies with its directory count, so the section table is found
    // from the recorded size.
    const size_t table = opt + optional_size;
    for (uint16_t i = 0; i < sections; ++i) {
        const size_t s = table + 40 * i;
        // The file stores size before address, for memory and file alike, while Section has the
        // address first; hence the crossed offsets 12, 8, 20, 16.
        image.sections.push_back({U32(b, s + 12), U32(b, s + 8), U32(b, s + 20), U32(b, s + 16)});
    }
    return image;
}

std::vector<std::string> ExportedNames(const Image& image)
{
    std::vector<std::string> names;
    const size_t dir = Offset(image, image.export_rva);
    if (!image.export_rva || !dir) return names;
    // Offsets 24 and 32 hold the number of names and the address of the name table, so functions
    // exported only by ordinal do not appear.
    const uint32_t count = U32(image.bytes, dir + 24);
    const size_t name_table = Offset(image, U32(image.bytes, dir + 32));
    for (uint32_t i = 0; i < count && name_table; ++i) {
        names.push_back(CString(image.bytes, Offset(image, U32(image.bytes, name_table + 4 * i))));
    }
    return names;
}

std::vector<std::string> ImportedNames(const Image& image)
{
    std::vector<std::string> names;
    const std::vector<uint8_t>& b = image.bytes;
    // Lookup entries: 8 bytes in PE32+, 4 in PE32; the top bit marks an import by ordinal.
    const size_t entry_size = image.pe32_plus ? 8 : 4;
    const uint64_t by_ordinal = image.pe32_plus ? (1ull << 63) : (1ull << 31);
    auto entry = [&](size_t at) {
        return image.pe32_plus ? (uint64_t(U32(b, at + 4)) << 32) | U32(b, at) : uint64_t(U32(b, at));
    };
    // One 20-byte descriptor per DLL, ending with an empty one.
    for (size_t d = Offset(image, image.import_rva); image.import_rva && d && U32(b, d + 12); d += 20) {
        std::string dll = CString(b, Offset(image, U32(b, d + 12)));
        // DLL names are not case-sensitive on Windows, so one case lets callers compare whole
        // strings. Function names keep theirs.
        for (char& c : dll) c = char(std::toupper(static_cast<unsigned char>(c)));
        // The lookup table is preferred; when a descriptor has none, the address table at offset
        // 16 has the same entries on disk.
        const uint32_t lookup = U32(b, d) ? U32(b, d) : U32(b, d + 16);
        for (size_t t = Offset(image, lookup); t && entry(t); t += entry_size) {
            // A name entry points at a 2-byte hint followed by the name.
            if (!(entry(t) & by_ordinal)) names.push_back(dll + "!" + CString(b, Offset(image, uint32_t(entry(t))) + 2));
        }
    }
    return names;
}

// Resources form three levels, type, id and language, each found with the same lambda. The high
// bit of an entry's target marks a subdirectory: it must be set after the first two levels and
// clear after the third, where the target is the data entry.
std::optional<std::vector<uint8_t>> FindResource(const Image& image, const std::string& type_name, uint32_t id)
{
    const std::vector<uint8_t>& b = image.bytes;
    const size_t root = Offset(image, image.resource_rva);
    if (!image.resource_rva || !root) return std::nullopt;

    // Walks one directory level; returns the entry's target offset (relative
    // to the resource section) matching `match`, with its subdirectory bit.
    auto find = [&](size_t dir, auto match) -> std::optional<uint32_t> {
        // Named entries come first and numeric ones follow in the same array, after a 16-byte
        // header, so one loop covers both.
        const uint16_t named = U16(b, dir + 12), ids = U16(b, dir + 14);
        for (uint32_t i = 0; i < uint32_t(named) + ids; ++i) {
            const size_t entry = dir + 16 + 8 * i;
            if (match(U32(b, entry))) return U32(b, entry + 4);
        }
        return std::nullopt;
    };
    // A set high bit means the field is an offset from the resource root to a 16-bit length
    // followed by UTF-16 text; without it the field is a numeric id and cannot match a type name.
    auto name_is = [&](uint32_t name_field) {
        if (!(name_field & 0x80000000u)) return false;
        const size_t at = root + (name_field & 0x7FFFFFFFu);
        const uint16_t len = U16(b, at);
        std::string name;
        for (uint16_t k = 0; k < len; ++k) name += char(std::toupper(U16(b, at + 2 + 2 * k) & 0xFF));
        std::string want = type_name;
        for (char& c : want) c = char(std::toupper(static_cast<unsigned char>(c)));
        return name == want;
    };

    auto type = find(root, name_is);
    if (!type || !(*type & 0x80000000u)) return std::nullopt;
    auto item = find(root + (*type & 0x7FFFFFFFu), [&](uint32_t f) { return f == id; });
    if (!item || !(*item & 0x80000000u)) return std::nullopt;
    auto lang = find(root + (*item & 0x7FFFFFFFu), [](uint32_t) { return true; });
    if (!lang || (*lang & 0x80000000u)) return std::nullopt;
    const size_t data_entry = root + *lang;
    // Unlike the directory offsets, which count from the root, the data entry holds a relative
    // virtual address and has to go through the section table.
    const size_t data = Offset(image, U32(b, data_entry));
    const uint32_t size = U32(b, data_entry + 4);
    if (!data || data + size > b.size()) return std::nullopt;
    return std::vector<uint8_t>(b.begin() + data, b.begin() + data + size);
}

}  // namespace pe
