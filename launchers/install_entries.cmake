# Runs at install time, after the programs are in place: the desktop
# entries of the programs with a window and the native-messaging manifests,
# each naming the installed program by its absolute path.
set(prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(programs "${CMAKE_INSTALL_PREFIX}/lib/sorvane")

# A path inside a desktop entry's Exec key, quoted by its rules.
function(desktop_quoted path out)
  # The quoting rule first (\, ", ` and $ take a backslash), then the
  # string rule of every value (a backslash is doubled).
  string(REPLACE "\\" "\\\\" path "${path}")
  foreach(ch "\"" "`" "$")
    string(REPLACE "${ch}" "\\${ch}" path "${path}")
  endforeach()
  string(REPLACE "\\" "\\\\" path "${path}")
  set(${out} "\"${path}\"" PARENT_SCOPE)
endfunction()

function(json_quoted text out)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

function(write_entry name title comment)
  if(NOT EXISTS "${prefix}/lib/sorvane/${name}")
    return()
  endif()
  desktop_quoted("${programs}/${name}" exec)
  file(WRITE "${prefix}/share/applications/${name}.desktop"
"[Desktop Entry]
Type=Application
Name=${title}
Comment=${comment}
Exec=${exec} %u
Icon=sorvane
Terminal=false
Categories=Network;WebBrowser;
")
  message(STATUS "Installing: ${prefix}/share/applications/${name}.desktop")
endfunction()

write_entry(sorvane "Sorvane" "Your collection of saved pages")
write_entry(zqweb "Sorvane Browser" "Browse and save pages into your collection")

set(host_name "varnholt.sorvane.zqchrome")
json_quoted("${programs}/zqchrome" host_path)
set(common "  \"name\": \"${host_name}\",\n  \"description\": \"Sorvane message host\",\n  \"path\": ${host_path},\n  \"type\": \"stdio\",\n")
# Chromium reads /etc, which stands for <prefix>/etc when the prefix is /usr
# (as in the package).
set(config "${prefix}/etc")
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(config "$ENV{DESTDIR}/etc")
endif()
file(WRITE "${config}/chromium/native-messaging-hosts/${host_name}.json"
     "{\n${common}  \"allowed_origins\": [\"chrome-extension://${SORVANE_CHROME_EXTENSION_ID}/\"]\n}\n")
file(WRITE "${prefix}/lib/mozilla/native-messaging-hosts/${host_name}.json"
     "{\n${common}  \"allowed_extensions\": [\"${SORVANE_FIREFOX_EXTENSION_ID}\"]\n}\n")
message(STATUS "Installing: the native-messaging manifests of ${host_name}")
