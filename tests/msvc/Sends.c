/* A C host of Microsoft's ABI that reaches the two sends through the C names of quorvel.lib
   (aliases of their decorated exports) and prints what they answer for a null assembly.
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
    printf("plain %ld\n", (long)QvSendPassthroughCommand(target, NULL, 8));
    printf("locked %ld\n", (long)QvSendPassthroughCommandWhileLocked(target, NULL, 8));
    return 0;
}
