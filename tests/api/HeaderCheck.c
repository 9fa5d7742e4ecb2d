/* A host program in C: compiles against include/quorvel.h, links with the import library and
   calls the library as a host would. Exits 0 when every check holds. */
#include <stddef.h>
#include <stdio.h>
#include <windows.h>

#include "quorvel.h"

static int failures = 0;

static void Check(int condition, const char* what) {
    if (!condition) {
        printf("failed: %s\n", what);
        ++failures;
    }
}

int main(void) {
    static const qv_wchar target[] = {'p', 'l', 'c', 0};
    uint32_t first = 0, second = 0;
    Check(sizeof(ConfFault) == 20, "ConfFault is 20 bytes");
    Check(_StartTransactionW(target, &first) == QV_STATUS_OK && first == 1, "first refnum is 1");
    Check(_StartTransactionW(NULL, &second) == QV_STATUS_OK && second == 2, "second refnum is 2");
    Check(_StartTransactionW(target, NULL) == QV_STATUS_INVALID_ARGUMENT, "null output");
    Check(_CancelTransaction(first) == QV_STATUS_OK, "cancel");
    Check(_CancelTransaction(first) == QV_STATUS_INVALID_REFNUM, "second cancel");
    Check(_CancelTransaction(0) == QV_STATUS_INVALID_REFNUM, "cancel 0");
    {
        /* Without a target nothing is delivered, whether the framework can be loaded or not. */
        uint32_t outputs[4] = {1, 2, 3, 4};
        Check(_ApplyTransaction(0) != QV_STATUS_OK, "apply of refnum 0");
        Check(_SetIOScanModeW(NULL, 1) != QV_STATUS_OK, "scan mode without target");
        Check(_SetIOScanPeriodW(0, NULL, 1) != QV_STATUS_OK, "scan period without target");
        Check(_GetIOScanPropertiesW(0, NULL, &outputs[0], &outputs[1], &outputs[2], &outputs[3]) != QV_STATUS_OK,
              "scan properties without target");
        Check(outputs[0] == 1 && outputs[3] == 4, "outputs untouched");
        Check(_UpdateAutoPublishedVariablesW(NULL) != QV_STATUS_OK, "update without target");
    }
    {
        /* The operations that test their pointers first answer so whether the framework can be
           loaded or not; the others never succeed without a target. */
        ConfFault fault = {1, 2, 3, 4, 5};
        uint32_t count = 9;
        _ConfFaultArray block = {1, {{0, 0, 0, 0, 0}}};
        _ConfFaultArray* handle = &block;
        Check(offsetof(ConfFault, AfterLevel) == 16 && offsetof(_ConfFaultArray, faults) == 4, "record layout");
        Check(_EnableForcingW(0, NULL, 1) != QV_STATUS_OK, "enable forcing without target");
        Check(_ClearAllForcesW(NULL) != QV_STATUS_OK, "clear forces without target");
        Check(_ClearAllFaultsW(NULL) != QV_STATUS_OK, "clear faults without target");
        Check(_ClearFaultW(NULL, 3) != QV_STATUS_OK, "clear fault without target");
        Check(_AddOneConfigurableFaultW(0, NULL, &fault) == QV_STATUS_INVALID_ARGUMENT, "add fault without target");
        Check(_AddOneConfigurableFaultW(0, target, NULL) == QV_STATUS_INVALID_ARGUMENT, "add fault without record");
        Check(_ClearOneConfigurableFaultW(0, NULL, 1) == QV_STATUS_INVALID_ARGUMENT, "remove fault without target");
        Check(_GetConfiguredFaultCountW(0, target, NULL) == QV_STATUS_INVALID_ARGUMENT, "count without output");
        Check(_GetAllConfiguredFaultsW(0, NULL, &handle) == QV_STATUS_INVALID_ARGUMENT, "list without target");
        Check(count == 9 && block.count == 1, "outputs untouched");
    }
    {
        /* _ForceVariableW hands the host's block back to the host, so it needs one. */
        HMODULE host = LoadLibraryA("vlhost.dll");
        Check(host != NULL, "host stand-in loads");
        if (host != NULL) {
            SetRORIModule(host);
            Check(_ForceVariableW(0, NULL, 0, NULL) == QV_STATUS_INVALID_ARGUMENT, "force without variable");
        }
    }
    SetRORIModuleHook(NULL);
    SetYLRTTLSIndexHook(-1);
    SetRORIModule(NULL);
    SetYLRTTLSIndex(-1);
    return failures == 0 ? 0 : 1;
}
