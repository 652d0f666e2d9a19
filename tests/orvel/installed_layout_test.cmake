# Installs the build into a fresh prefix and runs the installed orvel there: it must find the
# plug-in and the checking heap in ../lib/drovane without any help from the build tree.
# Called with -DBUILD_DIR=... -DPREFIX=...
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
foreach(file bin/orvel lib/drovane/libdrovane.so lib/drovane/liborvel_host_heap.so)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

execute_process(COMMAND "${PREFIX}/bin/orvel" help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT help STREQUAL "No help information available.\n")
  message(FATAL_ERROR "installed orvel help: status ${status}, output '${help}'")
endif()

execute_process(COMMAND "${PREFIX}/bin/orvel" solve
                --seed 0100000000000000000000000000000000000000000000000000000000000000
                --track variable_count=50,clause_ratio_permille=3000
                OUTPUT_VARIABLE solved RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT solved MATCHES "result +solved")
  message(FATAL_ERROR "installed orvel solve: status ${status}, output '${solved}'")
endif()
file(REMOVE_RECURSE "${PREFIX}")
