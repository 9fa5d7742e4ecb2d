#include "osdep/SettingsFile.h"

namespace tq::pql::osdep {

SettingsFile::SettingsFile(const StringBase<char>& fileName_, const StringBase<char>& section_)
    : defaultSection("Corvane"),
      defaultKey("Default"),
      section(section_),
      fileName(fileName_),
      document(std::make_unique<SettingsDocument>()),
      loaded(false) {
    loaded = document->Load(fileName.CStr()) == SettingsDocument::LoadOk;
    // A load that failed part-way keeps what it had read; none of that is used.
    if (!loaded) *document = SettingsDocument();
}

bool SettingsFile::GetInteger(const StringBase<char>& sectionName, const StringBase<char>& key,
                              std::int32_t& out) const {
    const StringBase<char>& useSection = sectionName.IsEmpty() ? defaultSection : sectionName;
    const StringBase<char>& useKey = key.IsEmpty() ? defaultKey : key;
    std::uint32_t value = 0;
    if (document->GetInteger(useSection.CStr(), useKey.CStr(), value) != 1) return false;
    out = static_cast<std::int32_t>(value);
    return true;
}

}  // namespace tq::pql::osdep
