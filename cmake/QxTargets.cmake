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

# qx_library(name [PUBLIC_DEPS ...] [PCH headers...]) builds every .cpp below the current folder into a static
# library.
function(qx_library name)
    cmake_parse_arguments(ARG "" "" "PUBLIC_DEPS;PRIVATE_DEPS;PCH" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    if(sources)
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

# qx_test_suite(name deps... [PCH headers...]) builds every .cpp of the current folder into one GoogleTest
# executable.
function(qx_test_suite name)
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources})
    cmake_parse_arguments(ARG "" "" "PCH" ${ARGN})
    target_link_libraries(${name} PRIVATE ${ARG_UNPARSED_ARGUMENTS} GTest::gtest GTest::gmock GTest::gtest_main)
    qx_precompile(${name} <gtest/gtest.h> ${ARG_PCH})
    qx_path_definitions(${name}
        QX_TEST_SOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}"
        QX_TEST_BINARY_DIR "${CMAKE_CURRENT_BINARY_DIR}")
    # Sanitized builds run several times slower; their tests get room for it.
    set(timeout 300)
    if(QX_SANITIZE)
        set(timeout 900)
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${timeout})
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
