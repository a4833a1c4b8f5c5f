# The arrows point one way: no file of client/ includes a header of server/,
# and no target of client/ links a server library or builds a server source
# (a test that needs the server talks to the real zqserv). The engine stays
# behind platform/browser/: no file of client/ includes a Qt WebEngine
# header, nor a header of that folder that includes one.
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

set(engine_headers "QWeb[A-Za-z]*|QtWebEngine[A-Za-z]*/[^>]*")
file(GLOB layer_headers ${SOURCE_DIR}/platform/browser/*.h)
foreach(header IN LISTS layer_headers)
  file(STRINGS ${header} lines REGEX "^[ \t]*#[ \t]*include[ \t]*<(${engine_headers})>")
  if(lines)
    get_filename_component(name ${header} NAME)
    string(APPEND engine_headers "|platform/browser/${name}")
  endif()
endforeach()
foreach(file IN LISTS sources)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](${engine_headers})[>\"]")
  foreach(line IN LISTS lines)
    file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
    string(APPEND found "\n  ${name}: ${line}")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "client/ reaches the engine outside platform/browser/:${found}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files of client/ checked: none includes server/ or the engine")
