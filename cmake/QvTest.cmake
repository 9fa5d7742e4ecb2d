# qv_add_test(<name> SOURCES <files...> [LIBS <targets...>])
# A GoogleTest program run by CTest under Wine, as one CTest test per program: starting Wine
# once per test case would cost more than the cases themselves. It links the test-support
# library, which provides main() and the task-memory leak check.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/wine-run)

function(qv_add_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} qv_test_support GTest::gmock)
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 600)
endfunction()
