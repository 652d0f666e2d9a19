# Fails when a parameterised suite instantiated in the test sources has no case in any test
# executable's listing, or when GoogleTest itself flags a suite as left without instantiations.
#
#   cmake -DEXECUTABLES="a|b|..." -DSOURCES=tests/ -P check_suites_have_cases.cmake
string(REPLACE "|" ";" executables "${EXECUTABLES}")

set(listing "\n")
foreach(executable IN LISTS executables)
  execute_process(COMMAND ${executable} --gtest_list_tests
                  OUTPUT_VARIABLE output RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${executable} --gtest_list_tests failed with ${status}")
  endif()
  string(APPEND listing "${output}\n")
endforeach()

string(REGEX MATCH "UninstantiatedParameterizedTestSuite<[A-Za-z0-9_]+>" flagged "${listing}")
if(flagged)
  message(FATAL_ERROR "GoogleTest reports a parameterised suite without cases: ${flagged}")
endif()

file(GLOB_RECURSE sources ${SOURCES}/*.cpp)
set(checked 0)
foreach(source IN LISTS sources)
  file(READ ${source} text)
  string(REGEX MATCHALL "INSTANTIATE_TEST_SUITE_P\\([ \t\r\n]*[A-Za-z0-9_]+[ \t\r\n]*,[ \t\r\n]*[A-Za-z0-9_]+"
         instantiations "${text}")
  foreach(instantiation IN LISTS instantiations)
    string(REGEX REPLACE "INSTANTIATE_TEST_SUITE_P\\([ \t\r\n]*([A-Za-z0-9_]+)[ \t\r\n]*,[ \t\r\n]*([A-Za-z0-9_]+)"
           "\\1/\\2." suite "${instantiation}")
    # A listing names each suite on a line of its own, followed by its cases indented.
    string(FIND "${listing}" "\n${suite}\n" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "the suite ${suite} (${source}) generated no cases")
    endif()
    math(EXPR checked "${checked} + 1")
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no parameterised suite found under ${SOURCES}: the check would check nothing")
endif()
message(STATUS "${checked} parameterised suites, each with cases")
