/*
 * Loads the document once, in the constructor, and sends each later lookup to that one document.
 */
#include "osdep/SettingsFile.h"

namespace tq::pql::osdep {

SettingsFile::SettingsFile(const StringBase<char>& fileName, const StringBase<char>& section)
    : defaultSection_("Corvane"),
      defaultKey_("Default"),
      section_(section),
      fileName_(fileName),
      document_(new SettingsDocument()),
      loaded_(false) {
    loaded_ = document_->Load(fileName_.CStr()) == SettingsDocument::LoadOk;
    // A load that failed part-way keeps what it had read; none of that is used.
    if (!loaded_) *document_.Get() = SettingsDocument();
}

bool SettingsFile::GetInteger(const StringBase<char>& sectionName, const StringBase<char>& key,
                              std::int32_t& out) const {
    // An empty name selects the fixed default, not the section given to the constructor.
    const StringBase<char>& useSection = sectionName.IsEmpty() ? defaultSection_ : sectionName;
    const StringBase<char>& useKey = key.IsEmpty() ? defaultKey_ : key;
    std::uint32_t value = 0;
    // The number goes to a local first, so `out` keeps its old content on failure.
    if (document_->GetInteger(useSection.CStr(), useKey.CStr(), value) != 1) return false;
    // Values above 2147483647 turn negative: 4294967295 becomes -1.
    out = static_cast<std::int32_t>(value);
    return true;
}

}  // namespace tq::pql::osdep
