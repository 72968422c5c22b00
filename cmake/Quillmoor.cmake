# Shared build settings and the small helpers every library folder uses.
#
# Floating point must be reproducible: no contraction of a*b+c into fused
# multiply-adds (a pragma is ignored by g++), never -ffast-math.
set(QUILLMOOR_COMPILE_OPTIONS -ffp-contract=off -fno-fast-math -Wall -Wextra -Wshadow)

# 32-bit x86 computes floats on the x87 stack by default, with 80-bit
# intermediates that round differently from every other target (on the
# sample world it changed 3,675 of 8,802 lines). Such a build uses SSE2 for
# all floating point, or stops here.
include(CheckCXXSourceCompiles)
check_cxx_source_compiles("
#if !defined(__i386__) && !defined(_M_IX86)
#error not 32-bit x86
#endif
int main() { return 0; }" QUILLMOOR_TARGET_X86_32)
if(QUILLMOOR_TARGET_X86_32)
  set(CMAKE_REQUIRED_FLAGS "-msse2 -mfpmath=sse")
  check_cxx_source_compiles("
#if !defined(__SSE2_MATH__) || !defined(__FLT_EVAL_METHOD__) || __FLT_EVAL_METHOD__ != 0
#error floats still on the x87 stack
#endif
int main() { return 0; }" QUILLMOOR_X86_32_SSE2_MATH)
  unset(CMAKE_REQUIRED_FLAGS)
  if(NOT QUILLMOOR_X86_32_SSE2_MATH)
    message(FATAL_ERROR
      "quillmoor: this is a 32-bit x86 build, and ${CMAKE_CXX_COMPILER} does not compute floats in SSE2 "
      "with -msse2 -mfpmath=sse. x87 arithmetic keeps excess precision and changes the bake's output; "
      "use a compiler that supports SSE2 math, or build for x86-64.")
  endif()
  list(APPEND QUILLMOOR_COMPILE_OPTIONS -msse2 -mfpmath=sse)
  message(STATUS "quillmoor: 32-bit x86 target: floating point in SSE2 (-msse2 -mfpmath=sse)")
endif()
if(QUILLMOOR_WERROR)
  # Every warning stops the build, with every compiler: a false report is
  # worked around in the code it points at (see ByteWriter::append).
  list(APPEND QUILLMOOR_COMPILE_OPTIONS -Werror)
endif()
if(QUILLMOOR_SANITIZE)
  list(APPEND QUILLMOOR_COMPILE_OPTIONS -fsanitize=${QUILLMOOR_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${QUILLMOOR_SANITIZE} -fno-sanitize-recover=all)
endif()
if(QUILLMOOR_FUZZ)
  # The libraries need the coverage instrumentation too, or the fuzzers
  # only see their own few lines; they also run under ASan and UBSan.
  list(APPEND QUILLMOOR_COMPILE_OPTIONS -fsanitize=fuzzer-no-link,address,undefined
       -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
# Where the seed corpora of the fuzzers are made (fuzz/make_corpus.cc),
# one folder per fuzzer.
set(QUILLMOOR_FUZZ_CORPUS_DIR "${PROJECT_BINARY_DIR}/fuzz-corpus" CACHE PATH
    "Where the fuzzers' seed corpora are generated")

include(GNUInstallDirs)

# quillmoor_library(NAME <name> [DEPS ...] [TEST_DEPS ...] [INSTALL])
# Builds every .cc of the current folder except tests, fuzzers, benchmarks
# and mains into quillmoor_<name>, aliased quillmoor::<name>. Its tests and
# fuzzers link the library, DEPS and TEST_DEPS (test helpers such as
# quillmoor::test_support, writers that build inputs); its benchmarks also link
# quillmoor::test_support for the sample world. INSTALL exports the library as
# quillmoor::<name> and installs its headers under include/ with the same
# paths as in the tree.
function(quillmoor_library)
  cmake_parse_arguments(L "INSTALL" "NAME" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  list(FILTER _srcs EXCLUDE REGEX "(_(test|fuzzer|benchmark)|/main)\\.cc$")
  if(NOT _srcs)
    message(FATAL_ERROR "library ${L_NAME} has no sources")
  endif()
  set(_target quillmoor_${L_NAME})
  add_library(${_target} STATIC ${_srcs})
  add_library(quillmoor::${L_NAME} ALIAS ${_target})
  target_include_directories(${_target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_options(${_target} PRIVATE ${QUILLMOOR_COMPILE_OPTIONS})
  target_link_libraries(${_target} PUBLIC ${L_DEPS})
  if(L_INSTALL)
    set_target_properties(${_target} PROPERTIES EXPORT_NAME ${L_NAME})
    install(TARGETS ${_target} EXPORT quillmoorTargets
      ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
      INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
    file(GLOB _headers ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    list(FILTER _headers EXCLUDE REGEX "_fuzz\\.h$")  # helpers of the fuzz targets
    file(RELATIVE_PATH _folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    install(FILES ${_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${_folder})
  endif()
  quillmoor_folder_extras(${_target} quillmoor::${L_NAME} ${L_DEPS} ${L_TEST_DEPS})
endfunction()

# Tests, benchmarks and fuzzers of a folder: every foo_test.cc joins the
# folder's test binary, every foo_benchmark.cc its benchmark binary, every
# foo_fuzzer.cc becomes a fuzzer of its own. Without libFuzzer, each fuzzer
# is built with a replay main instead and replays its seed corpus as a test.
function(quillmoor_folder_extras name)
  set(_deps ${ARGN})
  if(QUILLMOOR_BUILD_TESTS)
    file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
    if(_tests)
      add_executable(${name}_test ${_tests})
      target_compile_options(${name}_test PRIVATE ${QUILLMOOR_COMPILE_OPTIONS})
      target_link_libraries(${name}_test PRIVATE ${_deps} GTest::gtest GTest::gtest_main)
      target_compile_definitions(${name}_test PRIVATE QUILLMOOR_BINARY_DIR="${PROJECT_BINARY_DIR}")
      gtest_discover_tests(${name}_test DISCOVERY_TIMEOUT 120 PROPERTIES LABELS ${name})
    endif()
    if(NOT QUILLMOOR_FUZZ)
      file(GLOB _replays CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_fuzzer.cc)
      foreach(_f ${_replays})
        get_filename_component(_fname ${_f} NAME_WE)
        add_executable(${_fname}_replay ${_f} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cc)
        target_compile_options(${_fname}_replay PRIVATE ${QUILLMOOR_COMPILE_OPTIONS})
        target_link_libraries(${_fname}_replay PRIVATE ${_deps})
        add_test(NAME ${_fname}_replay COMMAND ${_fname}_replay ${QUILLMOOR_FUZZ_CORPUS_DIR}/${_fname} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${_fname})
        set_tests_properties(${_fname}_replay PROPERTIES LABELS fuzz_replay FIXTURES_REQUIRED fuzz_corpus)
      endforeach()
    endif()
  endif()
  if(QUILLMOOR_BUILD_BENCHMARKS)
    file(GLOB _benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_benchmark.cc)
    if(_benches)
      add_executable(${name}_benchmark ${_benches})
      target_compile_options(${name}_benchmark PRIVATE ${QUILLMOOR_COMPILE_OPTIONS})
      target_link_libraries(${name}_benchmark PRIVATE ${_deps} quillmoor::test_support benchmark::benchmark benchmark::benchmark_main)
      target_compile_definitions(${name}_benchmark PRIVATE QUILLMOOR_BINARY_DIR="${PROJECT_BINARY_DIR}")
      set_property(GLOBAL APPEND PROPERTY QUILLMOOR_BENCHMARKS ${name}_benchmark)
    endif()
  endif()
  if(QUILLMOOR_FUZZ)
    file(GLOB _fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_fuzzer.cc)
    foreach(_f ${_fuzzers})
      get_filename_component(_fname ${_f} NAME_WE)
      add_executable(${_fname} ${_f})
      target_compile_options(${_fname} PRIVATE ${QUILLMOOR_COMPILE_OPTIONS} -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
      target_link_options(${_fname} PRIVATE -fsanitize=fuzzer,address,undefined)
      target_link_libraries(${_fname} PRIVATE ${_deps})
    endforeach()
  endif()
endfunction()

# quillmoor_app(NAME <exe> SOURCES ... DEPS ... [INSTALL])
function(quillmoor_app)
  cmake_parse_arguments(A "INSTALL" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  target_compile_options(${A_NAME} PRIVATE ${QUILLMOOR_COMPILE_OPTIONS})
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS})
  if(A_INSTALL)
    install(TARGETS ${A_NAME} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endfunction()

# Where the tools look for a world when no path or variable names one: the
# sample world the build generates, then the installed one. A relative
# location is taken from the installation prefix of the running tool.
set(QUILLMOOR_SAMPLE_WORLD_DIR "${PROJECT_BINARY_DIR}/sample-world" CACHE PATH
    "Where the build generates the sample world (the tools' first fallback)")
set(QUILLMOOR_INSTALLED_WORLD_DIR "${CMAKE_INSTALL_DATADIR}/quillmoor" CACHE STRING
    "Where the sample world is installed and the tools' second fallback; relative to the installation prefix unless absolute")
function(quillmoor_world_locations target)
  target_compile_definitions(${target} PRIVATE
    QUILLMOOR_SAMPLE_WORLD_DIR="${QUILLMOOR_SAMPLE_WORLD_DIR}"
    QUILLMOOR_INSTALLED_WORLD_DIR="${QUILLMOOR_INSTALLED_WORLD_DIR}")
endfunction()

# The project version as QUILLMOOR_VERSION ("0.1.0") for a tool's --version.
function(quillmoor_version target)
  target_compile_definitions(${target} PRIVATE QUILLMOOR_VERSION="${PROJECT_VERSION}")
endfunction()
