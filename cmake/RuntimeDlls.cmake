# The compiler's runtime DLLs are shared by every module (C++ exceptions cross module
# boundaries), so they are copied once into the output folder beside the programs.
set(QV_RUNTIME_DLLS)
foreach(dll libgcc_s_dw2-1.dll libstdc++-6.dll libwinpthread-1.dll)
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
