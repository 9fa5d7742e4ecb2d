/* A host program in C: compiles against include/quorvel.h, links with the import library and
   calls the library as a host would. Exits 0 when every check holds. */
#include <stdio.h>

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
    SetRORIModuleHook(NULL);
    SetYLRTTLSIndexHook(-1);
    SetRORIModule(NULL);
    SetYLRTTLSIndex(-1);
    return failures == 0 ? 0 : 1;
}
