# Each folder of the tree is one target; its sources are globbed so that adding a file needs no edit here.

function(qx_add_folder dir)
    if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
        add_subdirectory(${dir})
    endif()
endfunction()

# Precompiled headers: each target of several files parses the standard and third-party headers once. Off by
# default: with gcc 12 each file spends about as much system time loading the 100 MB header as it saves parsing.
# The project's own headers stay out: they are a few percent of a file's lines and change often.
set(QX_PCH_STD
    <algorithm> <any> <array> <atomic> <cassert> <chrono> <cmath> <condition_variable> <cstdarg> <cstddef>
    <cstdint> <cstdio> <cstdlib> <cstring> <ctime> <cwchar> <deque> <filesystem> <fstream> <functional>
    <iterator> <limits> <list> <map> <memory> <mutex> <optional> <set> <span> <sstream> <string> <string_view>
    <thread> <typeindex> <unordered_map> <utility> <variant> <vector>)

# qx_precompile(target [headers...]) gives a target of several files the common headers and its own.
function(qx_precompile target)
    if(NOT QX_PCH)
        return()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(LENGTH sources count)
    if(count LESS 3)
        return()
    endif()
    target_precompile_headers(${target} PRIVATE ${QX_PCH_STD} ${ARGN})
endfunction()

# qx_library(name [SEPARATE] [PUBLIC_DEPS ...] [PCH headers...]) builds every .cpp below the current folder into a
# static library, in groups as the test programs' files are unless SEPARATE (files whose own names are alike on
# purpose: each control's StateOf, Paint and KeyDown).
function(qx_library name)
    cmake_parse_arguments(ARG "SEPARATE" "" "PUBLIC_DEPS;PRIVATE_DEPS;PCH" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    if(sources)
        if(NOT ARG_SEPARATE)
            qx_unity_sources(sources ${name} ${sources})
        endif()
        add_library(${name} STATIC ${sources})
        target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
        qx_precompile(${name} ${ARG_PCH})
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} INTERFACE ${ARG_PUBLIC_DEPS})
    endif()
endfunction()

# Files compiled in groups: most of a file's compile is the standard library (and GoogleTest), which a group
# parses once. A file's own names must then differ from those of the files grouped with it.
option(QX_UNITY "Compile the libraries' and test programs' files in groups of QX_UNITY_GROUP" ON)
set(QX_UNITY_GROUP 12 CACHE STRING "Files in one group of a library or test program")

# qx_unity_sources(out target sources...) sets `out` to the group files that stand for `sources`. A group file
# names its members relative to the source tree (which is on every include path), so that its text, and so a
# compiler cache's entry, is the same in every clone. The files are dealt out in turn by name, so that
# neighbours (often a heavy pair: a control's test and its X11 test) land apart and an edit moves none.
function(qx_unity_sources out target)
    set(sources ${ARGN})
    list(LENGTH sources count)
    if(NOT QX_UNITY OR count LESS 2)
        set(${out} ${sources} PARENT_SCOPE)
        return()
    endif()
    # A file that includes X11 or GTK (or a header of ours that does) gets their macros (None, Bool, Status,
    # KeyPress) and global names (Font, Window) that break the files after it: it is compiled alone.
    set(grouped)
    set(alone)
    foreach(source IN LISTS sources)
        file(STRINGS "${source}" windowing REGEX "^#include (<(X11|gtk|gdk)/|\"[^\"]*X11)" LIMIT_COUNT 1)
        if(windowing)
            list(APPEND alone "${source}")
        else()
            list(APPEND grouped "${source}")
        endif()
    endforeach()
    set(sources ${grouped})
    list(LENGTH sources count)
    if(count EQUAL 0)
        set(${out} ${alone} PARENT_SCOPE)
        return()
    endif()
    math(EXPR groups "(${count} + ${QX_UNITY_GROUP} - 1) / ${QX_UNITY_GROUP}")
    list(SORT sources)
    set(index 0)
    foreach(source IN LISTS sources)
        file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${source}")
        math(EXPR group "${index} % ${groups}")
        string(APPEND text_${group} "#include \"${relative}\"\n")
        math(EXPR index "${index} + 1")
    endforeach()
    set(files)
    math(EXPR last "${groups} - 1")
    foreach(group RANGE ${last})
        set(file "${CMAKE_CURRENT_BINARY_DIR}/unity/${target}_${group}.cpp")
        # Written only when it changes, so that a new configure does not recompile every group.
        file(CONFIGURE OUTPUT "${file}" CONTENT "${text_${group}}" @ONLY)
        list(APPEND files "${file}")
    endforeach()
    set(${out} ${files} ${alone} PARENT_SCOPE)
endfunction()

# qx_test_suite(name deps... [ONE_AT_A_TIME filter] [PCH headers...]) builds every .cpp of the current folder into
# one GoogleTest executable.
function(qx_test_suite name)
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    if(NOT sources)
        return()
    endif()
    qx_unity_sources(sources ${name} ${sources})
    # Every test program takes its folder's turn for the tests that ask for it, and the test runs' settings.
    add_executable(${name} ${sources} ${PROJECT_SOURCE_DIR}/tests/ProgramFolderTurn.cpp
                   ${PROJECT_SOURCE_DIR}/tests/TestKnobs.cpp)
    if(QX_UNITY)
        # A test's class derives from its file's fixture, which lives in the file's anonymous namespace; gcc warns
        # of that in an included file, as if a header could bring it into two programs, which a group's member
        # never is.
        target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endif()
    cmake_parse_arguments(ARG "" "ONE_AT_A_TIME" "PCH" ${ARGN})
    target_link_libraries(${name} PRIVATE ${ARG_UNPARSED_ARGUMENTS} GTest::gtest GTest::gmock GTest::gtest_main)
    qx_precompile(${name} <gtest/gtest.h> ${ARG_PCH})
    qx_path_definitions(${name}
        QX_TEST_SOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}"
        QX_TEST_BINARY_DIR "${CMAKE_CURRENT_BINARY_DIR}")
    # Sanitized builds run several times slower; their tests get room for it. A modal dialog or box still open
    # after QX_TEST_MODAL_SECONDS (read by tests/TestKnobs.cpp) is one nobody answers: its test ends then with a
    # failure.
    set(timeout 300)
    set(modal_seconds 15)
    if(QX_SANITIZE)
        set(timeout 900)
        set(modal_seconds 60)
    endif()
    # Each test is labelled with its program, so that one ctest call runs a chosen set of suites (ctest -L).
    set(properties TIMEOUT ${timeout} ENVIRONMENT QX_TEST_MODAL_SECONDS=${modal_seconds} LABELS ${name})
    if(ARG_ONE_AT_A_TIME)
        # The tests of the GoogleTest filter ONE_AT_A_TIME share one thing of the build and wait for each other: ctest
        # runs them one at a time and first, so that the other tests run beside them rather than after them.
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${ARG_ONE_AT_A_TIME}" PROPERTIES ${properties})
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${ARG_ONE_AT_A_TIME}"
            PROPERTIES ${properties} RESOURCE_LOCK ${name}.one_at_a_time COST 100000)
    else()
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
    endif()
    set_property(GLOBAL APPEND PROPERTY QX_TEST_PROGRAMS ${name})
endfunction()

# qx_path_definitions(target NAME path [NAME path ...]) gives `target`'s code each NAME as an std::string: `path`
# (a file or folder of the build or the sources) found from the folder its program runs from. The compile line
# holds only the relative path, so that a compiler cache serves any clone and build folder.
function(qx_path_definitions target)
    set(args ${ARGN})
    set(defs)
    while(args)
        list(POP_FRONT args name path)
        list(APPEND defs
            "${name}=::qxtest::FromProgramFolder(\"$<PATH:RELATIVE_PATH,${path},$<TARGET_FILE_DIR:${target}>>\")")
    endwhile()
    target_compile_definitions(${target} PRIVATE ${defs})
    target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include tests/TestPaths.h>")
    target_link_libraries(${target} PRIVATE qx_test_paths)
endfunction()
