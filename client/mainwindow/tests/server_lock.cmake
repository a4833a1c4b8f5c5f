# Every zqserv listens on the same loopback port: the tests that start one
# take the lock the other client tests that start one take.
set_tests_properties(
  SaveScriptsE2E.TheScriptsTitleIsStoredAndAStoppedSaveStoresNothing
  SaveScriptsE2E.ScriptFilesGoThroughTheServerInEachEncoding
  sorvane_window_e2e_test
  sorvane_lists_e2e_test
  PROPERTIES RESOURCE_LOCK zqserv_loopback_port)
