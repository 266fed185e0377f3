/*
 * Keeps preference values in nested maps behind one mutex and exposes them through a table of C
 * callbacks. A callback checks its pointers, gets the store from EnterStore, checks the type or
 * blob handle, and then calls a PersistentStore method that takes the lock for itself. A handle is
 * the address of a map node, so handles given out before an Open must not be used after it. Set
 * and Erase save before they return, under the same lock, and a failed write also raises a
 * process-wide flag.
 */
#include "headless/persistent_data.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "headless/input_file.h"
#include "headless/output_file.h"
#include "headless/printable_text.h"

namespace headless {

namespace {

using json = nlohmann::json;

// A write of a preferences file failed in this process.
std::atomic<bool> g_preferences_unsaved{false};

// Reads the text of a preferences file into `blobs`; null, or what is wrong
// with it. The file holds {"<blob type>": {"<section>": {"<key>": number}}}
// and nothing else.
template <class Blobs>
const char* ReadPreferences(const std::string& text, Blobs* blobs)
{
    // With exceptions turned off by the last argument, malformed text comes back as a discarded
    // value.
    const json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded()) return "it is not JSON";
    if (!doc.is_object()) return "it holds no preferences";
    for (const auto& [type_text, sections] : doc.items()) {
        // At most nine digits, so std::stol can neither throw nor overflow: 999999999 still fits a
        // 32-bit long. An empty or signed name is refused.
        const bool number = !type_text.empty() && type_text.size() < 10 &&
                            type_text.find_first_not_of("0123456789") == std::string::npos;
        if (!number || !sections.is_object()) return "it holds no preferences";
        // The range is not checked here: a type that GetApplicationBlob would refuse is still
        // kept, and Save writes it back.
        const auto type = AEGP_PersistentType(std::stol(type_text));
        auto& blob = (*blobs)[type];
        blob.type = type;
        for (const auto& [section, keys] : sections.items()) {
            if (!keys.is_object()) return "it holds no preferences";
            for (const auto& [key, v] : keys.items()) {
                // The spelling of the number picks the alternative: 3 loads as long long, 3.0 as
                // double. A string, boolean or null refuses the whole file.
                if (v.is_number_integer()) blob.sections[section][key] = v.template get<long long>();
                else if (v.is_number()) blob.sections[section][key] = v.template get<double>();
                else return "it holds no preferences";
            }
        }
    }
    return nullptr;
}

}  // namespace

bool PersistentStore::Open(const std::string& path, std::string* error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    path_ = path;
    writes_file_ = !path.empty();
    blobs_.clear();
    if (path.empty()) return true;
    // Read through the checks of every file the host is given: a pipe or a
    // device named here is refused at once instead of waited on.
    std::string text, why;
    // symlink_status does not follow links, so a dangling link counts as present and goes on to
    // ReadInputFile instead of passing for an absent file.
    std::error_code ec;
    // No file yet: an empty store.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return true;
    bool read = ReadInputFile(path, "preferences file", kMaxPreferencesBytes, &text, &why);
    if (read) {
        // A fault found midway leaves the entries read before it in blobs_, hence the clear below.
        const char* fault = ReadPreferences(text, &blobs_);
        if (fault) {
            read = false;
            why = "cannot read the preferences file \"" + PrintableText(path) + "\": " + fault;
        }
    }
    if (!read) {
        // A file that is not the host's preferences is somebody else's: it
        // stays as it is, and the preferences live in memory.
        blobs_.clear();
        writes_file_ = false;
        if (error) *error = why;
        return false;
    }
    return true;
}

// Creates the blob on first request. Nodes of a std::map do not move, so the address stays good
// while other types are added.
AEGP_PersistentBlobH PersistentStore::Blob(AEGP_PersistentType type)
{
    std::lock_guard<std::mutex> lock(mutex_);
    BlobData& b = blobs_[type];
    b.type = type;
    return reinterpret_cast<AEGP_PersistentBlobH>(&b);
}

// Compares addresses and never dereferences the handle, so a null or foreign one just gives null.
// The caller must hold mutex_.
PersistentStore::BlobData* PersistentStore::Find(AEGP_PersistentBlobH blob) const
{
    for (auto& [type, b] : blobs_) {
        if (reinterpret_cast<AEGP_PersistentBlobH>(const_cast<BlobData*>(&b)) == blob) return const_cast<BlobData*>(&b);
    }
    return nullptr;
}

// The lock is released on return, so the other methods look the handle up again under their own.
bool PersistentStore::IsBlob(AEGP_PersistentBlobH blob) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return Find(blob) != nullptr;
}

// Looks up with find rather than operator[], so asking for a missing key creates nothing; *value
// is left untouched on false.
bool PersistentStore::Get(AEGP_PersistentBlobH blob, const std::string& section, const std::string& key,
                          Value* value) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    BlobData* b = Find(blob);
    if (!b) return false;
    auto s = b->sections.find(section);
    if (s == b->sections.end()) return false;
    auto k = s->second.find(key);
    if (k == s->second.end()) return false;
    *value = k->second;
    return true;
}

// Creates the section and key as needed and replaces an old value together with its type. False
// means an unknown blob or a failed save; after a failed save the new value stays in memory.
bool PersistentStore::Set(AEGP_PersistentBlobH blob, const std::string& section, const std::string& key,
                          const Value& value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    BlobData* b = Find(blob);
    if (!b) return false;
    b->sections[section][key] = value;
    return Save();
}

bool PersistentStore::Erase(AEGP_PersistentBlobH blob, const std::string& section, const std::string& key)
{
    std::lock_guard<std::mutex> lock(mutex_);
    BlobData* b = Find(blob);
    if (!b) return false;
    auto s = b->sections.find(section);
    if (s == b->sections.end() || s->second.erase(key) == 0) return false;
    // An emptied section goes too, so that Sections counts only sections that hold keys.
    if (s->second.empty()) b->sections.erase(s);
    return Save();
}

int PersistentStore::Sections(AEGP_PersistentBlobH blob) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    BlobData* b = Find(blob);
    return b ? int(b->sections.size()) : 0;
}

// The caller must already hold mutex_, which is not recursive: locking it here again would
// deadlock. A store without a file counts as saved.
bool PersistentStore::Save()
{
    if (!writes_file_) return true;
    json doc = json::object();
    for (const auto& [type, b] : blobs_) {
        json& sections = doc[std::to_string(type)];
        // Set explicitly because a blob without sections would otherwise be written as null, and
        // ReadPreferences would then refuse the whole file; it is written as {} instead.
        sections = json::object();
        for (const auto& [section, keys] : b.sections) {
            for (const auto& [key, v] : keys) {
                if (std::holds_alternative<long long>(v)) sections[section][key] = std::get<long long>(v);
                else sections[section][key] = std::get<double>(v);
            }
        }
    }
    // Written beside the file and renamed over it, so a failure never leaves half a file.
    std::string error;
    if (WriteFileWhole(path_, doc.dump(2) + "\n", &error)) return true;
    // Said once, however many changes fail after it (a full disk fails them all).
    if (!g_preferences_unsaved.exchange(true)) {
        std::fprintf(stderr, "%s; the preferences were not saved\n", error.c_str());
    }
    return false;
}

bool PreferencesUnsaved()
{
    return g_preferences_unsaved.load();
}

namespace {

constexpr A_Err kBad = PF_Err_BAD_CALLBACK_PARAM;

// Callers read *err only after a null result, which is why they leave it uninitialised.
PersistentStore* EnterStore(const char* name, A_Err* err)
{
    ProjectServices* s = EnterCall(name, err);
    if (!s) return nullptr;
    if (!s->prefs) {
        *err = PF_Err_INTERNAL_STRUCT_DAMAGED;
        return nullptr;
    }
    return s->prefs;
}

A_Err GetApplicationBlob(AEGP_PersistentType type, AEGP_PersistentBlobH* blob)
{
    A_Err err;
    if (!blob) return kBad;
    *blob = nullptr;
    PersistentStore* p = EnterStore("AEGP_GetApplicationBlob", &err);
    if (!p) return err;
    // Checked before Blob, which would create an entry for whatever number it is given.
    if (type < AEGP_PersistentType_MACHINE_SPECIFIC || type > AEGP_PersistentType_MACHINE_SPECIFIC_PAPER) return kBad;
    *blob = p->Blob(type);
    return 0;
}

A_Err GetNumSections(AEGP_PersistentBlobH blob, A_long* n)
{
    A_Err err;
    if (!n) return kBad;
    PersistentStore* p = EnterStore("AEGP_GetNumSections", &err);
    if (!p) return err;
    if (!p->IsBlob(blob)) return kBad;
    *n = p->Sections(blob);
    return 0;
}

// A missing section or key is a successful call with *exists false; the value fetched is dropped.
A_Err DoesKeyExist(AEGP_PersistentBlobH blob, const A_char* section, const A_char* key, A_Boolean* exists)
{
    A_Err err;
    if (!section || !key || !exists) return kBad;
    PersistentStore* p = EnterStore("AEGP_DoesKeyExist", &err);
    if (!p) return err;
    if (!p->IsBlob(blob)) return kBad;
    PersistentStore::Value v;
    *exists = p->Get(blob, section, key, &v);
    return 0;
}

A_Err DeleteEntry(AEGP_PersistentBlobH blob, const A_char* section, const A_char* key)
{
    A_Err err;
    if (!section || !key) return kBad;
    PersistentStore* p = EnterStore("AEGP_DeleteEntry", &err);
    if (!p) return err;
    if (!p->IsBlob(blob)) return kBad;
    // The result is not passed on: deleting a missing key succeeds, and a failed save shows only
    // through PreferencesUnsaved.
    p->Erase(blob, section, key);
    return 0;
}

// A missing key gives the default (and is not an error), as the host does.
A_Err GetLong(AEGP_PersistentBlobH blob, const A_char* section, const A_char* key, A_long dflt, A_long* value)
{
    A_Err err;
    if (!section || !key || !value) return kBad;
    PersistentStore* p = EnterStore("AEGP_GetLong", &err);
    if (!p) return err;
    if (!p->IsBlob(blob)) return kBad;
    // A stored real is cut toward zero: 2.9 gives 2 and -2.9 gives -2.
    PersistentStore::Value v;
    if (!p->Get(blob, section, key, &v)) *value = dflt;
    else if (std::holds_alternative<long long>(v)) *value = A_long(std::get<long long>(v));
    else *value = A_long(std::get<double>(v));
    return 0;
}

A_Err SetLong(AEGP_PersistentBlobH blob, const A_char* section, const A_char* key, A_long value)
{
    A_Err err;
    if (!section || !key) return kBad;
    PersistentStore* p = EnterStore("AEGP_SetLong", &err);
    if (!p) return err;
    if (!p->IsBlob(blob)) return kBad;
    // The cast selects the integer alternative of Value. An error here can mean that only the file
    // write failed, with the new value already readable.
    return p->Set(blob, section, key, (long long)value) ? A_Err(0) : A_Err(PF_Err_INTERNAL_STRUCT_DAMAGED);
}

A_Err GetFpLong(AEGP_PersistentBlobH blob, const A_char* section, const A_char* key, A_FpLong dflt, A_FpLong* value)
{
    A_Err err;
    if (!section || !key || !value) return kBad;
    PersistentStore* p = EnterStore("AEGP_GetFpLong", &err);
    if (!p) return err;
    if (!p->IsBlob(blob)) return kBad;
    // A stored integer is converted, so 3 written by SetLong reads as 3.0.
    PersistentStore::Value v;
    if (!p->Get(blob, section, key, &v)) *value = dflt;
    else if (std::holds_alternative<long long>(v)) *value = double(std::get<long long>(v));
    else *value = std::get<double>(v);
    return 0;
}

A_Err SetFpLong(AEGP_PersistentBlobH blob, const A_char* section, const A_char* key, A_FpLong value)
{
    A_Err err;
    if (!section || !key) return kBad;
    PersistentStore* p = EnterStore("AEGP_SetFpLong", &err);
    if (!p) return err;
    if (!p->IsBlob(blob)) return kBad;
    return p->Set(blob, section, key, value) ? A_Err(0) : A_Err(PF_Err_INTERNAL_STRUCT_DAMAGED);
}

// Filled by position, so the order must match the members of AEGP_PersistentDataSuite4.
const AEGP_PersistentDataSuite4 kSuite = {GetApplicationBlob, GetNumSections, DoesKeyExist, DeleteEntry,
                                          GetLong,            SetLong,        GetFpLong,    SetFpLong};

}  // namespace

const AEGP_PersistentDataSuite4* PersistentDataSuite()
{
    return &kSuite;
}

}  // namespace headless
