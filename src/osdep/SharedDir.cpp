/*
 * Finds the shared directory by trying three sources in order of preference. An exception from
 * either registry source means "try the next one"; only the last source lets its exception reach
 * the caller.
 */
#include "osdep/SharedDir.h"

#include "foundation/Exceptions.h"
#include "foundation/Win32.h"
#include "osdep/RegKey.h"
#include "osdep/WideText.h"

#include <shlobj.h>

namespace tq::pql::osdep {

namespace {

// Reads one string value of HKLM\Software\Corvane\Common\Installer in the 32-bit view.
StringBase<wchar> ReadInstallerValue(const char* name) {
    RegKey key(LocalMachine32, WideFromAscii("Common\\Installer"));
    return key.QueryString(WideFromAscii(name));
}

StringBase<wchar> ProgramFilesSharedDir() {
    char folder[MAX_PATH] = {};
    // SHGetFolderPathA takes no buffer size: it expects room for MAX_PATH characters.
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, folder))) {
        TQ_THROW(exception::NotFound2(StringBase<char>("Corvane Shared Directory")));
    }
    return JoinPath(StringBase<wchar>(folder), WideFromAscii("Corvane\\Shared"));
}

}  // namespace

StringBase<wchar> GetTQSharedDir() {
    try {
        return ReadInstallerValue("TQSHAREDDIR");
    } catch (const exception::Exception&) {}
    try {
        // If the read throws, JoinPath is never reached, so a bare "Shared" is not returned.
        return JoinPath(ReadInstallerValue("TQDIR"), WideFromAscii("Shared"));
    } catch (const exception::Exception&) {}
    return ProgramFilesSharedDir();
}

}  // namespace tq::pql::osdep
