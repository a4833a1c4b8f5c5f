# `make install PREFIX=<folder>`: the programs and the library go together
# into <prefix>/lib/sorvane with their langs/, Docs/ and html/ folders (each
# program finds the others and these folders in its own folder); the
# programs a user starts are linked from <prefix>/bin.
set(program_dir lib/sorvane)
# zqview, libsorvane.so and the browser layer (which holds zqweb's driver)
# come from installed/: the same objects without the test drivers.
set(installed_programs zqserv zqweb zqview_installed zqchrome zqls zqed zqie setup
    sorvane_program)
set(installed_libraries sorvane_installed qdapp64 sorvane_browser_installed)
# Installed, they find the browser layer beside them, wherever the prefix is.
foreach(target IN LISTS installed_programs installed_libraries)
  if(TARGET ${target})
    set_property(TARGET ${target} PROPERTY INSTALL_RPATH "$ORIGIN")
  endif()
endforeach()
foreach(target IN LISTS installed_programs)
  if(TARGET ${target})
    install(TARGETS ${target} RUNTIME DESTINATION ${program_dir})
  endif()
endforeach()
foreach(target IN LISTS installed_libraries)
  if(TARGET ${target})
    install(TARGETS ${target} LIBRARY DESTINATION ${program_dir})
  endif()
endforeach()
foreach(folder langs Docs html)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${folder})
    install(DIRECTORY ${CMAKE_SOURCE_DIR}/${folder} DESTINATION ${program_dir})
  endif()
endforeach()
foreach(program sorvane zqweb zqserv)
  install(CODE "
    set(folder \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    if(EXISTS \"\${folder}/${program_dir}/${program}\")
      file(MAKE_DIRECTORY \"\${folder}/bin\")
      file(CREATE_LINK ../${program_dir}/${program} \"\${folder}/bin/${program}\" SYMBOLIC)
    endif()")
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/launchers/data/sorvane.svg
        DESTINATION share/icons/hicolor/scalable/apps)
set(SORVANE_CHROME_EXTENSION_ID fhoeicmgmagckekfhjhfkkbjkopmcafm CACHE STRING
    "The Chromium extension allowed to start zqchrome")
set(SORVANE_FIREFOX_EXTENSION_ID sorvane@varnholt CACHE STRING
    "The Firefox extension allowed to start zqchrome")
install(CODE "
  set(SORVANE_CHROME_EXTENSION_ID \"${SORVANE_CHROME_EXTENSION_ID}\")
  set(SORVANE_FIREFOX_EXTENSION_ID \"${SORVANE_FIREFOX_EXTENSION_ID}\")")
install(SCRIPT ${CMAKE_SOURCE_DIR}/launchers/install_entries.cmake)

# What the installation needs built, and nothing else (no tests): `make
# install` and `make package` build this target before they lay out.
add_custom_target(install_programs)
foreach(target IN LISTS installed_programs installed_libraries)
  if(TARGET ${target})
    add_dependencies(install_programs ${target})
  endif()
endforeach()
# The install and package targets of the build tool would build every
# target first; the layout comes from what install_programs built.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

include(${CMAKE_SOURCE_DIR}/launchers/package.cmake)
