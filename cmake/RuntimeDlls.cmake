# The compiler's runtime DLLs are shared by every module (C++ exceptions cross module
# boundaries), so they are copied once into the output folder beside the programs.
# The unwinder's DLL is named after its exception model: DWARF-2 on i686, SEH tables on x64.
# libssp-0.dll holds the stack guard and the checked copy functions of the hardened build.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(QV_UNWIND_DLL libgcc_s_seh-1.dll)
else()
    set(QV_UNWIND_DLL libgcc_s_dw2-1.dll)
endif()
set(QV_RUNTIME_DLLS)
foreach(dll ${QV_UNWIND_DLL} libstdc++-6.dll libwinpthread-1.dll libssp-0.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
        OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${_path}" OR NOT EXISTS "${_path}")
        find_file(_found ${dll} PATHS /usr/${TOOLCHAIN_PREFIX}/lib /usr/${TOOLCHAIN_PREFIX}/bin
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
        set(_path "${_found}")
        unset(_found CACHE)
    endif()
    if(NOT EXISTS "${_path}")
        message(FATAL_ERROR "runtime DLL ${dll} not found")
    endif()
    list(APPEND QV_RUNTIME_DLLS "${_path}")
endforeach()
file(MAKE_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
file(COPY ${QV_RUNTIME_DLLS} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
