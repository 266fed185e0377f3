/*
 * Holds the one process-wide pointer through which context-free suite functions reach their
 * services, and converts text between UTF-8 and the host's UTF-16. A suite function starts with
 * EnterCall, which loads the pointer and asks the failure injector about the call, and goes on
 * only when it gets services back. The pointer is atomic, but the object behind it is not owned
 * here, so it must outlive the calls that use it.
 */
#include "headless/project_services.h"

#include <atomic>

#include "headless/memory_suite.h"

namespace headless {

namespace {
std::atomic<ProjectServices*> g_services{nullptr};
}

void BindProjectServices(ProjectServices* services)
{
    g_services.store(services);
}

void UnbindProjectServices(ProjectServices* services)
{
    // Clears the pointer only if it still names these services, so a late unbind cannot remove a
    // host bound since.
    g_services.compare_exchange_strong(services, nullptr);
}

ProjectServices* EnterCall(const char* call, A_Err* err)
{
    ProjectServices* s = g_services.load();
    if (!s || !s->project) {
        *err = PF_Err_INTERNAL_STRUCT_DAMAGED;
        return nullptr;
    }
    *err = s->failures ? s->failures->Check(call) : 0;
    return *err ? nullptr : s;
}

void NoteLayerChange(ProjectServices* services, Layer* layer, bool created)
{
    if (services && services->on_layer_change) services->on_layer_change(layer, created);
}

AEGP_MemHandle NewUtf16MemHandle(ProjectServices* services, const std::string& utf8)
{
    std::u16string units;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        char32_t cp = 0xFFFD;
        // The lead byte gives the sequence length. A stray continuation byte counts as length 1
        // and becomes U+FFFD.
        int n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        if (n == 1) {
            cp = c < 0x80 ? c : 0xFFFD;
        } else if (i + size_t(n) <= utf8.size()) {
            cp = c & (0x7F >> n);
            for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + size_t(k)]) & 0x3F);
        } else {
            // A sequence cut off by the end of the string gives U+FFFD for this byte, and decoding
            // resumes at the next one.
            n = 1;
        }
        i += size_t(n);
        if (cp >= 0x10000) {
            // Above U+FFFF a surrogate pair is needed: U+1F600 leaves 0xF600, giving 0xD83D and
            // 0xDE00.
            cp -= 0x10000;
            units.push_back(char16_t(0xD800 + (cp >> 10)));
            units.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            units.push_back(char16_t(cp));
        }
    }
    units.push_back(0);
    AEGP_MemHandle h = NewMemHandle(services, units.size() * sizeof(char16_t));
    if (h) std::copy(units.begin(), units.end(), static_cast<char16_t*>(*h));
    return h;
}

std::string Utf16ToUtf8(const A_u_short* text)
{
    std::string out;
    for (size_t i = 0; text && text[i]; ++i) {
        char32_t cp = text[i];
        // Reading text[i + 1] stays in bounds because text[i] is not the terminator.
        if (cp >= 0xD800 && cp < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

}  // namespace headless
