/* The pointer annotations that quorvel.h uses, as clang attributes, in place of a toolchain's
 * <sal.h>: the header check compiles each annotation as an attribute where the header puts it,
 * warnings being errors. QV_TEST_SAL tells that quorvel.h took them from <sal.h>; one that this
 * file lacks is defined empty by the header. */
#ifndef QV_TEST_SAL
#define QV_TEST_SAL 1
#define _In_ __attribute__((annotate("_In_")))
#define _In_opt_ __attribute__((annotate("_In_opt_")))
#define _In_z_ __attribute__((annotate("_In_z_")))
#define _In_opt_z_ __attribute__((annotate("_In_opt_z_")))
#define _Out_ __attribute__((annotate("_Out_")))
#define _Inout_ __attribute__((annotate("_Inout_")))
#define _Inout_opt_ __attribute__((annotate("_Inout_opt_")))
#endif
