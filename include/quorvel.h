/*
 * quorvel.h - host-program interface of quorvel.dll.
 *
 * quorvel.dll configures and queries the I/O scan engine of a real-time controller. Every
 * function returns a signed 32-bit status: 0 for success, one of the negative QV_STATUS_*
 * codes below for failure. Target names are zero-terminated UTF-16 strings; functions are
 * cdecl. Link with the import library libquorvel.dll.a or load the DLL at run time.
 *
 * Threads. Every function may be called from any thread, also while other threads call the
 * library; it starts no thread of its own and runs only on its caller's.
 *  - Calls that name the same refnum run one after the other, in the order they get hold of
 *    it; each sees the transaction as the one before it left it, so changes gathered from
 *    several threads into one transaction are neither lost nor doubled. Which thread goes
 *    first is not determined: a call that finds the transaction already applied or cancelled
 *    returns QV_STATUS_INVALID_REFNUM.
 *  - Calls with refnum 0 hold no lock of the library while they talk to a target, and calls
 *    on different transactions do not wait for each other while they do (refnums that differ
 *    by a multiple of 64 share one lock and may). Beyond that, calls wait only for brief
 *    updates of the table of transactions and for the one load of the deployment framework,
 *    which the first call makes while the others wait for its outcome.
 *  - Calls of several threads on one controller are delivered each on its own, in no order
 *    the library decides; while one call holds the controller's lock, another call's lock
 *    request is answered by the controller (typically with a refusal status).
 *  - A transaction must not be used after the call that ended it has returned; its refnum may
 *    by then name a new transaction of another thread.
 */
#ifndef QUORVEL_H
#define QUORVEL_H

#include <stdint.h>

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
/* Creating the host end point or the sender failed, a send failed, or the configuration read
   back from the target was unusable. */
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

/* ---- Transactions ------------------------------------------------------------------------ */

/*
 * _StartTransactionW - open a transaction that gathers changes for one target.
 *   target: the controller's host name or address (NULL: empty).
 *   refnum: receives the transaction's refnum (never 0).
 * Returns QV_STATUS_OK, QV_STATUS_INVALID_ARGUMENT (refnum is NULL) or
 * QV_STATUS_ASSEMBLY_FAILURE (out of memory, no refnum left).
 * Example (compiled as C and as C++ by the build):
 *   {
 *       static const qv_wchar target[] = {'p', 'l', 'c', '1', 0};
 *       uint32_t refnum = 0;
 *       if (_StartTransactionW(target, &refnum) == QV_STATUS_OK) {
 *           _CancelTransaction(refnum);
 *       }
 *   }
 */
qv_status _StartTransactionW(const qv_wchar* target, uint32_t* refnum);

/*
 * _CancelTransaction - drop a transaction and everything it gathered.
 * Returns QV_STATUS_OK or QV_STATUS_INVALID_REFNUM (0, or no open transaction of that refnum).
 */
qv_status _CancelTransaction(uint32_t refnum);

/*
 * _ApplyTransaction - deliver everything the transaction gathered to its target and end it.
 *   Forcing commands are sent first, then the configuration is deployed through the target's
 *   host end point; the first failure stops the delivery.
 * Returns QV_STATUS_OK or the status the target reported, or
 *   QV_STATUS_FRAMEWORK_NOT_LOADED, QV_STATUS_FRAMEWORK_INCOMPLETE, QV_STATUS_INVALID_REFNUM,
 *   QV_STATUS_UNEXPECTED, QV_STATUS_TARGET_FAILURE (end point not creatable): the transaction
 *   then stays open;
 *   once the end point exists the transaction ends whatever happens: a failed send or
 *   deployment returns QV_STATUS_TARGET_FAILURE or the framework's negative result.
 */
qv_status _ApplyTransaction(uint32_t refnum);

/* ---- Scan settings ----------------------------------------------------------------------- */

/*
 * _SetIOScanModeW - switch the target's scan engine to another mode at once.
 *   mode: the engine's mode value (the host's _ylceEngineMode), passed on unchanged.
 * Sent as a command under the target's lock. Returns QV_STATUS_OK or the target's status,
 * QV_STATUS_FRAMEWORK_NOT_LOADED, QV_STATUS_FRAMEWORK_INCOMPLETE, QV_STATUS_INVALID_ARGUMENT
 * (target is NULL), QV_STATUS_ASSEMBLY_FAILURE, QV_STATUS_SERIALIZE_FAILURE,
 * QV_STATUS_TARGET_FAILURE, or a negative result of the framework.
 */
qv_status _SetIOScanModeW(const qv_wchar* target, int32_t mode);

/*
 * _SetIOScanPeriodW - set the base period of the target's scan engine.
 *   refnum: 0 to deploy at once; else the change joins the transaction (target must then be
 *   non-NULL but the transaction's own target receives it).
 * Returns QV_STATUS_OK or the target's status, QV_STATUS_FRAMEWORK_NOT_LOADED,
 * QV_STATUS_FRAMEWORK_INCOMPLETE, QV_STATUS_INVALID_ARGUMENT (target is NULL),
 * QV_STATUS_INVALID_REFNUM, QV_STATUS_ASSEMBLY_FAILURE, QV_STATUS_PARSE_FAILURE,
 * QV_STATUS_SERIALIZE_FAILURE, QV_STATUS_TARGET_FAILURE, or a negative result of the framework.
 */
qv_status _SetIOScanPeriodW(uint32_t refnum, const qv_wchar* target, uint32_t period);

/*
 * _GetIOScanPropertiesW - read the scan settings from the target's configuration.
 *   refnum: 0, or a transaction whose pending configuration is read under the target's.
 *   basePeriod, publishingPeriod, priority (signed, as its 32 bits), powerupMode: outputs; an
 *   output whose setting the configuration lacks keeps its value, and a failed read writes none.
 * Returns QV_STATUS_OK, QV_STATUS_FRAMEWORK_NOT_LOADED, QV_STATUS_FRAMEWORK_INCOMPLETE,
 * QV_STATUS_INVALID_ARGUMENT (a NULL pointer), QV_STATUS_INVALID_REFNUM,
 * QV_STATUS_ASSEMBLY_FAILURE, QV_STATUS_PARSE_FAILURE, QV_STATUS_TARGET_FAILURE,
 * QV_STATUS_NOT_ON_TARGET (nothing configured yet), or a negative result of the framework.
 * Example (after a successful call, period holds the target's base period):
 *   uint32_t period = 0, publishing = 0, priority = 0, powerup = 0;
 *   _GetIOScanPropertiesW(0, target, &period, &publishing, &priority, &powerup);
 */
qv_status _GetIOScanPropertiesW(uint32_t refnum, const qv_wchar* target, uint32_t* basePeriod,
                                uint32_t* publishingPeriod, uint32_t* priority, uint32_t* powerupMode);

/* ---- Forcing ----------------------------------------------------------------------------- */

/*
 * _EnableForcingW - switch forcing of I/O variables on or off on the target.
 *   refnum: 0 to act at once; else the change joins the transaction as a forcing command of its
 *   own (delivered first when the transaction is applied, to the transaction's target).
 *   target: the controller's host name or address. When it names this machine and refnum is 0,
 *   the local scan engine is asked first; the deployment framework is used only when the local
 *   engine cannot serve the request.
 *   enable: 1 enables forcing; any other value, 2 among them, disables it.
 * Returns QV_STATUS_OK or the target's status; on the local route the code of the local
 *   engine's failure (2 for memory exhaustion, 0x80004005 for an unknown failure);
 *   QV_STATUS_FRAMEWORK_NOT_LOADED, QV_STATUS_FRAMEWORK_INCOMPLETE, QV_STATUS_INVALID_ARGUMENT
 *   (target is NULL), QV_STATUS_INVALID_REFNUM, QV_STATUS_ASSEMBLY_FAILURE,
 *   QV_STATUS_SERIALIZE_FAILURE, QV_STATUS_UNEXPECTED, QV_STATUS_TARGET_FAILURE, or a negative
 *   result of the framework.
 * Example:
 *   if (_EnableForcingW(0, target, 1) == QV_STATUS_OK) { ... forcing is on ... }
 */
qv_status _EnableForcingW(uint32_t refnum, const qv_wchar* target, int32_t enable);

/*
 * _ForceVariableW - force one I/O variable to a value taken from a host variant, or release it.
 *   refnum: 0 to act at once; else the change joins the transaction (into the forcing command
 *   that starts its command list, or as a new one); the host of the reference is then not used.
 *   variable: "\\host\path", or a bare path, which names a variable on "localhost". A host
 *   that names this machine (refnum 0) is served by the local scan engine when it runs.
 *   force: 1 forces the variable; 0 releases it without a value; any other value releases it
 *   with the converted value attached.
 *   hostValue: address of the host's variant word; read (and converted by the host) only when
 *   force is not 0. The converted block is handed back to the host afterwards.
 * Returns QV_STATUS_OK or the target's status; the host's non-zero conversion result, at once;
 *   on the local route the code of the local engine's failure; QV_STATUS_INVALID_ARGUMENT
 *   (variable is NULL, no backslash after the host, hostValue NULL with force not 0),
 *   QV_STATUS_FRAMEWORK_NOT_LOADED, QV_STATUS_FRAMEWORK_INCOMPLETE, QV_STATUS_INVALID_REFNUM,
 *   QV_STATUS_ASSEMBLY_FAILURE, QV_STATUS_PARSE_FAILURE, QV_STATUS_SERIALIZE_FAILURE,
 *   QV_STATUS_UNEXPECTED (empty path), QV_STATUS_TARGET_FAILURE, or a negative result of the
 *   framework.
 * Example (the variant word comes from the host):
 *   static const qv_wchar name[] = {'\\', '\\', 'p', 'l', 'c', '\\', 'A', 'I', '0', 0};
 *   qv_status status = _ForceVariableW(0, name, 1, &variant);
 */
qv_status _ForceVariableW(uint32_t refnum, const qv_wchar* variable, int32_t force, const uintptr_t* hostValue);

/*
 * _ClearAllForcesW - release every forced variable on the target (a command under the target's
 *   lock). A target naming this machine is served by the local scan engine when it runs.
 * Returns QV_STATUS_OK or the target's status; on the local route the code of the local
 *   engine's failure; QV_STATUS_FRAMEWORK_NOT_LOADED, QV_STATUS_FRAMEWORK_INCOMPLETE,
 *   QV_STATUS_INVALID_ARGUMENT (target is NULL), QV_STATUS_ASSEMBLY_FAILURE,
 *   QV_STATUS_TARGET_FAILURE, or a negative result of the framework.
 * Example:
 *   qv_status status = _ClearAllForcesW(target);
 */
qv_status _ClearAllForcesW(const qv_wchar* target);

/* ---- Faults ------------------------------------------------------------------------------ */

/*
 * _ClearAllFaultsW - clear every fault present on the target (a plain command). A target
 *   naming this machine is served by the local scan engine when it runs.
 * Returns QV_STATUS_OK or the target's status; on the local route the code of the local
 *   engine's failure; QV_STATUS_FRAMEWORK_NOT_LOADED, QV_STATUS_FRAMEWORK_INCOMPLETE,
 *   QV_STATUS_INVALID_ARGUMENT (target is NULL), QV_STATUS_ASSEMBLY_FAILURE,
 *   QV_STATUS_TARGET_FAILURE, or a negative result of the framework.
 * Example:
 *   qv_status status = _ClearAllFaultsW(target);
 */
qv_status _ClearAllFaultsW(const qv_wchar* target);

/*
 * _ClearFaultW - clear the fault `code` on the target (a plain command). A target naming this
 *   machine is served by the local scan engine when it runs.
 * Returns as _ClearAllFaultsW, and QV_STATUS_SERIALIZE_FAILURE, QV_STATUS_UNEXPECTED.
 * Example:
 *   qv_status status = _ClearFaultW(target, 17);
 */
qv_status _ClearFaultW(const qv_wchar* target, int32_t code);

/*
 * _AddOneConfigurableFaultW - add a fault configuration to the target's configuration, or
 *   replace the one with the same Code.
 *   refnum: 0 to read the target's configuration, change it and deploy it at once; else the
 *   change goes into the transaction's pending configuration (the first change of a
 *   transaction reads the target's configuration into it).
 *   record: the configuration to add.
 * A target without a configuration gets one holding only this record.
 * Returns QV_STATUS_OK or the target's status, QV_STATUS_INVALID_ARGUMENT (target or record
 *   NULL), QV_STATUS_FRAMEWORK_NOT_LOADED, QV_STATUS_FRAMEWORK_INCOMPLETE,
 *   QV_STATUS_INVALID_REFNUM, QV_STATUS_ASSEMBLY_FAILURE, QV_STATUS_PARSE_FAILURE,
 *   QV_STATUS_SERIALIZE_FAILURE, QV_STATUS_UNEXPECTED, QV_STATUS_TARGET_FAILURE, or a negative
 *   result of the framework.
 * Example:
 *   ConfFault fault = {17, 2, 3, 1000, 0};
 *   qv_status status = _AddOneConfigurableFaultW(0, target, &fault);
 */
qv_status _AddOneConfigurableFaultW(uint32_t refnum, const qv_wchar* target, const ConfFault* record);

/*
 * _ClearOneConfigurableFaultW - remove the fault configuration with that code from the target's
 *   configuration (refnum as for _AddOneConfigurableFaultW). A code that is not configured, or
 *   a target without a configuration, gives QV_STATUS_OK and changes nothing.
 * Returns as _AddOneConfigurableFaultW (QV_STATUS_INVALID_ARGUMENT: target is NULL).
 * Example:
 *   qv_status status = _ClearOneConfigurableFaultW(0, target, 17);
 */
qv_status _ClearOneConfigurableFaultW(uint32_t refnum, const qv_wchar* target, int32_t code);

/*
 * _GetConfiguredFaultCountW - count the fault configurations of the target.
 *   refnum: 0, or a transaction whose pending configuration is read under the target's.
 *   count: receives the number (0 for a target without a configuration).
 * Returns QV_STATUS_OK, QV_STATUS_INVALID_ARGUMENT (target or count NULL),
 *   QV_STATUS_FRAMEWORK_NOT_LOADED, QV_STATUS_FRAMEWORK_INCOMPLETE, QV_STATUS_INVALID_REFNUM,
 *   QV_STATUS_ASSEMBLY_FAILURE, QV_STATUS_PARSE_FAILURE, QV_STATUS_TARGET_FAILURE, the status
 *   the target reported when fetching, or a negative result of the framework.
 * Example:
 *   uint32_t count = 0;
 *   qv_status status = _GetConfiguredFaultCountW(0, target, &count);
 */
qv_status _GetConfiguredFaultCountW(uint32_t refnum, const qv_wchar* target, uint32_t* count);

/*
 * _GetAllConfiguredFaultsW - copy the fault configurations of the target into a block of the
 *   host.
 *   refnum: as for _GetConfiguredFaultCountW.
 *   faults: handle of the host's block (the address of a pointer to it). On input the block's
 *   count is the number of records it has room for; the records are copied in order while they
 *   fit, and count is set to the number copied (no status tells that some were left out: ask
 *   _GetConfiguredFaultCountW first). The block is never allocated, grown or freed here.
 * Returns QV_STATUS_OK (also for a NULL handle when no fault is configured),
 *   QV_STATUS_INVALID_ARGUMENT (target NULL; a NULL handle or block while faults are
 *   configured), and the other statuses of _GetConfiguredFaultCountW.
 * Example:
 *   _ConfFaultArray* block = malloc(sizeof(_ConfFaultArray) + (n - 1) * sizeof(ConfFault));
 *   block->count = n;
 *   qv_status status = _GetAllConfiguredFaultsW(0, target, &block);
 */
qv_status _GetAllConfiguredFaultsW(uint32_t refnum, const qv_wchar* target, _ConfFaultArray** faults);

/* ---- Passthrough commands ---------------------------------------------------------------- */

/*
 * _UpdateAutoPublishedVariablesW - ask the target to refresh its automatically published
 * variables (a command under the target's lock).
 * Returns QV_STATUS_OK or the target's status, QV_STATUS_FRAMEWORK_NOT_LOADED,
 * QV_STATUS_FRAMEWORK_INCOMPLETE, QV_STATUS_INVALID_ARGUMENT (target is NULL),
 * QV_STATUS_ASSEMBLY_FAILURE, QV_STATUS_TARGET_FAILURE, or a negative result of the framework.
 */
qv_status _UpdateAutoPublishedVariablesW(const qv_wchar* target);

/*
 * The sends of a host's own assembly, a C++ interface of the deployment framework, are
 * exported under their C++ names only:
 *   tq::quorvel::SendPassthroughCommand(const wchar* target, IylAssembly* assembly, int32 command)
 *   tq::quorvel::SendPassthroughCommandWhileLocked(same arguments)
 * The first sends the assembly and command plainly; the second asks the target's lock first,
 * sends them under it and releases the lock (also after a refused command; nothing after a
 * refused lock). The assembly gains or loses no reference. They return QV_STATUS_OK or the
 * target's status, QV_STATUS_FRAMEWORK_NOT_LOADED, QV_STATUS_FRAMEWORK_INCOMPLETE,
 * QV_STATUS_INVALID_ARGUMENT (target or assembly NULL), QV_STATUS_ASSEMBLY_FAILURE (locked
 * send), QV_STATUS_TARGET_FAILURE, or a negative result of the framework.
 */

/* ---- Host binding ------------------------------------------------------------------------ */

/*
 * For the host only. The library calls two functions of the host's run-time engine and finds,
 * on every call, the host module that is current for the calling thread: the module in the
 * host's thread-local slot, else the module named here for the whole process, else the
 * executable or a loaded run-time module of a known name. Without a host the process ends.
 */

/* SetRORIModule - name the host's run-time module (an HMODULE) for the whole process, then
   call SetRORIModuleHook with the same argument. */
void SetRORIModule(void* module);

/* SetYLRTTLSIndex - name the thread-local slot (a TlsAlloc index; -1 for none) in which the
   host keeps, per thread, the handle of the run-time module that thread belongs to, then call
   SetYLRTTLSIndexHook with the same argument. */
void SetYLRTTLSIndex(int32_t index);

/* Do nothing: one function exported under both names. */
void SetRORIModuleHook(void* module);
void SetYLRTTLSIndexHook(int32_t index);

#ifdef __cplusplus
}
#endif

#endif /* QUORVEL_H */
