# Assembles the release folder (cmake -P): what a host program's author needs, and the
# stand-ins apart from it.
#   -DSOURCE=<source tree> -DBUILD=<build tree> -DOUT=<folder to create> -DVERSION=<x.y.z>
#   -DRUNTIME=<runtime DLLs, separated by |> -DSTRIP=<the cross toolchain's strip>
foreach(var SOURCE BUILD OUT VERSION RUNTIME STRIP)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "Dist.cmake: ${var} is not set")
    endif()
endforeach()
string(REPLACE "|" ";" RUNTIME "${RUNTIME}")

file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT}/bin ${OUT}/include ${OUT}/lib ${OUT}/tools ${OUT}/examples)

# The library and the compiler's runtime it needs (C++ exceptions cross module boundaries).
file(COPY ${BUILD}/bin/quorvel.dll ${RUNTIME} DESTINATION ${OUT}/bin)
file(COPY ${SOURCE}/include/quorvel.h DESTINATION ${OUT}/include)
# Import libraries for MinGW and for Microsoft's toolchain.
file(COPY ${BUILD}/lib/libquorvel.dll.a ${BUILD}/lib/quorvel.lib DESTINATION ${OUT}/lib)
# The export names alone, from the export table: other toolchains make their import library
# from it (the table's second names become exports of their own name).
file(STRINGS ${SOURCE}/src/api/quorvel.def _lines)
set(_def "LIBRARY quorvel.dll\nEXPORTS\n")
foreach(_line IN LISTS _lines)
    if(_line MATCHES "^[ \t]+([A-Za-z_][A-Za-z0-9_]*)")
        string(APPEND _def "    ${CMAKE_MATCH_1}\n")
    endif()
endforeach()
file(WRITE ${OUT}/lib/quorvel.def "${_def}")
# scanctl is linked statically and finds ..\bin\quorvel.dll by itself.
file(COPY ${BUILD}/bin/scanctl.exe DESTINATION ${OUT}/tools)
file(COPY ${SOURCE}/LICENSE ${SOURCE}/CHANGELOG.md DESTINATION ${OUT})
file(GLOB _examples ${SOURCE}/examples/*.c)
file(COPY ${_examples} DESTINATION ${OUT}/examples)

# The stand-ins, in a folder that says what they are.
set(_standins ${OUT}/standins-not-for-production)
file(MAKE_DIRECTORY ${_standins}/local-engine ${_standins}/Shared/DeploymentFramework)
file(COPY ${BUILD}/bin/tqylce.dll ${BUILD}/bin/tqylicv_runtime.dll DESTINATION ${_standins}/local-engine)
file(COPY ${BUILD}/shared/DeploymentFramework/tqdp_host_end.dll ${RUNTIME}
    DESTINATION ${_standins}/Shared/DeploymentFramework)
# Modules ship without their debug information (the compiler's runtime carries much of it).
file(GLOB_RECURSE _modules ${OUT}/*.dll ${OUT}/*.exe)
foreach(_module IN LISTS _modules)
    execute_process(COMMAND ${STRIP} --strip-debug ${_module} RESULT_VARIABLE _result)
    if(NOT _result EQUAL 0)
        message(FATAL_ERROR "strip failed on ${_module}")
    endif()
endforeach()

# The README describes the folder's own architecture, which its name ends with.
if(OUT MATCHES "-x64$")
    set(ARCH x64)
    set(BITS "64-bit (x64)")
    set(CONVENTION "every function uses the platform's one calling convention")
    set(MACHINE x64)
    set(WINE_PART "")
    set(MINGW_GCC x86_64-w64-mingw32-gcc)
    set(MSVC_PROMPT "x64 Native Tools")
else()
    set(ARCH x86)
    set(BITS "32-bit (i686)")
    set(CONVENTION "every function is cdecl")
    set(MACHINE x86)
    set(WINE_PART " (and its 32-bit part)")
    set(MINGW_GCC i686-w64-mingw32-gcc)
    set(MSVC_PROMPT "x86 Native Tools")
endif()
configure_file(${SOURCE}/cmake/dist/STANDINS.txt.in ${_standins}/README.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${SOURCE}/cmake/dist/README.txt.in ${OUT}/README.txt @ONLY NEWLINE_STYLE CRLF)
message(STATUS "release folder: ${OUT}")

# The zip beside the folder (Debian's zip), unless -DZIP=OFF.
if(NOT ZIP STREQUAL "OFF")
    find_program(_zip zip)
    if(NOT _zip)
        message(FATAL_ERROR "zip is missing: run scripts/setup.sh (make dist does)")
    endif()
    get_filename_component(_parent ${OUT} DIRECTORY)
    get_filename_component(_name ${OUT} NAME)
    file(REMOVE ${_parent}/${_name}.zip)
    execute_process(COMMAND ${_zip} -q -r ${_name}.zip ${_name} WORKING_DIRECTORY ${_parent} RESULT_VARIABLE _result)
    if(NOT _result EQUAL 0)
        message(FATAL_ERROR "zip failed: ${_result}")
    endif()
    message(STATUS "release zip: ${_parent}/${_name}.zip")
endif()
