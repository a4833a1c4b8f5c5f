# Fails when a test name carries the printed bytes of a parameter or is too
# long to read: names must come from the suites' name generators.
# Run as: cmake -DBUILD_DIR=<build> -DCTEST=<ctest> -P check_test_names.cmake
execute_process(COMMAND ${CTEST} -N WORKING_DIRECTORY ${BUILD_DIR}
                OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "ctest -N failed")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(bad 0)
foreach(line IN LISTS lines)
  string(LENGTH "${line}" length)
  if(line MATCHES "GetParam\\(\\)|-byte object|TypeParam" OR length GREATER 160)
    message("unreadable test name: ${line}")
    math(EXPR bad "${bad} + 1")
  endif()
endforeach()
if(bad GREATER 0)
  message(FATAL_ERROR "${bad} unreadable test names")
endif()
