# The layer check itself: an include planted against the arrows in any layer
# fails it, naming the file; includes that point down pass.
#   cmake -DCHECK=<check_layers.cmake> -DWORK_DIR=<empty folder> -P check_layers_test.cmake
# Each case: the planted file, then its text.
set(bad_cases
    "platform/planted.cpp|#include \"common/strings.h\""
    "common/planted.h|#include \"server/base/base.h\""
    "server/base/planted.cpp|#include \"server/export/export.h\""
    "server/export/planted.cpp|#include \"server/tasks/worker.h\""
    "server/tasks/planted.cpp|#include \"client/core/conn.h\""
    "client/core/planted.cpp|#include \"server/base/base.h\""
    "client/core/tests/planted_test.cpp|#include \"server/base/base.h\""
    "client/dialogs/planted.cpp|#include <QWebEngineView>"
    "client/browser/planted.cpp|#include \"platform/browser/engine_page.h\""
    "msghost/planted.cpp|#include \"client/core/conn.h\""
    "viewer/planted.cpp|#include \"server/export/export.h\""
    "launchers/planted.cpp|#include \"client/core/conn.h\""
    "server/tasks/planted.cpp|#include <QtWebEngineCore/qwebenginepage.h>"
    "client/CMakeLists.txt|target_link_libraries(x PRIVATE sorvane_base)")
set(good_cases
    "server/tasks/planted.cpp|#include \"server/export/export.h\""
    "server/export/tests/planted_test.cpp|#include \"viewer/viewer_reader.h\""
    "client/mainwindow/planted.cpp|#include \"client/core/conn.h\""
    "viewer/window/planted.cpp|#include \"platform/browser/engine_page.h\""
    "platform/browser/planted.cpp|#include <QWebEngineView>"
    "launchers/planted.cpp|#include \"common/strings.h\"")

function(run_case case expect_failure)
  string(FIND "${case}" "|" bar)
  string(SUBSTRING "${case}" 0 ${bar} path)
  math(EXPR from "${bar} + 1")
  string(SUBSTRING "${case}" ${from} -1 text)
  file(REMOVE_RECURSE ${WORK_DIR})
  # A header of the browser layer that brings the engine in.
  file(WRITE ${WORK_DIR}/platform/browser/engine_page.h "#include <QWebEnginePage>\n")
  file(WRITE ${WORK_DIR}/${path} "${text}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK_DIR} -P ${CHECK}
                  RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expect_failure AND NOT failed)
    message(SEND_ERROR "not caught: ${path}: ${text}")
  elseif(expect_failure AND NOT out MATCHES "${path}")
    message(SEND_ERROR "caught without naming ${path}:\n${out}")
  elseif(NOT expect_failure AND failed)
    message(SEND_ERROR "refused: ${path}: ${text}\n${out}")
  endif()
endfunction()

foreach(case IN LISTS bad_cases)
  run_case("${case}" TRUE)
endforeach()
foreach(case IN LISTS good_cases)
  run_case("${case}" FALSE)
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
