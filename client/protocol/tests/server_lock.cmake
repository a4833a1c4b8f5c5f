# Every zqserv listens on the same loopback port: the test that starts one
# takes the lock the other client tests that start one take.
set_tests_properties(CacheCleaner.TheServersCleanerTakesDeadFoldersAndKeepsTheLiveOne
                     PROPERTIES RESOURCE_LOCK zqserv_loopback_port)
