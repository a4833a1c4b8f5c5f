# The arrows point one way: no file of client/ includes a header of server/,
# and no target of client/ links a server library or builds a server source
# (a test that needs the server talks to the real zqserv).
#   cmake -DSOURCE_DIR=<repo> -P check_client_includes.cmake
file(GLOB_RECURSE sources LIST_DIRECTORIES false
     ${SOURCE_DIR}/client/*.h ${SOURCE_DIR}/client/*.hpp ${SOURCE_DIR}/client/*.cpp
     ${SOURCE_DIR}/client/*.c ${SOURCE_DIR}/client/*.inc)
set(found "")
foreach(file IN LISTS sources)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](\\.\\./)*server/")
  foreach(line IN LISTS lines)
    file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
    string(APPEND found "\n  ${name}: ${line}")
  endforeach()
endforeach()
file(GLOB_RECURSE build_files LIST_DIRECTORIES false ${SOURCE_DIR}/client/CMakeLists.txt
     ${SOURCE_DIR}/client/*.cmake)
foreach(file IN LISTS build_files)
  file(STRINGS ${file} lines REGEX "(/server/|[^_a-z]sorvane_(base|tasks|export)([^_a-z]|$))")
  foreach(line IN LISTS lines)
    file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
    string(APPEND found "\n  ${name}: ${line}")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "client/ reaches into server/:${found}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files of client/ checked: none includes server/")
