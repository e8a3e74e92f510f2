# Test registration shared by every folder under tests/.
enable_testing()

# No test program is cut off sooner: on a machine busy with other work a program takes many times
# as long as on a quiet one. A longer TIMEOUT may be given to add_project_test.
set(PROJECT_TEST_TIMEOUT 2700)
math(EXPR PROJECT_TEST_FUNCTION_TIMEOUT_MS "${PROJECT_TEST_TIMEOUT} * 1000")

# Qt Test ends a program whose test function runs longer than five minutes; on a busy machine one
# with many cases runs longer, so only the program's own limit above ends it.
set(PROJECT_TEST_ENVIRONMENT
    "QTEST_FUNCTION_TIMEOUT=${PROJECT_TEST_FUNCTION_TIMEOUT_MS}"
    "QT_QPA_PLATFORM=offscreen"
    "QT_QUICK_BACKEND=software"
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0"
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=${CMAKE_SOURCE_DIR}/tests/ubsan.supp"
    "QT_LOGGING_RULES=*.debug=false"
)

# For tests whose windows show QML pictures: full stacks at every allocation, so that the
# suppression of Qt Quick's own picture leak (tests/lsan.supp) recognises it. Slower; pass it
# only to such tests (ENVIRONMENT ${QML_WINDOW_TEST_ENVIRONMENT}).
set(QML_WINDOW_TEST_ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0:fast_unwind_on_malloc=0")

# Every test runs with a temporary folder, a home (data, settings, cache) and a runtime folder of
# its own, removed when it ends, and no session bus; what it left in the temporary folder is named
# in its output.
# Register every test so: add_test(NAME <name> COMMAND ${PROJECT_TEST_OWN_TEMPORARY} <name> <command...>)
# (tst_tools_ownfolders checks that none is left out).
set(PROJECT_TEST_OWN_TEMPORARY ${PROJECT_SOURCE_DIR}/tests/own-temporary-folder.sh)

# add_project_test(<name> SOURCES <files...> LIBRARIES <targets...> [TIMEOUT <s>] [ENVIRONMENT <k=v...>])
# Builds one Qt Test executable and registers it with CTest. Every test source sees
# tests/common/eventwait.h first: the limit of its waits and QTRY_* checks that wait that long.
# The test programs of a folder share their precompiled headers (cmake/BuildCost.cmake).
function(add_project_test name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBRARIES;ENVIRONMENT" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    set_property(GLOBAL APPEND PROPERTY PROJECT_TEST_PROGRAMS ${name})
    target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBRARIES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
    if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
        target_compile_options(${name} PRIVATE
            "SHELL:-include ${PROJECT_SOURCE_DIR}/tests/common/eventwait.h")
    else()
        project_test_precompiled_headers(pch)
        target_precompile_headers(${name} REUSE_FROM ${pch})
        # Most programs include their moc file themselves; the rest is not worth the headers.
        set_source_files_properties(
            ${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/mocs_compilation.cpp
            TARGET_DIRECTORY ${name} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
    add_test(NAME ${name} COMMAND ${PROJECT_TEST_OWN_TEMPORARY} ${name} $<TARGET_FILE:${name}>)
    if(NOT T_TIMEOUT OR T_TIMEOUT LESS PROJECT_TEST_TIMEOUT)
        set(T_TIMEOUT ${PROJECT_TEST_TIMEOUT})
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "${PROJECT_TEST_ENVIRONMENT};${T_ENVIRONMENT}")
endfunction()

# project_list_built_files(<file>): writes into <file>, one a line, the path of every program and
# shared library the build makes (the project's targets', tests' too; not the programs linked only
# to check the link), once every folder has made its targets. A test that reads the programs of
# the build reads this list rather than the build folder, where other tests make and remove
# copies of programs as they run.
function(project_list_built_files file)
    cmake_language(EVAL CODE
        "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL _project_list_built_files [[${file}]])")
endfunction()

function(_project_list_built_files file)
    project_targets(targets)
    set(files)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
        get_target_property(checkOnly ${target} PROJECT_LINK_CHECK_ONLY)
        if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$" AND NOT excluded
                AND NOT checkOnly)
            list(APPEND files "$<TARGET_FILE:${target}>")
        endif()
    endforeach()
    file(GENERATE OUTPUT ${file} CONTENT "$<JOIN:${files},\n>\n")
endfunction()
