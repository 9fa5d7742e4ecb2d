# Third-party libraries cross-built by scripts/setup.sh into the dependency cache.
set(QV_DEPS_DIR "${CMAKE_BINARY_DIR}/deps" CACHE PATH "Cross-built third-party libraries")

function(qv_import_static target library include_dir)
    if(NOT EXISTS "${library}")
        message(FATAL_ERROR "${library} is missing: run scripts/setup.sh (make test does)")
    endif()
    add_library(${target} STATIC IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES
        IMPORTED_LOCATION "${library}"
        INTERFACE_INCLUDE_DIRECTORIES "${include_dir}")
endfunction()

qv_import_static(expat::expat "${QV_DEPS_DIR}/expat/lib/libexpat.a" "${QV_DEPS_DIR}/expat/include")
set_property(TARGET expat::expat PROPERTY INTERFACE_COMPILE_DEFINITIONS XML_STATIC)

set(_gtest "${QV_DEPS_DIR}/googletest")
qv_import_static(GTest::gtest "${_gtest}/lib/libgtest.a" "${_gtest}/include")
qv_import_static(GTest::gmock "${_gtest}/lib/libgmock.a" "${_gtest}/include")
set_property(TARGET GTest::gmock PROPERTY INTERFACE_LINK_LIBRARIES GTest::gtest)

# zlib of the cross compiler (Debian's libz-mingw-w64-dev), linked statically: its crc32 is the
# document's checksum. Its header lies on the compiler's own include path.
set(QV_ZLIB_LIBRARY "/usr/${TOOLCHAIN_PREFIX}/lib/libz.a" CACHE FILEPATH "Static zlib of the cross compiler")
if(NOT EXISTS "${QV_ZLIB_LIBRARY}")
    message(FATAL_ERROR "${QV_ZLIB_LIBRARY} is missing: run scripts/setup.sh (make test does)")
endif()
add_library(ZLIB::zlib STATIC IMPORTED GLOBAL)
set_target_properties(ZLIB::zlib PROPERTIES IMPORTED_LOCATION "${QV_ZLIB_LIBRARY}")
