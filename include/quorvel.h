/*
 * quorvel.h - host-program interface of quorvel.dll.
 *
 * quorvel.dll configures and queries the I/O scan engine of a real-time controller. Every
 * function returns a signed 32-bit status: 0 for success, one of the negative QV_STATUS_*
 * codes below for failure. Target names are zero-terminated UTF-16 strings; functions are
 * cdecl. Link with the import library libquorvel.dll.a or load the DLL at run time.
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
