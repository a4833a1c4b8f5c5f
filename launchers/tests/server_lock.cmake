# Every zqserv listens on the same loopback port: the test that starts one
# from the installed tree takes the lock the other tests that start one take.
set_tests_properties(InstallTest.ServerAndBrowserStartFromTheInstalledTree
                     PROPERTIES RESOURCE_LOCK zqserv_loopback_port)
