# Shared conventions for every target of the project: language level, warnings as errors for our own
# code, and one way to declare test and benchmark programs.
include_guard(GLOBAL)
find_package(PkgConfig REQUIRED)

function(project_defaults target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# project_gcc_false_warning(WARNING a.cpp b.cpp): GCC 12 reports false overlaps inside std::string copies
# (restrict) and false uninitialised reads of std::optional/std::variant members (maybe-uninitialized) once
# inlining is aggressive. Only the files of the calling folder where it does so, found by building without
# this, compile without that one warning; every other file keeps it as an error.
function(project_gcc_false_warning warning)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -Wno-${warning})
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
