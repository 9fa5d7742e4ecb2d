/*
 * Finds the maker's shared directory by trying three sources in a fixed order and stopping at the
 * first usable one. Both registry sources go through ReadInstallerValue, which turns a failed read
 * or a refused path into false, so a bad value moves the search on instead of failing the caller.
 * When the program-files folder cannot be had either, NotFound2 reaches the caller. No result is
 * kept between calls.
 */
#include "osdep/SharedDir.h"

#include "foundation/Exceptions.h"
#include "foundation/Win32.h"
#include "osdep/RegKey.h"
#include "osdep/Trace.h"
#include "osdep/WideText.h"

#include <shlobj.h>

namespace tq::pql::osdep {

namespace {

// "  ~ the registry value <name> ..." with why its value is not used.
template <class Describe>
void TraceIgnored(const char* name, Describe&& describe) noexcept {
    if (trace::Enabled(trace::Level::Calls)) {
        trace::Line line;
        line.Text("  ~ the shared directory's registry value ").Text(name);
        line.Text(" of HKLM\\Software\\Corvane\\Common\\Installer (32-bit view) ");
        describe(line);
        line.Text(": ignored, the next source follows");
        line.Write();
    }
}

// The value `name`, or false when it is absent or not used (traced then, but for an absent
// key or value). Exceptions outside the hierarchy pass.
bool ReadInstallerValue(const char* name, StringBase<wchar>& value) {
    try {
        RegKey key(LocalMachine32, WideFromAscii("Common\\Installer"));
        value = key.QueryString(WideFromAscii(name));
    } catch (const WinError& e) {
        // An absent key or value only means that this source was not set up, so it stays silent;
        // another error, such as denied access, is traced.
        if (e.GetOSErrorCode() != ERROR_FILE_NOT_FOUND) {
            TraceIgnored(name, [&](trace::Line& line) {
                line.Text("could not be read (error ").Decimal(e.GetOSErrorCode()).Text(")");
            });
        }
        return false;
    } catch (const exception::InvalidOperation&) {
        TraceIgnored(name, [](trace::Line& line) { line.Text("is not of a string type (REG_SZ, REG_EXPAND_SZ)"); });
        return false;
    } catch (const exception::Exception&) {
        return false;
    }
    // By now `value` is already overwritten, so after false it may hold the refused path; a caller
    // may use it only after true.
    if (const char* reason = RefusedDirectoryReason(value)) {
        TraceIgnored(name, [&](trace::Line& line) { line.Quoted(value.CStr()).Text(" ").Text(reason); });
        return false;
    }
    return true;
}

StringBase<wchar> ProgramFilesSharedDir() {
    char folder[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, folder))) {
        TQ_THROW(exception::NotFound2(StringBase<char>("Corvane Shared Directory")));
    }
    return JoinPath(StringBase<wchar>(folder), WideFromAscii("Corvane\\Shared"));
}

}  // namespace

StringBase<wchar> GetTQSharedDir(const char** source) {
    const auto from = [&](const char* text) {
        // The texts passed in are string literals, so the pointer handed out stays valid after the
        // return.
        if (source != nullptr) *source = text;
    };
    StringBase<wchar> value;
    if (ReadInstallerValue("TQSHAREDDIR", value)) {
        from("TQSHAREDDIR of HKLM\\Software\\Corvane\\Common\\Installer (32-bit view)");
        return value;
    }
    if (ReadInstallerValue("TQDIR", value)) {
        from("TQDIR of HKLM\\Software\\Corvane\\Common\\Installer (32-bit view), joined with Shared");
        return JoinPath(value, WideFromAscii("Shared"));
    }
    // The folder is fetched before from() runs, so `*source` stays untouched when
    // ProgramFilesSharedDir throws.
    StringBase<wchar> fallback = ProgramFilesSharedDir();
    from("the program-files folder joined with Corvane\\Shared, no usable TQSHAREDDIR or TQDIR");
    return fallback;
}

}  // namespace tq::pql::osdep
