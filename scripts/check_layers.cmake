# The arrows point one way (docs/architecture.md): a folder's code includes
# only the folders it stands on. Product code of each layer is checked;
# tests may reach any layer (an export test reads the archive with the
# viewer's reader), but a test of client/ still never includes server/.
# The engine stays behind platform/browser/: no file outside it includes a
# Qt WebEngine header, and no file of client/ a header of that folder that
# includes one (the library reaches the engine through the layer's own
# types; the viewer's program may set up the engine's scheme handlers). Build files of client/ link no server library and build no server
# source (a client test that needs the server talks to the real zqserv).
#   cmake -DSOURCE_DIR=<repo> -P check_layers.cmake

# Each layer and what its product code may include, besides itself.
set(layers platform common server/base server/export server/tasks client msghost viewer launchers)
set(below_platform "")
set(below_common platform)
set(below_server/base common platform)
set(below_server/export server/base common platform)
set(below_server/tasks server/export server/base common platform)
set(below_client common platform)
set(below_msghost common platform)
set(below_viewer common platform)
set(below_launchers common platform)
# Folders an include can name: every layer, and those standing above them.
set(project_folders ${layers} server bench)

# The layer of a path relative to the source folder: the longest match.
function(layer_of path out)
  set(found "")
  foreach(layer IN LISTS layers)
    string(LENGTH "${layer}" length)
    string(LENGTH "${found}" found_length)
    if(path MATCHES "^${layer}/" AND length GREATER found_length)
      set(found ${layer})
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(globs "")
foreach(layer IN LISTS layers)
  foreach(ext h hpp cpp c inc)
    list(APPEND globs ${SOURCE_DIR}/${layer}/*.${ext})
  endforeach()
endforeach()
file(GLOB_RECURSE sources LIST_DIRECTORIES false ${globs})

# The engine's headers, and those of platform/browser/ that bring it in.
set(direct_engine_headers "QWeb[A-Za-z]*|QtWebEngine[A-Za-z]*/[^>]*")
set(engine_headers "${direct_engine_headers}")
file(GLOB browser_headers ${SOURCE_DIR}/platform/browser/*.h)
foreach(header IN LISTS browser_headers)
  file(STRINGS ${header} lines REGEX "^[ \t]*#[ \t]*include[ \t]*<(${engine_headers})>")
  if(lines)
    get_filename_component(name ${header} NAME)
    string(APPEND engine_headers "|platform/browser/${name}")
  endif()
endforeach()

string(REPLACE ";" "|" folder_pattern "${project_folders}")
set(found "")
foreach(file IN LISTS sources)
  file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
  layer_of(${name} layer)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS lines)
    if(layer STREQUAL "client")
      set(engine "${engine_headers}")
    else()
      set(engine "${direct_engine_headers}")
    endif()
    if(NOT name MATCHES "^platform/browser/" AND line MATCHES "include[ \t]*[<\"](${engine})[>\"]")
      string(APPEND found "\n  ${name}: ${line} (the engine outside platform/browser/)")
      continue()
    endif()
    if(NOT line MATCHES "include[ \t]*[<\"](\\.\\./)*((${folder_pattern})/[^>\"]*)[>\"]")
      continue()
    endif()
    set(target ${CMAKE_MATCH_2})
    if(name MATCHES "/tests/")
      if(layer STREQUAL "client" AND target MATCHES "^server/")
        string(APPEND found "\n  ${name}: ${line} (client/ reaches into server/)")
      endif()
      continue()
    endif()
    layer_of(${target} target_layer)
    if(target_layer STREQUAL layer)
      continue()
    endif()
    list(FIND below_${layer} "${target_layer}" allowed)
    if(allowed EQUAL -1 OR target_layer STREQUAL "")
      string(APPEND found "\n  ${name}: ${line} (${layer}/ stands below ${target})")
    endif()
  endforeach()
endforeach()

file(GLOB_RECURSE build_files LIST_DIRECTORIES false ${SOURCE_DIR}/client/CMakeLists.txt
     ${SOURCE_DIR}/client/*.cmake)
foreach(file IN LISTS build_files)
  file(STRINGS ${file} lines REGEX "(/server/|[^_a-z]sorvane_(base|tasks|export)([^_a-z]|$))")
  foreach(line IN LISTS lines)
    file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
    string(APPEND found "\n  ${name}: ${line} (client/ builds or links server/)")
  endforeach()
endforeach()

if(found)
  message(FATAL_ERROR "includes against the layers:${found}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files checked: every include points down")
