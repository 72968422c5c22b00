# Shared build settings and the small helpers every library folder uses.
#
# Floating point must be reproducible: no contraction of a*b+c into fused
# multiply-adds (a pragma is ignored by g++), never -ffast-math.
set(QUILLMOOR_COMPILE_OPTIONS -ffp-contract=off -fno-fast-math -Wall -Wextra -Wshadow)
# The libraries, where the bake's precision lives, also warn of every
# implicit conversion that can change a value.
set(QUILLMOOR_LIBRARY_WARNINGS -Wconversion -Wsign-conversion -Wfloat-conversion -Wdouble-promotion)
# No path of the machine that builds is compiled into what it builds (debug
# information and __FILE__ name the files relative to the source tree), so
# that an installed tree never names one.
list(APPEND QUILLMOOR_COMPILE_OPTIONS "-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=" "-ffile-prefix-map=${PROJECT_BINARY_DIR}/=")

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

# quillmoor_library(NAME <name> SOURCES ... [HEADERS ...] [PRIVATE_HEADERS ...]
#                   [DEPS ...] [TESTS ...] [TEST_DEPS ...] [FUZZERS ...]
#                   [BENCHMARKS ...] [INSTALL])
# Builds SOURCES into quillmoor_<name>, aliased quillmoor::<name>, linking
# DEPS publicly. HEADERS are its public headers, installed with INSTALL
# under include/ with the same paths as in the tree; PRIVATE_HEADERS are
# the folder's own (test and fuzz helpers, pieces shared by its sources)
# and never ship. TESTS join the folder's test binary, BENCHMARKS its
# benchmark binary, and each of FUZZERS is a fuzzer of its own; they link
# the library, DEPS and TEST_DEPS (test helpers such as
# quillmoor::test_support). Every list is explicit: what ships is decided
# here, never by what lies in the folder.
function(quillmoor_library)
  cmake_parse_arguments(L "INSTALL" "NAME" "SOURCES;HEADERS;PRIVATE_HEADERS;DEPS;TESTS;TEST_DEPS;FUZZERS;BENCHMARKS" ${ARGN})
  if(NOT L_SOURCES)
    message(FATAL_ERROR "library ${L_NAME} has no sources")
  endif()
  set(_target quillmoor_${L_NAME})
  add_library(${_target} STATIC ${L_SOURCES} ${L_HEADERS} ${L_PRIVATE_HEADERS})
  add_library(quillmoor::${L_NAME} ALIAS ${_target})
  target_include_directories(${_target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(${_target} PUBLIC cxx_std_20)
  file(RELATIVE_PATH _folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(${_target} PRIVATE ${QUILLMOOR_COMPILE_OPTIONS})
  if(_folder MATCHES "^quillmoor/")
    target_compile_options(${_target} PRIVATE ${QUILLMOOR_LIBRARY_WARNINGS})
  endif()
  target_link_libraries(${_target} PUBLIC ${L_DEPS})
  set_target_properties(${_target} PROPERTIES EXPORT_NAME ${L_NAME})
  # Position-independent, so that the same libraries link into the Python
  # module (a shared object) as into the tools; without semantic
  # interposition, so that calls within a library are optimised as in an
  # executable.
  set_target_properties(${_target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_compile_options(${_target} PRIVATE -fno-semantic-interposition)
  if(L_INSTALL AND QUILLMOOR_INSTALL)
    install(TARGETS ${_target} EXPORT quillmoorTargets
      ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
      INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
    install(FILES ${L_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${_folder})
  endif()
  quillmoor_folder_extras(${_target} TESTS ${L_TESTS} FUZZERS ${L_FUZZERS} BENCHMARKS ${L_BENCHMARKS}
                          DEPS quillmoor::${L_NAME} ${L_DEPS} ${L_TEST_DEPS})
endfunction()

# Tests, benchmarks and fuzzers of a folder (see quillmoor_library). Without
# libFuzzer, each fuzzer is built with a replay main instead and replays its
# seed corpus and its kept corpus as a test.
function(quillmoor_folder_extras name)
  cmake_parse_arguments(X "" "" "TESTS;FUZZERS;BENCHMARKS;DEPS" ${ARGN})
  if(QUILLMOOR_BUILD_TESTS AND X_TESTS)
    add_executable(${name}_test ${X_TESTS})
    target_compile_options(${name}_test PRIVATE ${QUILLMOOR_COMPILE_OPTIONS})
    target_link_libraries(${name}_test PRIVATE ${X_DEPS} GTest::gtest GTest::gtest_main)
    target_compile_definitions(${name}_test PRIVATE QUILLMOOR_BINARY_DIR="${PROJECT_BINARY_DIR}")
    gtest_discover_tests(${name}_test DISCOVERY_TIMEOUT 120 PROPERTIES LABELS ${name})
  endif()
  if(QUILLMOOR_BUILD_TESTS AND NOT QUILLMOOR_FUZZ)
    foreach(_f ${X_FUZZERS})
      get_filename_component(_fname ${_f} NAME_WE)
      add_executable(${_fname}_replay ${_f} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cc)
      target_compile_options(${_fname}_replay PRIVATE ${QUILLMOOR_COMPILE_OPTIONS})
      target_link_libraries(${_fname}_replay PRIVATE ${X_DEPS})
      add_test(NAME ${_fname}_replay COMMAND ${_fname}_replay ${QUILLMOOR_FUZZ_CORPUS_DIR}/${_fname} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${_fname})
      set_tests_properties(${_fname}_replay PROPERTIES LABELS fuzz_replay FIXTURES_REQUIRED fuzz_corpus)
    endforeach()
  endif()
  if(QUILLMOOR_BUILD_BENCHMARKS AND X_BENCHMARKS)
    add_executable(${name}_benchmark ${X_BENCHMARKS})
    target_compile_options(${name}_benchmark PRIVATE ${QUILLMOOR_COMPILE_OPTIONS})
    target_link_libraries(${name}_benchmark PRIVATE ${X_DEPS} quillmoor::test_support benchmark::benchmark benchmark::benchmark_main)
    target_compile_definitions(${name}_benchmark PRIVATE QUILLMOOR_BINARY_DIR="${PROJECT_BINARY_DIR}")
    set_property(GLOBAL APPEND PROPERTY QUILLMOOR_BENCHMARKS ${name}_benchmark)
  endif()
  if(QUILLMOOR_FUZZ)
    foreach(_f ${X_FUZZERS})
      get_filename_component(_fname ${_f} NAME_WE)
      add_executable(${_fname} ${_f})
      target_compile_options(${_fname} PRIVATE ${QUILLMOOR_COMPILE_OPTIONS} -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
      target_link_options(${_fname} PRIVATE -fsanitize=fuzzer,address,undefined)
      target_link_libraries(${_fname} PRIVATE ${X_DEPS})
    endforeach()
  endif()
endfunction()

# quillmoor_app(NAME <exe> SOURCES ... DEPS ... [INSTALL])
function(quillmoor_app)
  cmake_parse_arguments(A "INSTALL" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  target_compile_options(${A_NAME} PRIVATE ${QUILLMOOR_COMPILE_OPTIONS})
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS})
  if(A_INSTALL AND QUILLMOOR_INSTALL)
    install(TARGETS ${A_NAME} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endfunction()

# Where the installed tools look for a world when no path or variable
# names one, and where twinrun writes its runs when
# QUILLMOOR_DETERMINISM_OUT is unset. A relative world is taken from the
# installation prefix of the running tool, a relative output folder from
# the current directory: an installed tree names no path of the machine that
# built it. A tool run from the build tree finds the build's own sample
# world and output folder first, in the file quillmoor_build_tree_locations
# writes beside the tools' folders (never installed).
set(QUILLMOOR_SAMPLE_WORLD_DIR "${PROJECT_BINARY_DIR}/sample-world" CACHE PATH
    "Where the build generates the sample world (the build tree's first fallback)")
set(QUILLMOOR_DEFAULT_OUT "${PROJECT_BINARY_DIR}/determinism-out" CACHE PATH
    "twinrun's output folder in the build tree when QUILLMOOR_DETERMINISM_OUT is unset")
set(QUILLMOOR_INSTALLED_WORLD_DIR "${CMAKE_INSTALL_DATADIR}/quillmoor" CACHE STRING
    "Where the sample world is installed and the installed tools' fallback; relative to the installation prefix unless absolute")
set(QUILLMOOR_INSTALLED_OUT "determinism-out" CACHE STRING
    "The installed twinrun's output folder when QUILLMOOR_DETERMINISM_OUT is unset; relative to the current directory unless absolute")
function(quillmoor_world_locations target)
  target_compile_definitions(${target} PRIVATE
    QUILLMOOR_INSTALLED_WORLD_DIR="${QUILLMOOR_INSTALLED_WORLD_DIR}"
    QUILLMOOR_INSTALLED_OUT="${QUILLMOOR_INSTALLED_OUT}")
endfunction()
function(quillmoor_build_tree_locations)
  file(WRITE ${PROJECT_BINARY_DIR}/apps/build-tree-locations.txt
       "world=${QUILLMOOR_SAMPLE_WORLD_DIR}\noutput=${QUILLMOOR_DEFAULT_OUT}\n")
endfunction()

# The project version as QUILLMOOR_VERSION ("0.1.0") for a tool's --version.
function(quillmoor_version target)
  target_compile_definitions(${target} PRIVATE QUILLMOOR_VERSION="${PROJECT_VERSION}")
endfunction()

# quillmoor_man_pages(TARGET "one-line description" [TARGET "..."]...)
# A man page for each tool, written at build time by help2man from the
# tool's own --help and --version (man/help2man.cmake), so that a page
# always says what its tool says; installed under share/man/man1 (and so
# in the Debian package). Left out, with a word at configure time, without
# help2man or in a build that cannot run its tools (a cross build). The
# test man_pages checks each page against its tool's --help and for paths
# of the build machine.
function(quillmoor_man_pages)
  if(CMAKE_CROSSCOMPILING)
    message(STATUS "quillmoor: the man pages are left out: a cross build cannot run its tools for help2man")
    return()
  endif()
  find_program(QUILLMOOR_HELP2MAN help2man)
  if(NOT QUILLMOOR_HELP2MAN)
    message(STATUS "quillmoor: the man pages are left out: help2man not found (Debian package help2man)")
    return()
  endif()
  set(_dir ${PROJECT_BINARY_DIR}/man/man1)
  set(_pages "")
  set(_tools "")
  set(_args ${ARGN})
  while(_args)
    list(POP_FRONT _args _target _name)
    if(NOT TARGET ${_target})
      continue()
    endif()
    set(_page ${_dir}/${_target}.1)
    add_custom_command(OUTPUT ${_page}
      COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${QUILLMOOR_HELP2MAN} -DTOOL=$<TARGET_FILE:${_target}> "-DNAME=${_name}"
              -DSTAGE=${PROJECT_BINARY_DIR}/man/stage-${_target} -DOUTPUT=${_page}
              -P ${PROJECT_SOURCE_DIR}/man/help2man.cmake
      DEPENDS ${_target} ${PROJECT_SOURCE_DIR}/man/help2man.cmake
      COMMENT "Writing the man page of ${_target} with help2man"
      VERBATIM)
    list(APPEND _pages ${_page})
    list(APPEND _tools $<TARGET_FILE:${_target}>)
  endwhile()
  add_custom_target(man-pages ALL DEPENDS ${_pages})
  if(QUILLMOOR_INSTALL)
    install(FILES ${_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
  if(QUILLMOOR_BUILD_TESTS)
    list(JOIN _tools "|" _tool_list)
    add_test(NAME man_pages
      COMMAND ${CMAKE_COMMAND} -DPAGES=${_dir} "-DTOOLS=${_tool_list}" -DVERSION=${PROJECT_VERSION}
              "-DFORBIDDEN=${PROJECT_SOURCE_DIR}|${PROJECT_BINARY_DIR}" -P ${PROJECT_SOURCE_DIR}/man/check_pages.cmake)
  endif()
endfunction()
