/* A C host of Microsoft's ABI that reaches the two sends through the C names of quorvel.lib
   (aliases of their decorated exports), each through the header's type of the two, and prints
   what they answer for a null assembly.
   usage: sends TARGET */
#include <stdio.h>
#include <string.h>

#include "quorvel.h"

int main(int argc, char** argv) {
    qv_wchar target[64];
    size_t n;
    if (argc != 2 || strlen(argv[1]) >= sizeof target / sizeof target[0]) return 2;
    for (n = 0; argv[1][n] != '\0'; ++n) target[n] = (qv_wchar)(unsigned char)argv[1][n];
    target[n] = 0;
    /* Through the header's type of both: a type that differs from the declarations fails the
       build (-Werror). */
    qv_send_passthrough_fn plain = QvSendPassthroughCommand;
    qv_send_passthrough_fn locked = QvSendPassthroughCommandWhileLocked;
    printf("plain %ld\n", (long)plain(target, NULL, 8));
    printf("locked %ld\n", (long)locked(target, NULL, 8));
    return 0;
}
