# Every zqserv listens on the same loopback port: the tests that start one
# (from the installed tree, or through scripts/run) take the lock the other
# tests that start one take.
set_tests_properties(InstallTest.ServerAndBrowserStartFromTheInstalledTree
                     InstallTest.SorvaneStartsFromTheInstalledTree
                     RunScriptTest.OnADisplayItOpensSorvaneOnTheHelpStartPage
                     RunScriptTest.WithoutADisplayItSaysSoAndServesTheBase
                     PROPERTIES RESOURCE_LOCK zqserv_loopback_port)
