/*
 * quorvel.h - host-program interface of quorvel.dll.
 *
 * quorvel.dll configures and queries the I/O scan engine of a real-time controller. Every
 * function returns a signed 32-bit status: 0 for success, one of the negative QV_STATUS_*
 * codes below for failure. Target names are zero-terminated UTF-16 strings. Link with an
 * import library of the release (lib/libquorvel.dll.a for MinGW, lib/quorvel.lib for
 * Microsoft's linker) or load the DLL at run time.
 *
 * Architectures. quorvel.dll exists for i686 (32-bit) and x64 (64-bit), one DLL per
 * architecture and release; a process loads the one of its own architecture.
 *  - Calling convention: cdecl on i686 (QV_CALL); on x64 the platform's only one.
 *  - Export names: the same on both. The namespaced functions are exported under their C++
 *    (Itanium) names, the same mangled names on both; the plain names below are exported as
 *    written (no underscore is added or removed on x64; on i686 a C compiler's symbol for
 *    _StartTransactionW is __StartTransactionW, which the import libraries map to it).
 *  - Sizes: status, refnum, code and period arguments are 32 bits on both; pointers, and the
 *    handles passed as pointers (SetRORIModule's module, the array handle of
 *    _GetAllConfiguredFaultsW, an assembly), are 4 bytes on i686 and 8 on x64, as is the host's
 *    variant word (uintptr_t). ConfFault and _ConfFaultArray have one layout on both (checked
 *    below).
 *  - Registry: both read the installer's values in the 32-bit view (KEY_WOW64_32KEY) and load
 *    the deployment framework from the same shared folder; a framework module built for the
 *    other architecture is not loaded (QV_STATUS_FRAMEWORK_NOT_LOADED).
 *
 * Modules. No module is taken from the host's current folder or from PATH.
 *  - The deployment framework is <shared directory>\DeploymentFramework\tqdp_host_end.dll,
 *    loaded by its full path; the DLLs it imports are found beside it or in the system folder.
 *    The shared directory is the registry value TQSHAREDDIR, else TQDIR joined with "Shared",
 *    else the program-files folder joined with "Corvane\Shared". A value that is not a string,
 *    is a UNC or device path (\\server\..., \\?\..., \\.\...) or holds a ".." component is
 *    not used: the next source is taken, and the trace names the value and why.
 *  - The local engine libraries (tqylce.dll, tqylicv_runtime.dll) are not imported: the first
 *    call that asks the local engine loads them from quorvel.dll's own folder or the system
 *    folder. Where they are not, the local engine counts as not running (the remote route is
 *    taken). Once loaded they stay loaded until the process ends.
 *  - quorvel.dll imports the compiler's runtime DLLs, which ship beside it: load it by its
 *    full path with LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS (or
 *    LOAD_WITH_ALTERED_SEARCH_PATH), or keep them beside the host program.
 *
 * Threads. Every function may be called from any thread, also while other threads call the
 * library; it starts no thread of its own and runs only on its caller's.
 *  - Calls that name the same refnum run one after the other, in the order they get hold of
 *    it; each sees the transaction as the one before it left it, so changes gathered from
 *    several threads into one transaction are neither lost nor doubled. Which thread goes
 *    first is not determined: a call that finds the transaction already applied or cancelled
 *    returns QV_STATUS_INVALID_REFNUM.
 *  - Changes of one controller's configuration made in this process are never lost to each
 *    other. The calls that deploy a configuration (_AddOneConfigurableFaultW and
 *    _ClearOneConfigurableFaultW with refnum 0, which read the configuration, change it and
 *    deploy it; _SetIOScanPeriodW with refnum 0; _ApplyTransaction) take turns per controller:
 *    while one of them talks to a controller, such a call on the same controller waits for it.
 *    Two names count as the same controller when they are equal without regard to case by the
 *    user's collation or by an ordinal comparison ignoring case (so Georgian or Cherokee names
 *    that differ only in case take one turn); names that only one of the rules joins merely wait
 *    for each other. Calls on other controllers do not wait.
 *  - Calls on different transactions do not wait for each other (refnums that differ by a
 *    multiple of 64 share one lock and may), and the other calls with refnum 0 hold no lock of
 *    the library while they talk to a target. No lock of the library is held while a target
 *    name is resolved (to tell whether it names this machine), so a slow name service delays
 *    only the calls on that name; two calls that resolve one new name at once may both ask.
 *    Beyond that, calls wait only for brief updates of the table of transactions and for the
 *    one load of the deployment framework, which the first call makes while the others wait
 *    for its outcome.
 *  - Across processes (and machines) changes of one controller's configuration are kept too,
 *    where the controller's deployment framework keeps revisions of a deployed configuration
 *    (a new deployed text at each deployment, and a deployment refused unless it carries the
 *    current one). A deployment carries the revision that its document was made on: the
 *    configurable-fault functions with refnum 0 deploy on the revision they read; when the
 *    controller moved on meanwhile, they read it again and make their one change again on it.
 *    _SetIOScanPeriodW with refnum 0, which replaces only the period, deploys on the newest
 *    revision. A refused deployment after which the revision moved on is made again. At most
 *    five deployments are tried, with a pause of 10, 20, 30 and 40 ms before the second to the
 *    fifth; then the call returns QV_STATUS_TARGET_FAILURE (the controller's configuration kept
 *    changing) and has changed nothing. Not kept apart: changes on a controller whose framework
 *    keeps no revisions, which deploy over each other as they come.
 *  - A transaction deploys, when it is applied, its changes relative to what its first fault
 *    change read of the controller's configuration (also when a scan period came first; a
 *    transaction of scan periods alone reads nothing and replaces only the period): settings it
 *    changed take its value, fault configurations it added, changed or removed are added,
 *    changed or removed, and everything else stays as the controller holds it at the apply,
 *    which reads the controller again only when it changed since. A change that another
 *    call, thread or process made in between is kept; where both changed the same setting or
 *    the same fault code, the transaction's value wins. The order of the calls in a transaction
 *    no longer matters for what is kept.
 *  - Calls of several threads on one controller are delivered each on its own, in no order
 *    the library decides; while one call holds the controller's lock, another call's lock
 *    request is answered by the controller (typically with a refusal status).
 *  - A transaction must not be used after the call that ended it has returned; its refnum may
 *    by then name a new transaction of another thread.
 *
 * Loading. Loading quorvel.dll does no work beyond the system's: nothing runs under the loader
 * lock that could load a module, wait or call into another module. The library imports no
 * socket module; ws2_32.dll (name resolution, the socket layer's start-up, the host name) and
 * iphlpapi.dll are loaded from the system folder at their first use, the COM task allocator is
 * taken at its first use, and the library's own state is made by the first call that needs it.
 * The settings file sorvan.ini is read from the folder of quorvel.dll, never from the current
 * folder.
 *
 * Unloading. FreeLibrary of quorvel.dll runs under the loader lock, so the library then calls
 * into no other module: it frees only what it owns (its memory, locks and thread-local slot).
 *  - Transactions still open are dropped without a call to the deployment framework: their
 *    assemblies are not released (the framework keeps counting those references) and are never
 *    delivered. Apply or cancel every transaction before unloading to have them released.
 *  - The deployment framework module, ws2_32.dll and iphlpapi.dll stay loaded (each keeps the
 *    reference the library took), and the socket layer stays started (no WSACleanup). Loading
 *    the library again finds them loaded.
 * A process that exits with the library loaded leaves everything as it is: by then the
 * framework may have been detached, and while the process ends the library calls into no
 * other module.
 *
 * Configuration documents. Every change travels to the controller as an XML document with the
 * root element CEConfig, and a query reads the controller's document back through the same
 * reader as a transaction's pending document. No such document has a document type declaration
 * (<!DOCTYPE ...>): neither the library nor a target writes one. A document that has one is
 * refused before any of it is read, whatever it declares, so that no entity is ever expanded or
 * fetched; a reference to any other entity than the five that XML predefines (&lt; &gt; &amp;
 * &quot; &apos;) and character references is refused too, never read as an empty value or 0.
 * The status is the one each function lists for a configuration that does not parse or is
 * unusable.
 */
#ifndef QUORVEL_H
#define QUORVEL_H

#include <stddef.h>
#include <stdint.h>

#if !defined(_WIN64) && !defined(_M_IX86) && !defined(__i386__) && defined(_WIN32)
#error "quorvel.dll is built for i686 and x64 only"
#endif

/* The calling convention of every function: cdecl on i686, whatever a host's default is. */
#if defined(_WIN32) && !defined(_WIN64)
#define QV_CALL __cdecl
#else
#define QV_CALL
#endif

/* A compile-time check that a C89, C99 or C++ compiler accepts alike. */
#if defined(__cplusplus) && (__cplusplus >= 201103L || (defined(_MSC_VER) && _MSC_VER >= 1600))
#define QV_STATIC_ASSERT(name, condition) static_assert(condition, #name)
#else
#define QV_STATIC_ASSERT(name, condition) typedef char qv_static_assert_##name[(condition) ? 1 : -1]
#endif

/*
 * Pointer annotations (SAL), for code analysis and for binding generators: _In_ a pointer read
 * and not kept, _In_z_ a zero-terminated string, _opt_ NULL allowed, _Out_ an output that the
 * call writes on success only, _Inout_ an output that also keeps the caller's value where the
 * call has nothing to write. Taken from <sal.h> where the compiler has one, else defined empty.
 *
 * For bindings: every status is an int32_t, 0 the only success. Besides the codes of the table
 * below, the "other values" of a function can be any 32-bit value that is not 0: the status
 * that a target or the deployment framework reports (their failures are negative, such as
 * 0x80DE0106), the local engine's failure code (2, 0x80004005) and, for _ForceVariableW, the
 * host's conversion result. Treat an unknown value as a failure and show it in hexadecimal.
 */
#if defined(__has_include)
#if __has_include(<sal.h>)
#include <sal.h>
#endif
#endif
#ifndef _In_
#define _In_
#endif
#ifndef _In_opt_
#define _In_opt_
#endif
#ifndef _In_z_
#define _In_z_
#endif
#ifndef _In_opt_z_
#define _In_opt_z_
#endif
#ifndef _Out_
#define _Out_
#endif
#ifndef _Inout_
#define _Inout_
#endif
#ifndef _Inout_opt_
#define _Inout_opt_
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t qv_status;
typedef unsigned short qv_wchar; /* UTF-16 code unit */

/* ---- Status codes ------------------------------------------------------------------------ */
/* The one table of result values: the library's own constants are defined from these. */

/* Success. */
#define QV_STATUS_OK 0
/* The refnum is 0 or names no open transaction. */
#define QV_STATUS_INVALID_REFNUM (-66301)
/* Creating, naming, typing, filling or reading an assembly failed; memory ran out while
   recording a transaction; no refnum is left. */
#define QV_STATUS_ASSEMBLY_FAILURE (-66302)
/* Writing the configuration document as text failed. */
#define QV_STATUS_SERIALIZE_FAILURE (-66304)
/* Creating the host end point or the sender failed, a send failed, the configuration read
   back from the target was unusable, or the target's configuration kept changing while a call
   deployed it (five deployments refused, each after another deployment came first). */
#define QV_STATUS_TARGET_FAILURE (-66305)
/* A required pointer is null, a variable reference is malformed, or configured faults exist
   but no array was given. */
#define QV_STATUS_INVALID_ARGUMENT (-66306)
/* Parsing a configuration document held by a pending assembly or read from the target failed. */
#define QV_STATUS_PARSE_FAILURE (-66310)
/* An unexpected failure while reading a transaction or attaching a document, or adding a
   forced variable to the document failed. */
#define QV_STATUS_UNEXPECTED (-66311)
/* The local engine cannot serve the request; the operation then takes the remote route, so no
   function returns it. */
#define QV_STATUS_LOCAL_UNAVAILABLE (-66400)
/* Loading the deployment framework module failed. */
#define QV_STATUS_FRAMEWORK_NOT_LOADED ((qv_status)0x80DF0006u)
/* A required entry point of the deployment framework module is missing. */
#define QV_STATUS_FRAMEWORK_INCOMPLETE ((qv_status)0x80DF0007u)
/* The target holds no assembly of the requested name (reported by the deployment framework;
   the configurable-fault functions read it as an empty configuration and never return it). */
#define QV_STATUS_NOT_ON_TARGET ((qv_status)0x80DF0008u)

/* Every status code above with its name, in table order: QV_STATUS_LIST(X) expands to
   X(code, "Name") once per code. Tools print statuses by these names. */
#define QV_STATUS_LIST(X)                                          \
    X(QV_STATUS_OK, "StatusOk")                                    \
    X(QV_STATUS_INVALID_REFNUM, "StatusInvalidRefnum")             \
    X(QV_STATUS_ASSEMBLY_FAILURE, "StatusAssemblyFailure")         \
    X(QV_STATUS_SERIALIZE_FAILURE, "StatusSerializeFailure")       \
    X(QV_STATUS_TARGET_FAILURE, "StatusTargetFailure")             \
    X(QV_STATUS_INVALID_ARGUMENT, "StatusInvalidArgument")         \
    X(QV_STATUS_PARSE_FAILURE, "StatusParseFailure")               \
    X(QV_STATUS_UNEXPECTED, "StatusUnexpected")                    \
    X(QV_STATUS_LOCAL_UNAVAILABLE, "StatusLocalUnavailable")       \
    X(QV_STATUS_FRAMEWORK_NOT_LOADED, "StatusFrameworkNotLoaded")  \
    X(QV_STATUS_FRAMEWORK_INCOMPLETE, "StatusFrameworkIncomplete") \
    X(QV_STATUS_NOT_ON_TARGET, "StatusNotOnTarget")

/* ---- Fault configurations ---------------------------------------------------------------- */

/* One fault configuration (20 bytes). */
typedef struct ConfFault {
    int32_t Code; /* identifies the configuration; at most one per code */
    int32_t Level;
    uint32_t FailureThreshold;
    uint32_t SampleTime;
    int32_t AfterLevel;
} ConfFault;

/* A block owned by the host: a count followed by that many records. */
typedef struct _ConfFaultArray {
    uint32_t count;
    ConfFault faults[1];
} _ConfFaultArray;

/* One layout on i686 and x64: 4-byte fields without padding. */
QV_STATIC_ASSERT(conf_fault_size, sizeof(ConfFault) == 20);
QV_STATIC_ASSERT(conf_fault_code, offsetof(ConfFault, Code) == 0);
QV_STATIC_ASSERT(conf_fault_level, offsetof(ConfFault, Level) == 4);
QV_STATIC_ASSERT(conf_fault_threshold, offsetof(ConfFault, FailureThreshold) == 8);
QV_STATIC_ASSERT(conf_fault_sample_time, offsetof(ConfFault, SampleTime) == 12);
QV_STATIC_ASSERT(conf_fault_after_level, offsetof(ConfFault, AfterLevel) == 16);
QV_STATIC_ASSERT(conf_fault_array_count, offsetof(_ConfFaultArray, count) == 0);
QV_STATIC_ASSERT(conf_fault_array_faults, offsetof(_ConfFaultArray, faults) == 4);
QV_STATIC_ASSERT(conf_fault_array_size, sizeof(_ConfFaultArray) == 24);
#if defined(_WIN64)
QV_STATIC_ASSERT(pointer_size, sizeof(void*) == 8 && sizeof(_ConfFaultArray**) == 8 && sizeof(uintptr_t) == 8);
#elif defined(_WIN32)
QV_STATIC_ASSERT(pointer_size, sizeof(void*) == 4 && sizeof(_ConfFaultArray**) == 4 && sizeof(uintptr_t) == 4);
#endif

/* ---- Transactions ------------------------------------------------------------------------ */

/*
 * Every function below is documented in one shape: what it does; its arguments; further
 * rules; every status it can return; an example (each example compiles, as C and as C++, in
 * the build's tests, with `target` a const qv_wchar* naming the controller).
 *
 * Common to every function that returns a status:
 *   QV_STATUS_ASSEMBLY_FAILURE is also returned when memory runs out inside the library.
 *   "Target's status" is the status that the controller or the deployment framework reports
 *   for a delivery; "framework result" a negative result of a framework call (opening a sender
 *   or end point, fetching an assembly), passed on unchanged.
 */

/*
 * _StartTransactionW - open a transaction that gathers changes for one target.
 *
 *   target  the controller that receives the changes when the transaction is applied
 *           (NULL: the empty name).
 *   refnum  receives the transaction's refnum, never 0 (output, written on success only).
 *
 * Returns:
 *   QV_STATUS_OK                the transaction is open until _ApplyTransaction or
 *                               _CancelTransaction ends it
 *   QV_STATUS_INVALID_ARGUMENT  refnum is NULL
 *   QV_STATUS_ASSEMBLY_FAILURE  memory ran out, or no refnum is left
 *
 * Example:
 *   uint32_t refnum = 0;
 *   if (_StartTransactionW(target, &refnum) == QV_STATUS_OK) {
 *       _CancelTransaction(refnum);
 *   }
 */
qv_status QV_CALL _StartTransactionW(_In_opt_z_ const qv_wchar* target, _Out_ uint32_t* refnum);

/*
 * _CancelTransaction - end a transaction and drop everything it gathered; nothing is sent.
 *
 *   refnum  the transaction.
 *
 * Returns:
 *   QV_STATUS_OK                the refnum is free again
 *   QV_STATUS_INVALID_REFNUM    refnum is 0 or names no open transaction
 *
 * Example:
 *   uint32_t refnum = 0;
 *   _StartTransactionW(target, &refnum);
 *   _CancelTransaction(refnum);
 */
qv_status QV_CALL _CancelTransaction(uint32_t refnum);

/*
 * _ApplyTransaction - deliver everything the transaction gathered to its target, and end it.
 *
 *   refnum  the transaction.
 *
 * The forcing commands are sent first, in the order they were added, then the configuration is
 * deployed through the target's host end point; the first failure stops the delivery. The
 * configuration deployed is the transaction's changes relative to what it read, carried over
 * to the target's configuration of the moment when the target changed since that read (see
 * Threads above): what _GetIOScanPropertiesW and the fault lists showed with the refnum, unless
 * the target changed after them. Once the end point exists the transaction ends whatever
 * happens; before that (the statuses marked "stays open") it can be applied again or cancelled.
 *
 * Returns:
 *   QV_STATUS_OK                    delivered
 *   QV_STATUS_FRAMEWORK_NOT_LOADED  the deployment framework cannot be loaded (stays open)
 *   QV_STATUS_FRAMEWORK_INCOMPLETE  the framework lacks an entry point (stays open)
 *   QV_STATUS_INVALID_REFNUM        refnum is 0 or names no open transaction
 *   QV_STATUS_UNEXPECTED            the transaction could not be read (stays open)
 *   QV_STATUS_TARGET_FAILURE        the end point cannot be created (stays open), a send
 *                                   failed, or the target's configuration kept changing (five
 *                                   deployments refused, each after another one came first;
 *                                   nothing of the configuration was deployed)
 *   QV_STATUS_ASSEMBLY_FAILURE      memory ran out
 *   QV_STATUS_PARSE_FAILURE         the pending or the target's configuration does not parse
 *   other values                    the target's status, or a framework result
 *
 * Example:
 *   uint32_t refnum = 0;
 *   if (_StartTransactionW(target, &refnum) == QV_STATUS_OK) {
 *       _SetIOScanPeriodW(refnum, target, 20000);
 *       _ApplyTransaction(refnum);
 *   }
 */
qv_status QV_CALL _ApplyTransaction(uint32_t refnum);

/* ---- Scan settings ----------------------------------------------------------------------- */

/*
 * _SetIOScanModeW - switch the target's scan engine to another mode, at once.
 *
 *   target  the controller's host name or address.
 *   mode    the engine's mode value (the host's _ylceEngineMode), passed on unchanged. Its
 *           values belong to the controller's engine, not to this library, which checks none:
 *           any 32-bit value is written into the configuration as the unsigned IOScanMode (-1
 *           as 4294967295).
 *
 * Sent as a command under the target's lock; there is no transaction form.
 *
 * Returns:
 *   QV_STATUS_OK                    the target took the command
 *   QV_STATUS_FRAMEWORK_NOT_LOADED  the deployment framework cannot be loaded
 *   QV_STATUS_FRAMEWORK_INCOMPLETE  the framework lacks an entry point
 *   QV_STATUS_INVALID_ARGUMENT      target is NULL
 *   QV_STATUS_ASSEMBLY_FAILURE      the command's assembly cannot be built
 *   QV_STATUS_SERIALIZE_FAILURE     the command's document cannot be written
 *   QV_STATUS_UNEXPECTED            the document cannot be attached to the assembly
 *   QV_STATUS_TARGET_FAILURE        the sender cannot be created, or a send failed
 *   other values                    the target's status, or a framework result
 *
 * Example:
 *   qv_status status = _SetIOScanModeW(target, 1);
 */
qv_status QV_CALL _SetIOScanModeW(_In_z_ const qv_wchar* target, int32_t mode);

/*
 * _SetIOScanPeriodW - set the base period of the target's scan engine.
 *
 *   refnum  0 deploys the change at once; a transaction's refnum adds it to the transaction,
 *           whose own target receives it when the transaction is applied.
 *   target  the controller's host name or address; not NULL, also with a refnum.
 *   period  the new base period, in the engine's unit, passed on unchanged.
 *
 * Returns:
 *   QV_STATUS_OK                    deployed, or added to the transaction
 *   QV_STATUS_FRAMEWORK_NOT_LOADED  the deployment framework cannot be loaded
 *   QV_STATUS_FRAMEWORK_INCOMPLETE  the framework lacks an entry point
 *   QV_STATUS_INVALID_ARGUMENT      target is NULL
 *   QV_STATUS_INVALID_REFNUM        refnum names no open transaction
 *   QV_STATUS_ASSEMBLY_FAILURE      the configuration's assembly cannot be built or read
 *   QV_STATUS_PARSE_FAILURE         the transaction's pending configuration does not parse
 *   QV_STATUS_SERIALIZE_FAILURE     the configuration document cannot be written
 *   QV_STATUS_UNEXPECTED            the document cannot be attached to the assembly
 *   QV_STATUS_TARGET_FAILURE        the host end point cannot be created, or the target's
 *                                   configuration kept changing (refnum 0: five deployments
 *                                   refused, each after another one came first)
 *   other values                    the target's status, or a framework result
 *
 * Example:
 *   qv_status status = _SetIOScanPeriodW(0, target, 20000);
 */
qv_status QV_CALL _SetIOScanPeriodW(uint32_t refnum, _In_z_ const qv_wchar* target, uint32_t period);

/*
 * _GetIOScanPropertiesW - read four scan settings from the target's configuration.
 *
 *   refnum            0, or a transaction: with a pending configuration, the answer is what
 *                     _ApplyTransaction would deploy now (its changes in the target's
 *                     configuration), also on a target without a configuration yet.
 *   target            the controller's host name or address.
 *   basePeriod        receives the base period.
 *   publishingPeriod  receives the publishing period of network variables.
 *   priority          receives the scan priority: a signed 32-bit value behind the uint32_t*
 *                     (read it as int32_t; -5 arrives as 0xFFFFFFFB).
 *   powerupMode       receives the power-up mode.
 *
 * The four outputs are _Inout_: an output whose setting the configuration lacks keeps the
 * value the caller put there (so set each to a value the setting cannot hold, or call twice
 * with different values, to tell "absent" apart); a failed call writes no output.
 *
 * Returns:
 *   QV_STATUS_OK                    read
 *   QV_STATUS_FRAMEWORK_NOT_LOADED  the deployment framework cannot be loaded
 *   QV_STATUS_FRAMEWORK_INCOMPLETE  the framework lacks an entry point
 *   QV_STATUS_INVALID_ARGUMENT      target or an output is NULL
 *   QV_STATUS_INVALID_REFNUM        refnum names no open transaction
 *   QV_STATUS_ASSEMBLY_FAILURE      an assembly cannot be built or read
 *   QV_STATUS_PARSE_FAILURE         the transaction's pending configuration does not parse
 *   QV_STATUS_TARGET_FAILURE        the end point cannot be created, or the configuration
 *                                   read back is unusable
 *   QV_STATUS_NOT_ON_TARGET         nothing has been configured on the target yet (and the
 *                                   transaction, if any, holds no configuration change)
 *   other values                    the target's status, or a framework result
 *
 * Example:
 *   uint32_t period = 0, publishing = 0, priority = 0, powerup = 0;
 *   if (_GetIOScanPropertiesW(0, target, &period, &publishing, &priority, &powerup) == QV_STATUS_OK) {
 *       printf("base period %lu\n", (unsigned long)period);
 *   }
 */
qv_status QV_CALL _GetIOScanPropertiesW(uint32_t refnum, _In_z_ const qv_wchar* target, _Inout_ uint32_t* basePeriod,
                                        _Inout_ uint32_t* publishingPeriod, _Inout_ uint32_t* priority,
                                        _Inout_ uint32_t* powerupMode);

/* ---- Forcing ----------------------------------------------------------------------------- */

/*
 * _EnableForcingW - switch forcing of I/O variables on or off on the target.
 *
 *   refnum  0 acts at once; a transaction's refnum adds a forcing command of its own to the
 *           transaction (sent first when the transaction is applied, to its target).
 *   target  the controller's host name or address. When it names this machine and refnum is
 *           0, the local scan engine is asked first, and the deployment framework is used only
 *           when the local engine cannot serve the request.
 *   enable  1 enables forcing; any other value, 2 among them, disables it.
 *
 * Returns:
 *   QV_STATUS_OK                    done, or added to the transaction
 *   QV_STATUS_FRAMEWORK_NOT_LOADED  the deployment framework cannot be loaded
 *   QV_STATUS_FRAMEWORK_INCOMPLETE  the framework lacks an entry point
 *   QV_STATUS_INVALID_ARGUMENT      target is NULL
 *   QV_STATUS_INVALID_REFNUM        refnum names no open transaction
 *   QV_STATUS_ASSEMBLY_FAILURE      the command's assembly cannot be built
 *   QV_STATUS_SERIALIZE_FAILURE     the command's document cannot be written
 *   QV_STATUS_UNEXPECTED            the document cannot be attached to the assembly
 *   QV_STATUS_TARGET_FAILURE        the sender cannot be created, or a send failed
 *   other values                    the target's status, or a framework result; on the local
 *                                   route the local engine's failure code (2 when its memory
 *                                   ran out, 0x80004005 for an unknown failure)
 *
 * Example:
 *   if (_EnableForcingW(0, target, 1) == QV_STATUS_OK) {
 *       puts("forcing is on");
 *   }
 */
qv_status QV_CALL _EnableForcingW(uint32_t refnum, _In_z_ const qv_wchar* target, int32_t enable);

/*
 * _ForceVariableW - force one I/O variable to a value taken from a host variant, or release it.
 *
 *   refnum     0 acts at once; a transaction's refnum adds the change to the transaction (into
 *              the forcing command that starts its command list, or as a new one); the host
 *              of the reference is then not used.
 *   variable   "\\host\path", or a bare path, which names a variable on "localhost". A host
 *              naming this machine (with refnum 0) is served by the local scan engine when it
 *              runs.
 *   force      1 forces the variable; 0 releases it without a value; any other value releases
 *              it with the converted value attached.
 *   hostValue  address of the host's variant word (input); converted by the host's run-time
 *              only when force is not 0, and the converted block is handed back to the host
 *              afterwards. With force 0 nothing is converted and no block is handed back, so a
 *              release needs no host: any process may call it (hostValue may then be NULL).
 *
 * Returns:
 *   QV_STATUS_OK                    done, or added to the transaction
 *   QV_STATUS_INVALID_ARGUMENT      variable is NULL, a "\\host" without a backslash after it,
 *                                   or hostValue NULL while force is not 0
 *   QV_STATUS_FRAMEWORK_NOT_LOADED  the deployment framework cannot be loaded
 *   QV_STATUS_FRAMEWORK_INCOMPLETE  the framework lacks an entry point
 *   QV_STATUS_INVALID_REFNUM        refnum names no open transaction
 *   QV_STATUS_ASSEMBLY_FAILURE      the command's assembly cannot be built or read
 *   QV_STATUS_PARSE_FAILURE         the transaction's pending forcing command does not parse
 *   QV_STATUS_SERIALIZE_FAILURE     the command's document cannot be written
 *   QV_STATUS_UNEXPECTED            the path is empty, or the document cannot be attached
 *   QV_STATUS_TARGET_FAILURE        the sender cannot be created, or a send failed
 *   other values                    the host's non-zero conversion result (returned at once),
 *                                   the target's status, a framework result, or on the local
 *                                   route the local engine's failure code
 *
 * Example (the variant word comes from the host's run-time):
 *   static const qv_wchar name[] = {'\\', '\\', 'p', 'l', 'c', '\\', 'A', 'I', '0', 0};
 *   uintptr_t variant = 0;
 *   qv_status status = _ForceVariableW(0, name, 1, &variant);
 */
qv_status QV_CALL _ForceVariableW(uint32_t refnum, _In_z_ const qv_wchar* variable, int32_t force,
                                  _In_opt_ const uintptr_t* hostValue);

/*
 * _ClearAllForcesW - release every forced variable on the target.
 *
 *   target  the controller's host name or address; a name of this machine is served by the
 *           local scan engine when it runs.
 *
 * Sent as a command under the target's lock; there is no transaction form.
 *
 * Returns:
 *   QV_STATUS_OK                    done
 *   QV_STATUS_FRAMEWORK_NOT_LOADED  the deployment framework cannot be loaded
 *   QV_STATUS_FRAMEWORK_INCOMPLETE  the framework lacks an entry point
 *   QV_STATUS_INVALID_ARGUMENT      target is NULL
 *   QV_STATUS_ASSEMBLY_FAILURE      the command's assembly cannot be built
 *   QV_STATUS_TARGET_FAILURE        the sender cannot be created, or a send failed
 *   other values                    the target's status, a framework result, or on the local
 *                                   route the local engine's failure code
 *
 * Example:
 *   qv_status status = _ClearAllForcesW(target);
 */
qv_status QV_CALL _ClearAllForcesW(_In_z_ const qv_wchar* target);

/* ---- Faults ------------------------------------------------------------------------------ */

/*
 * _ClearAllFaultsW - clear every fault present on the target.
 *
 *   target  the controller's host name or address; a name of this machine is served by the
 *           local scan engine when it runs.
 *
 * Sent as a plain command (no lock); there is no transaction form.
 *
 * Returns:
 *   QV_STATUS_OK                    done
 *   QV_STATUS_FRAMEWORK_NOT_LOADED  the deployment framework cannot be loaded
 *   QV_STATUS_FRAMEWORK_INCOMPLETE  the framework lacks an entry point
 *   QV_STATUS_INVALID_ARGUMENT      target is NULL
 *   QV_STATUS_ASSEMBLY_FAILURE      the command's assembly cannot be built
 *   QV_STATUS_TARGET_FAILURE        the sender cannot be created, or the send failed
 *   other values                    the target's status, a framework result, or on the local
 *                                   route the local engine's failure code
 *
 * Example:
 *   qv_status status = _ClearAllFaultsW(target);
 */
qv_status QV_CALL _ClearAllFaultsW(_In_z_ const qv_wchar* target);

/*
 * _ClearFaultW - clear one fault present on the target.
 *
 *   target  as for _ClearAllFaultsW.
 *   code    the fault's code.
 *
 * Sent as a plain command (no lock); there is no transaction form.
 *
 * Returns:
 *   the statuses of _ClearAllFaultsW, and
 *   QV_STATUS_SERIALIZE_FAILURE     the command's document cannot be written
 *   QV_STATUS_UNEXPECTED            the document cannot be attached to the assembly
 *
 * Example:
 *   qv_status status = _ClearFaultW(target, 17);
 */
qv_status QV_CALL _ClearFaultW(_In_z_ const qv_wchar* target, int32_t code);

/*
 * _AddOneConfigurableFaultW - add a fault configuration to the target's configuration, or
 * replace the one with the same Code.
 *
 *   refnum  0 reads the target's configuration, changes it and deploys it at once, on the
 *           revision it read (made again on a newer one when another deployment came first;
 *           see Threads); a transaction's refnum changes the transaction's pending
 *           configuration (its first fault change reads the target's configuration into it,
 *           under a scan period the transaction set before).
 *   target  the controller's host name or address.
 *   record  the configuration to add (input: read during the call, not kept).
 *
 * A target without a configuration gets one holding only this record.
 *
 * Returns:
 *   QV_STATUS_OK                    deployed, or added to the transaction
 *   QV_STATUS_INVALID_ARGUMENT      target or record is NULL
 *   QV_STATUS_FRAMEWORK_NOT_LOADED  the deployment framework cannot be loaded
 *   QV_STATUS_FRAMEWORK_INCOMPLETE  the framework lacks an entry point
 *   QV_STATUS_INVALID_REFNUM        refnum names no open transaction
 *   QV_STATUS_ASSEMBLY_FAILURE      an assembly cannot be built or read
 *   QV_STATUS_PARSE_FAILURE         the pending or the target's configuration does not parse
 *   QV_STATUS_SERIALIZE_FAILURE     the configuration document cannot be written
 *   QV_STATUS_UNEXPECTED            the document cannot be attached to the assembly
 *   QV_STATUS_TARGET_FAILURE        the host end point cannot be created, or the target's
 *                                   configuration kept changing (refnum 0: five deployments
 *                                   refused, each after another one came first; nothing changed)
 *   other values                    the target's status, or a framework result
 *
 * Example:
 *   ConfFault fault = {17, 2, 3, 1000, 0};
 *   qv_status status = _AddOneConfigurableFaultW(0, target, &fault);
 */
qv_status QV_CALL _AddOneConfigurableFaultW(uint32_t refnum, _In_z_ const qv_wchar* target,
                                            _In_ const ConfFault* record);

/*
 * _ClearOneConfigurableFaultW - remove the fault configuration with that code from the
 * target's configuration.
 *
 *   refnum  as for _AddOneConfigurableFaultW.
 *   target  the controller's host name or address.
 *   code    the configuration's Code.
 *
 * A code that is not configured, or a target without a configuration, gives QV_STATUS_OK and
 * delivers nothing.
 *
 * Returns:
 *   the statuses of _AddOneConfigurableFaultW (QV_STATUS_INVALID_ARGUMENT: target is NULL)
 *
 * Example:
 *   qv_status status = _ClearOneConfigurableFaultW(0, target, 17);
 */
qv_status QV_CALL _ClearOneConfigurableFaultW(uint32_t refnum, _In_z_ const qv_wchar* target, int32_t code);

/*
 * _GetConfiguredFaultCountW - count the fault configurations of the target.
 *
 *   refnum  0, or a transaction: with a pending configuration, the count is that of what
 *           _ApplyTransaction would deploy now (a code the transaction removed is not counted,
 *           one added on the target meanwhile is).
 *   target  the controller's host name or address.
 *   count   receives the number of configurations (output, written on success only).
 *
 * Returns:
 *   QV_STATUS_OK                    counted
 *   QV_STATUS_INVALID_ARGUMENT      target or count is NULL
 *   QV_STATUS_FRAMEWORK_NOT_LOADED  the deployment framework cannot be loaded
 *   QV_STATUS_FRAMEWORK_INCOMPLETE  the framework lacks an entry point
 *   QV_STATUS_INVALID_REFNUM        refnum names no open transaction
 *   QV_STATUS_ASSEMBLY_FAILURE      an assembly cannot be built or read
 *   QV_STATUS_PARSE_FAILURE         the transaction's pending configuration does not parse
 *   QV_STATUS_TARGET_FAILURE        the end point cannot be created, or the configuration
 *                                   read back is unusable
 *   other values                    the status the target reported for the fetch, or a
 *                                   framework result
 *
 * Example:
 *   uint32_t count = 0;
 *   qv_status status = _GetConfiguredFaultCountW(0, target, &count);
 */
qv_status QV_CALL _GetConfiguredFaultCountW(uint32_t refnum, _In_z_ const qv_wchar* target, _Out_ uint32_t* count);

/*
 * _GetAllConfiguredFaultsW - copy the fault configurations of the target into a block of the
 * host.
 *
 *   refnum  as for _GetConfiguredFaultCountW.
 *   target  the controller's host name or address.
 *   faults  handle of the host's block (the address of a pointer to it). On input the block's
 *           count is the number of records it has room for; records are copied in order while
 *           they fit, and count is set to the number copied (_Inout_: the handle itself is
 *           not changed). The block is the caller's: it allocates it (room for count records:
 *           sizeof(_ConfFaultArray) + (count - 1) * sizeof(ConfFault) bytes) and frees it; it is
 *           never allocated, grown or freed here.
 *
 * No status tells that records were left out: ask _GetConfiguredFaultCountW first.
 *
 * Returns:
 *   QV_STATUS_OK                    copied (also for a NULL handle when none is configured)
 *   QV_STATUS_INVALID_ARGUMENT      target is NULL, or the handle or block is NULL while faults
 *                                   are configured
 *   the other statuses of _GetConfiguredFaultCountW
 *
 * Example:
 *   uint32_t n = 0;
 *   if (_GetConfiguredFaultCountW(0, target, &n) == QV_STATUS_OK && n > 0) {
 *       _ConfFaultArray* block = (_ConfFaultArray*)malloc(sizeof(_ConfFaultArray) + (n - 1) * sizeof(ConfFault));
 *       if (block != NULL) {
 *           block->count = n;
 *           if (_GetAllConfiguredFaultsW(0, target, &block) == QV_STATUS_OK && block->count > 0) {
 *               printf("first code %ld\n", (long)block->faults[0].Code);
 *           }
 *           free(block);
 *       }
 *   }
 */
qv_status QV_CALL _GetAllConfiguredFaultsW(uint32_t refnum, _In_z_ const qv_wchar* target,
                                           _Inout_opt_ _ConfFaultArray** faults);

/* ---- Passthrough commands ---------------------------------------------------------------- */

/*
 * _UpdateAutoPublishedVariablesW - ask the target to refresh its automatically published
 * variables.
 *
 *   target  the controller's host name or address.
 *
 * Sent as a command without data under the target's lock; there is no transaction form.
 *
 * Returns:
 *   QV_STATUS_OK                    the target took the command
 *   QV_STATUS_FRAMEWORK_NOT_LOADED  the deployment framework cannot be loaded
 *   QV_STATUS_FRAMEWORK_INCOMPLETE  the framework lacks an entry point
 *   QV_STATUS_INVALID_ARGUMENT      target is NULL
 *   QV_STATUS_ASSEMBLY_FAILURE      the command's assembly cannot be built
 *   QV_STATUS_TARGET_FAILURE        the sender cannot be created, or a send failed
 *   other values                    the target's status, or a framework result
 *
 * Example:
 *   qv_status status = _UpdateAutoPublishedVariablesW(target);
 */
qv_status QV_CALL _UpdateAutoPublishedVariablesW(_In_z_ const qv_wchar* target);

/*
 * tq::quorvel::SendPassthroughCommand, tq::quorvel::SendPassthroughCommandWhileLocked - send
 * an assembly that the host built with the deployment framework, with a command number.
 *
 *   target    the controller's host name or address (const unsigned short*).
 *   assembly  the host's IylAssembly (a C++ interface of the framework); it gains or loses no
 *             reference.
 *   command   the command number, passed on unchanged (int32).
 *
 * Exported under their C++ names only, with no plain twin: C++ hosts declare them in namespace
 * tq::quorvel; others find them by their decorated names
 * (_ZN2tq7quorvel22SendPassthroughCommandEPKtP11IylAssemblyi,
 * _ZN2tq7quorvel33SendPassthroughCommandWhileLockedEPKtP11IylAssemblyi). The first sends
 * plainly. The second asks the target's lock first, sends under it and releases it, also after
 * a refused command; after a refused lock it sends nothing else.
 *
 * Returns:
 *   QV_STATUS_OK                    the target took the command
 *   QV_STATUS_FRAMEWORK_NOT_LOADED  the deployment framework cannot be loaded
 *   QV_STATUS_FRAMEWORK_INCOMPLETE  the framework lacks an entry point
 *   QV_STATUS_INVALID_ARGUMENT      target or assembly is NULL
 *   QV_STATUS_ASSEMBLY_FAILURE      the lock's assembly cannot be built (locked send)
 *   QV_STATUS_TARGET_FAILURE        the sender cannot be created, or a send failed
 *   other values                    the target's status, or a framework result
 *
 * With Microsoft's toolchain, whose C++ names differ, and from C: QvSendPassthroughCommand and
 * QvSendPassthroughCommandWhileLocked below, names of quorvel.lib only (aliases of the import
 * library for the decorated exports; the DLL's export table does not hold them, so
 * GetProcAddress takes the decorated names).
 *
 * Example: see tools/scanctl (the send command), which finds them by name with the type
 * qv_send_passthrough_fn.
 */
struct IylAssembly;
/* The type of both, for hosts that find them by their decorated names. */
typedef qv_status(QV_CALL* qv_send_passthrough_fn)(_In_z_ const qv_wchar* target, _In_ struct IylAssembly* assembly,
                                                   int32_t command);
#if defined(_MSC_VER)
qv_status QV_CALL QvSendPassthroughCommand(_In_z_ const qv_wchar* target, _In_ struct IylAssembly* assembly,
                                           int32_t command);
qv_status QV_CALL QvSendPassthroughCommandWhileLocked(_In_z_ const qv_wchar* target, _In_ struct IylAssembly* assembly,
                                                      int32_t command);
#endif

/* ---- Host binding ------------------------------------------------------------------------ */

/*
 * For the host only. The library calls two functions of the host's run-time engine,
 * YlVarToPQLFlex (converts a host variant into a block of bytes) and DSDisposePtr (gives such a
 * block back), and only from _ForceVariableW with force not 0: the one call that needs the
 * host. No other function of the library, and no release by _ForceVariableW (force 0), calls
 * either. The library finds, on every such call, the host module that is current for the
 * calling thread: the module in the host's thread-local slot, else the module named by
 * SetRORIModule for the whole process, else the executable or a loaded run-time module of a
 * known name. Without a host, or when the host lacks the function, the library shows a fatal
 * message box and ends the process with exit code 1. These functions return nothing.
 */

/*
 * SetRORIModule - name the host's run-time module for the whole process.
 *
 *   module  the module's handle (an HMODULE); NULL names none.
 *
 * Then calls SetRORIModuleHook with the same argument.
 *
 * Example:
 *   void* hostModule = NULL;
 *   SetRORIModule(hostModule);
 */
void QV_CALL SetRORIModule(_In_opt_ void* module);

/*
 * SetYLRTTLSIndex - name the thread-local slot in which the host keeps, per thread, the handle
 * of the run-time module that thread belongs to.
 *
 *   index  a TlsAlloc index; -1 names none.
 *
 * Then calls SetYLRTTLSIndexHook with the same argument.
 *
 * Example:
 *   SetYLRTTLSIndex(-1);
 */
void QV_CALL SetYLRTTLSIndex(int32_t index);

/*
 * SetRORIModuleHook, SetYLRTTLSIndexHook - do nothing: one function exported under both names,
 * which accepts any call.
 *
 * Example:
 *   SetRORIModuleHook(NULL);
 *   SetYLRTTLSIndexHook(-1);
 */
void QV_CALL SetRORIModuleHook(_In_opt_ void* module);
void QV_CALL SetYLRTTLSIndexHook(int32_t index);

#ifdef __cplusplus
}
#endif

#endif /* QUORVEL_H */
