// A small reader of Windows PE images: machine, exported and imported names and resources.
// Used to check the cross-built module without running it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pe {

struct Image {
    std::vector<uint8_t> bytes;
    uint16_t machine = 0;
    bool pe32_plus = false;
    struct Section {
        uint32_t virtual_address, virtual_size, raw_offset, raw_size;
    };
    std::vector<Section> sections;
    uint32_t export_rva = 0, export_size = 0;
    uint32_t resource_rva = 0, resource_size = 0;
    uint32_t import_rva = 0;
};

// Reads and parses the headers; an empty optional with `error` set on failure.
std::optional<Image> Load(const std::string& path, std::string* error);

// The names in the export directory.
std::vector<std::string> ExportedNames(const Image& image);

// The functions imported by name, as "DLL!Function" with the DLL's name in upper case.
std::vector<std::string> ImportedNames(const Image& image);

// The data of the resource of the named type and numeric id (first language),
// or nothing.
std::optional<std::vector<uint8_t>> FindResource(const Image& image, const std::string& type_name, uint32_t id);

}  // namespace pe
