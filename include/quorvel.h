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
