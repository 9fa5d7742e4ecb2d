# Expat's build options, loaded with `cmake -C` by both of its builds: the one that ships, cross-
# built by scripts/setup.sh, and the native one of the sanitizer and fuzzing build
# (tests/native). Only the static library; scripts/patch-expat-config then completes the
# generated expat_config.h for both.
set(EXPAT_SHARED_LIBS OFF CACHE BOOL "")
set(EXPAT_BUILD_TOOLS OFF CACHE BOOL "")
set(EXPAT_BUILD_EXAMPLES OFF CACHE BOOL "")
set(EXPAT_BUILD_TESTS OFF CACHE BOOL "")
set(EXPAT_BUILD_DOCS OFF CACHE BOOL "")
set(EXPAT_BUILD_FUZZERS OFF CACHE BOOL "")
set(EXPAT_BUILD_PKGCONFIG OFF CACHE BOOL "")
