# Helpers that give every Harbor target the same flags and the same shape.

set(HARBOR_SOURCE_ROOT ${CMAKE_SOURCE_DIR}/src)

add_library(harbor_flags INTERFACE)
target_compile_options(harbor_flags INTERFACE -Wall -Wextra)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # RapidJSON's iterator comparisons are ambiguous under C++20's reversed operators; harmless.
  target_compile_options(harbor_flags INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-ambiguous-reversed-operator>)
endif()
if(HARBOR_FUZZ)
  # Coverage instrumentation for every library, so the fuzzers see the code they drive.
  target_compile_options(harbor_flags INTERFACE -fsanitize=fuzzer-no-link)
endif()
# lld links the large sanitizer test programs several times faster than GNU ld, which dominated
# the build on two cores.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld HARBOR_HAS_LLD)
if(HARBOR_HAS_LLD)
  target_link_options(harbor_flags INTERFACE -fuse-ld=lld)
endif()
if(HARBOR_WERROR)
  target_compile_options(harbor_flags INTERFACE -Werror)
endif()
if(HARBOR_SANITIZE STREQUAL "address")
  target_compile_options(harbor_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(harbor_flags INTERFACE -fsanitize-ignorelist=${CMAKE_SOURCE_DIR}/cmake/sanitizer_ignore.txt)
  endif()
  target_link_options(harbor_flags INTERFACE -fsanitize=address,undefined)
elseif(HARBOR_SANITIZE STREQUAL "thread")
  target_compile_options(harbor_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(harbor_flags INTERFACE -fsanitize=thread)
elseif(NOT HARBOR_SANITIZE STREQUAL "")
  message(FATAL_ERROR "HARBOR_SANITIZE must be empty, 'address' or 'thread'")
endif()

# harbor_library(<layer> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# Declares the library target harbor_<layer>; headers are included as "<layer>/file.h".
function(harbor_library layer)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(harbor_${layer} STATIC ${ARG_SOURCES})
  target_include_directories(harbor_${layer} PUBLIC ${HARBOR_SOURCE_ROOT})
  target_link_libraries(harbor_${layer} PUBLIC harbor_flags ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# Builds every cross-thread test program and nothing else.
add_custom_target(harbor_thread_tests)

# harbor_test(<name> SOURCES ... DEPS ... [LABELS ...])
# One GoogleTest program; each test becomes a CTest entry. Label "threads" marks the
# cross-thread tests that CI also runs under ThreadSanitizer.
function(harbor_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  if(HARBOR_THREAD_TESTS_ONLY AND NOT "threads" IN_LIST ARG_LABELS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  if(HARBOR_SANITIZE STREQUAL "thread")
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/tsan_suppressions.cpp)
  endif()
  target_link_libraries(${name} PRIVATE harbor_flags ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE HARBOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name}
    PROPERTIES LABELS "${ARG_LABELS}"
    DISCOVERY_TIMEOUT 60)
  if("threads" IN_LIST ARG_LABELS)
    add_dependencies(harbor_thread_tests ${name})
  endif()
endfunction()

# harbor_benchmark(<name> SOURCES ... DEPS ...)
function(harbor_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE harbor_flags ${ARG_DEPS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/bench)
endfunction()

# Builds every fuzzer and nothing else.
add_custom_target(harbor_fuzzers)

# harbor_fuzzer(<name> SOURCES ... DEPS ...)
function(harbor_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE harbor_flags ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/fuzz)
  add_dependencies(harbor_fuzzers ${name})
endfunction()
