# Shared conventions for every target of the project: language level, warnings as errors for our own
# code, and one way to declare test and benchmark programs.
include_guard(GLOBAL)
find_package(PkgConfig REQUIRED)

# GCC's flow warnings that rest on what the optimiser inlined (overlaps inside std::string copies, reads
# of std::optional/std::variant/std::function members it thinks uninitialised, bounds and sizes of
# buffers it thinks too small) misfire in the standard library's own code whenever the optimiser runs
# (Release, and the sanitized build's -O1), and where they do changes with every inlining decision, so no
# list of files stays right. They stay warnings, shown in the build's output, but do not fail a build;
# every other warning is an error.
set(PROJECT_GCC_FLOW_WARNINGS restrict maybe-uninitialized array-bounds stringop-overflow)

function(project_defaults target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(TRANSFORM PROJECT_GCC_FLOW_WARNINGS PREPEND -Wno-error= OUTPUT_VARIABLE flow_warnings)
    target_compile_options(${target} PRIVATE ${flow_warnings})
  endif()
endfunction()

# project_add_tests(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2)
# One GoogleTest program per library; CTest discovers its cases when the tests run, so a sanitized
# build never executes test code at build time.
function(project_add_tests name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  project_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=UTC")
endfunction()

# project_add_bench(NAME SOURCES a.cpp LIBS lib1): built only with PROJECT_BENCH (scripts/bench).
function(project_add_bench name)
  if(NOT PROJECT_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  project_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  set_property(GLOBAL APPEND PROPERTY PROJECT_BENCHMARKS ${name})
endfunction()

# project_add_fuzz(NAME SOURCES a.cpp LIBS lib1 CORPUS folder): a libFuzzer program, built only with
# PROJECT_FUZZ and clang (scripts/fuzz). CORPUS is its seed corpus in the tree; scripts/fuzz finds it
# through the file fuzz/NAME.corpus beside the program in the build folder.
function(project_add_fuzz name)
  if(NOT PROJECT_FUZZ OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  project_defaults(${name})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz/${name}.corpus "${ARG_CORPUS}\n")
endfunction()
