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
    SetRORIModuleHook(NULL);
    SetYLRTTLSIndexHook(-1);
    SetRORIModule(NULL);
    SetYLRTTLSIndex(-1);
    return failures == 0 ? 0 : 1;
}
