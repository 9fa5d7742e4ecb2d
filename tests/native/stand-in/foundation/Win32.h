// Native stand-in for the system header of the portable core: the few types, constants and
// functions that foundation/, config/ and the IP address and settings code of osdep/ use, for a
// Linux build of that code under sanitizers and fuzzers. It is not the product and it does not
// imitate the system in everything:
//   - the ANSI code page is Windows-1252 (CP_ACP, 1252) or ASCII (20127); any other code page
//     fails with ERROR_INVALID_PARAMETER; characters without a byte become '?' (no look-alikes);
//   - collation compares code points after folding A-Z and the Latin-1 capitals to lower case,
//     which is no linguistic collation;
//   - the system has no message texts (FormatMessageA answers 0);
//   - the task allocator is malloc, with the counters and failure switch of StandInControl.h.
// Functions are declared on 16-bit units (SystemWideChar), as the system's wide functions are.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using BOOL = int;
using HRESULT = std::int32_t;
using LCID = DWORD;
using SIZE_T = std::size_t;
using LPVOID = void*;
using HLOCAL = void*;
using WCHAR = char16_t;
using OLECHAR = WCHAR;
using BSTR = OLECHAR*;

namespace tq::pql {

// The UTF-16 unit of the stand-in's wide functions.
using SystemWideChar = WCHAR;

}  // namespace tq::pql

#define WINAPI
#define STDMETHODCALLTYPE

#define TRUE 1
#define FALSE 0

#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_FLAGS = 1004;

DWORD GetLastError();
void SetLastError(DWORD error);

// ---- GUIDs ----------------------------------------------------------------------------------

struct _GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
using GUID = _GUID;
using IID = GUID;
using REFIID = const IID&;

// A random (version 4) GUID.
HRESULT CoCreateGuid(GUID* guid);

// ---- task allocator -------------------------------------------------------------------------

struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

protected:
    ~IUnknown() = default;
};

struct IMalloc : IUnknown {
    virtual void* STDMETHODCALLTYPE Alloc(SIZE_T size) = 0;
    virtual void* STDMETHODCALLTYPE Realloc(void* block, SIZE_T size) = 0;
    virtual void STDMETHODCALLTYPE Free(void* block) = 0;
    virtual SIZE_T STDMETHODCALLTYPE GetSize(void* block) = 0;
    virtual int STDMETHODCALLTYPE DidAlloc(void* block) = 0;
    virtual void STDMETHODCALLTYPE HeapMinimize() = 0;

protected:
    ~IMalloc() = default;
};

constexpr DWORD MEMCTX_TASK = 1;

void* CoTaskMemAlloc(SIZE_T size);
// Null `block`: an allocation. Size 0: frees the block and answers null. A refused
// reallocation answers null and leaves the block as it was.
void* CoTaskMemRealloc(void* block, SIZE_T size);
void CoTaskMemFree(void* block);
// The one process-wide IMalloc over the same blocks (AddRef'ed for the caller).
HRESULT CoGetMalloc(DWORD context, IMalloc** malloc);

// System strings: a task-memory block holding the byte length, the units and a zero unit.
BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
void SysFreeString(BSTR text);

HLOCAL LocalFree(HLOCAL block);

// ---- system texts ---------------------------------------------------------------------------

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;

// No texts here: always 0, with ERROR_INVALID_PARAMETER as the last error.
DWORD FormatMessageA(DWORD flags, const void* source, DWORD messageId, DWORD languageId, char* buffer, DWORD size,
                     void* arguments);

// ---- code pages -----------------------------------------------------------------------------

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;
constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x00000400;
constexpr UINT MAX_DEFAULTCHAR = 2;
constexpr UINT MAX_LEADBYTES = 12;

struct CPINFO {
    UINT MaxCharSize;
    BYTE DefaultChar[MAX_DEFAULTCHAR];
    BYTE LeadByte[MAX_LEADBYTES];
};

// 1252: the ANSI code page of the stand-in.
UINT GetACP();
BOOL GetCPInfo(UINT codePage, CPINFO* info);
// Counts of -1 mean "up to and with the zero unit"; an output capacity of 0 asks for the length.
// Failures answer 0 with the last error set (ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_PARAMETER,
// ERROR_INVALID_FLAGS).
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int length, WCHAR* out, int capacity);
int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* text, int length, char* out, int capacity,
                        const char* defaultChar, BOOL* usedDefault);

// ---- collation ------------------------------------------------------------------------------

constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr DWORD NORM_IGNORECASE = 0x00000001;
constexpr int CSTR_LESS_THAN = 1;
constexpr int CSTR_EQUAL = 2;
constexpr int CSTR_GREATER_THAN = 3;

// Code point order after simple case folding (NORM_IGNORECASE); narrow text is read in the ANSI
// code page. Counts of -1 mean "up to the zero unit". A null text answers 0
// (ERROR_INVALID_PARAMETER).
int CompareStringA(LCID locale, DWORD flags, const char* a, int lengthA, const char* b, int lengthB);
int CompareStringW(LCID locale, DWORD flags, const WCHAR* a, int lengthA, const WCHAR* b, int lengthB);

constexpr DWORD LCMAP_SORTKEY = 0x00000400;

// LCMAP_SORTKEY (with or without NORM_IGNORECASE) only: the key of the collation above, the
// folded units as little-endian byte pairs and a final zero byte; `out` and `capacity` count
// bytes, and a capacity of 0 asks for the length. An empty text answers 0
// (ERROR_INVALID_PARAMETER).
int LCMapStringW(LCID locale, DWORD flags, const WCHAR* text, int length, WCHAR* out, int capacity);

// ---- pages (the guarded buffers of the tests) -----------------------------------------------

struct SYSTEM_INFO {
    DWORD dwPageSize;
    DWORD dwAllocationGranularity;
    DWORD dwNumberOfProcessors;
};

constexpr DWORD MEM_COMMIT = 0x00001000;
constexpr DWORD MEM_RESERVE = 0x00002000;
constexpr DWORD MEM_RELEASE = 0x00008000;
constexpr DWORD PAGE_NOACCESS = 0x01;
constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;

void GetSystemInfo(SYSTEM_INFO* info);
// Committed pages at a place of the system's choice (`address` must be null).
void* VirtualAlloc(void* address, SIZE_T size, DWORD type, DWORD protection);
BOOL VirtualProtect(void* address, SIZE_T size, DWORD protection, DWORD* oldProtection);
// MEM_RELEASE of a whole region from VirtualAlloc (`size` 0).
BOOL VirtualFree(void* address, SIZE_T size, DWORD type);
