# velmo_library(NAME SOURCES... [LIBS ...]): a static library of the project, held to the layering
# rules of cmake/layers.cmake.
function(velmo_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  velmo_layer_folder(${name})
endfunction()

# velmo_test_header_target(): one precompiled GoogleTest header that every test program shares.
# A copy per program would cost each sanitizer build some 90 MB a program.
function(velmo_test_header_target)
  if(TARGET velmo_test_header)
    return()
  endif()
  set(source ${PROJECT_BINARY_DIR}/velmo_test_header.cpp)
  file(WRITE ${source} "// The precompiled GoogleTest header's own unit.\n")
  # An executable like the programs that use it, so the header is compiled with their flags.
  add_executable(velmo_test_header ${source})
  target_link_libraries(velmo_test_header PRIVATE GTest::gtest GTest::gtest_main)
  target_precompile_headers(velmo_test_header PRIVATE <gtest/gtest.h>)
endfunction()

# velmo_tests(NAME [SINGLE_THREADED] SOURCES... [LIBS ...]): one GoogleTest executable, each case a
# CTest test. Its includes are held to its folder and what it links (cmake/layers.cmake).
# SINGLE_THREADED: the program starts no thread, so the thread sanitizer leaves it out (the
# VELMO_STARTS_THREADS property; velmo_write_test_programs lists it for the scripts).
function(velmo_tests name)
  if(NOT VELMO_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "SINGLE_THREADED" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_SINGLE_THREADED)
    set_property(TARGET ${name} PROPERTY VELMO_STARTS_THREADS OFF)
  else()
    set_property(TARGET ${name} PROPERTY VELMO_STARTS_THREADS ON)
  endif()
  set_property(GLOBAL APPEND PROPERTY VELMO_TEST_PROGRAMS ${name})
  velmo_test_header_target()
  target_precompile_headers(${name} REUSE_FROM velmo_test_header)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} velmo_test_support GTest::gtest GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120 ENVIRONMENT "VELMO_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  velmo_layer_program(${name} "test program")
endfunction()

# velmo_test_fixtures(NAME HEADERS... [LIBS ...]): header-only fixtures of the folder's tests
# (tests/...) that tests of other folders share: linking NAME lets a test program include these
# headers and no other file of the folder's tests.
function(velmo_test_fixtures name)
  if(NOT VELMO_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "HEADERS;LIBS" ${ARGN})
  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  velmo_layer_exports(${name} ${ARG_HEADERS})
endfunction()

# velmo_fuzz_targets(SOURCES... LIBS ...): each source (fuzz/*.cpp) becomes a libFuzzer executable
# named after its file, built only in the fuzz build (VELMO_FUZZ, clang), its includes held as a
# test program's.
function(velmo_fuzz_targets)
  if(NOT VELMO_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(name ${source} NAME_WE)
    add_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(velmo_fuzzers ${name})
    velmo_layer_program(${name} "fuzz program")
    set_property(GLOBAL APPEND PROPERTY VELMO_FUZZERS ${name})
  endforeach()
endfunction()

# velmo_write_test_programs(): writes test_programs.txt in the build folder, one line per test program:
# its target, "threads" or "single" (VELMO_STARTS_THREADS) and its executable. scripts/tsan and
# scripts/whole read it, so a new test program joins their runs without a list kept by hand.
function(velmo_write_test_programs)
  get_property(programs GLOBAL PROPERTY VELMO_TEST_PROGRAMS)
  set(lines)
  foreach(program IN LISTS programs)
    get_target_property(threads ${program} VELMO_STARTS_THREADS)
    if(threads)
      set(kind threads)
    else()
      set(kind single)
    endif()
    string(APPEND lines "${program} ${kind} $<TARGET_FILE:${program}>\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/test_programs.txt CONTENT "${lines}")
endfunction()
