// The settings file as the rest of the library uses it: loaded once at construction, every
// failure (missing file, section or key, a value that is no non-negative number) read as an
// absent value. Part of the portable core.
#pragma once

#include <cstdint>

#include "foundation/StringBase.h"
#include "foundation/UniqueResource.h"
#include "osdep/SettingsDocument.h"

namespace tq::pql::osdep {

class SettingsFile {
public:
    // Loads `fileName` (a bare name is looked for in the current directory). A file that cannot
    // be read, wholly or in part, leaves the document empty; nothing is thrown for it.
    SettingsFile(const StringBase<char>& fileName, const StringBase<char>& section);

    // True and `out` (the value's 32-bit pattern) when `key` of `section` holds a number from
    // 0 to 4294967295. An empty section means "Corvane", an empty key "Default".
    bool GetInteger(const StringBase<char>& section, const StringBase<char>& key, std::int32_t& out) const;

    const StringBase<char>& Section() const { return section_; }
    bool IsLoaded() const { return loaded_; }

private:
    StringBase<char> defaultSection_;
    StringBase<char> defaultKey_;
    StringBase<char> section_;
    StringBase<char> fileName_;
    UniqueObject<SettingsDocument> document_;
    bool loaded_;
};

}  // namespace tq::pql::osdep
