cmake_minimum_required(VERSION 3.22)
# The layering check on a tiny project (cmake -DROOT=... -DWORK=... -DGENERATOR=... -P): each case
# writes one include into one file of the project and expects the check to pass or to fail with
# the given message. ROOT is the source tree whose cmake/ files are checked; WORK a scratch folder.

set(src ${WORK}/src)
set(bin ${WORK}/build)
file(REMOVE_RECURSE ${WORK})

# Libraries low <- high and apart; apart's tests share a fixture header and a source with others.
file(WRITE ${src}/CMakeLists.txt "cmake_minimum_required(VERSION 3.22)
project(LayersTest CXX)
set(VELMO_TESTS ON)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
include(GoogleTest)
include(${ROOT}/cmake/layers.cmake)
include(${ROOT}/cmake/velmo.cmake)
velmo_library(velmo_test_support SOURCES support/support.cpp)
velmo_library(low SOURCES low/low.cpp)
velmo_library(high SOURCES high/high.cpp LIBS low)
add_subdirectory(apart)
velmo_tests(high_tests SOURCES high/tests/high_test.cpp apart/tests/shared.cpp LIBS high apart_fixtures)
velmo_check_layers()
")
file(WRITE ${src}/apart/CMakeLists.txt "velmo_library(apart SOURCES apart.cpp)
velmo_test_fixtures(apart_fixtures HEADERS tests/fixture.h tests/shared.h)
velmo_tests(apart_tests SOURCES tests/apart_test.cpp tests/shared.cpp LIBS apart)
")
set(files support/support.cpp support/support.h low/low.cpp low/low.h high/high.cpp high/high.h
    apart/apart.cpp apart/apart.h apart/tests/apart_test.cpp apart/tests/fixture.h apart/tests/other.h
    apart/tests/shared.cpp apart/tests/shared.h high/tests/high_test.cpp high/tests/helper.h)

# Every file includes nothing but the system; a case then gives one of them one include.
function(write_tree)
  foreach(file IN LISTS files)
    file(WRITE ${src}/${file} "#include <vector>\n")
  endforeach()
endfunction()

write_tree()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${src} -B ${bin} -G ${GENERATOR}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "The tiny project does not configure:\n${out}")
endif()

# file | included | expected: "pass" or the message the check gives.
set(cases
  "high/high.cpp|low/low.h|pass"
  "low/low.cpp|high/high.h|low/low.cpp includes high/high.h, but its library does not link high"
  "high/high.cpp|high/tests/helper.h|high/high.cpp includes high/tests/helper.h, but its library does not link high/tests"
  "high/tests/high_test.cpp|high/tests/helper.h|pass"
  "high/tests/high_test.cpp|low/low.h|pass"
  "high/tests/high_test.cpp|support/support.h|pass"
  "high/tests/high_test.cpp|vendor/outside.h|pass"
  "high/tests/high_test.cpp|apart/apart.h|high/tests/high_test.cpp includes apart/apart.h, but its test program does not link apart"
  "high/tests/helper.h|apart/apart.h|high/tests/helper.h includes apart/apart.h, but its test program does not link apart"
  "high/tests/high_test.cpp|apart/tests/fixture.h|pass"
  "high/tests/high_test.cpp|apart/tests/other.h|high/tests/high_test.cpp includes apart/tests/other.h, but its test program does not link apart/tests"
  "high/tests/high_test.cpp|apart/tests/shared.h|pass"
  "apart/tests/shared.cpp|apart/tests/shared.h|pass"
  "apart/tests/shared.cpp|high/high.h|apart/tests/shared.cpp includes high/high.h, but its test program does not link high"
  "apart/tests/apart_test.cpp|high/tests/helper.h|apart/tests/apart_test.cpp includes high/tests/helper.h, but its test program does not link high/tests")

set(failures)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 file)
  list(GET case 1 included)
  list(GET case 2 expected)
  write_tree()
  file(WRITE ${src}/${file} "#include \"${included}\"\n")
  file(REMOVE ${bin}/layers/checked.stamp)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${bin} --target velmo_layers
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  # The check wraps long lines: compare with the whitespace folded.
  string(REGEX REPLACE "[ \t\r\n]+" " " folded "${out}")
  if(expected STREQUAL "pass")
    if(NOT result EQUAL 0)
      list(APPEND failures "${file} including ${included} should pass:\n${out}")
    endif()
  elseif(result EQUAL 0)
    list(APPEND failures "${file} including ${included} should fail, but the check passed:\n${out}")
  else()
    string(FIND "${folded}" "${expected}" at)
    if(at EQUAL -1)
      list(APPEND failures "${file} including ${included} should say \"${expected}\":\n${out}")
    endif()
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
