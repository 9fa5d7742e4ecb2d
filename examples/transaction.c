/*
 * A small host program: gathers two changes for one controller in a transaction, delivers
 * them together, and reads the fault configurations back.
 *
 *   usage: transaction TARGET
 *
 * Build it against include/quorvel.h and link it with the import library (lib/libquorvel.dll.a,
 * or one made from lib/quorvel.def); quorvel.dll must be found at run time.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "quorvel.h"

/* Reports a failed call and answers whether it failed. */
static int Failed(const char* call, qv_status status) {
    if (status == QV_STATUS_OK) return 0;
    fprintf(stderr, "%s failed with status %ld\n", call, (long)status);
    return 1;
}

int main(int argc, char** argv) {
    qv_wchar target[64];
    uint32_t refnum = 0, count = 0, i;
    size_t n;
    ConfFault fault = {17, 2, 3, 1000, 0};
    _ConfFaultArray* block;

    if (argc != 2 || strlen(argv[1]) >= sizeof target / sizeof target[0]) {
        fprintf(stderr, "usage: transaction TARGET\n");
        return 2;
    }
    /* The target's name as UTF-16 (ASCII names here). */
    for (n = 0; argv[1][n] != '\0'; ++n) target[n] = (qv_wchar)(unsigned char)argv[1][n];
    target[n] = 0;

    if (Failed("_StartTransactionW", _StartTransactionW(target, &refnum))) return 1;
    printf("transaction %lu started\n", (unsigned long)refnum);
    /* Both changes wait in the transaction; nothing reaches the controller yet. */
    if (Failed("_SetIOScanPeriodW", _SetIOScanPeriodW(refnum, target, 20000)) ||
        Failed("_AddOneConfigurableFaultW", _AddOneConfigurableFaultW(refnum, target, &fault))) {
        _CancelTransaction(refnum);
        return 1;
    }
    if (Failed("_ApplyTransaction", _ApplyTransaction(refnum))) return 1;
    printf("period 20000 and fault %ld applied\n", (long)fault.Code);

    if (Failed("_GetConfiguredFaultCountW", _GetConfiguredFaultCountW(0, target, &count))) return 1;
    block = (_ConfFaultArray*)malloc(sizeof(_ConfFaultArray) + (count > 0 ? count - 1 : 0) * sizeof(ConfFault));
    if (block == NULL) return 1;
    block->count = count;
    if (Failed("_GetAllConfiguredFaultsW", _GetAllConfiguredFaultsW(0, target, &block))) {
        free(block);
        return 1;
    }
    printf("%lu fault configuration(s):\n", (unsigned long)block->count);
    for (i = 0; i < block->count; ++i) {
        const ConfFault* f = &block->faults[i];
        printf("  code %ld level %ld threshold %lu sample time %lu after level %ld\n", (long)f->Code, (long)f->Level,
               (unsigned long)f->FailureThreshold, (unsigned long)f->SampleTime, (long)f->AfterLevel);
    }
    free(block);
    return 0;
}
