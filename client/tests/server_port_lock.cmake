# Every zqserv listens on the same fixed loopback port, whatever its HOME,
# and a client that finds no local socket tries that port: tests of this
# folder that start a server (or expect none) must not overlap.
foreach(test IN ITEMS
    ClientE2E.TypedCallStartsTheServerAndFindsItAgainAfterItStops
    Transports/ClientFamilies.EveryFamilyReachesTheServer/0
    Transports/ClientFamilies.EveryFamilyReachesTheServer/1
    Transports/ClientFamilies.EveryFamilyReachesTheServer/2
    ConnE2E.AnotherClientsChangesReachTheMirror
    ConnE2E.SettingsWrittenByOneConnectionAreReadByAnotherAfterARestart
    ConnE2E.TwoThreadsKeepTheirOwnConnectionAndBase
    ConnE2E.AFailingPartIsLoggedAndSurvived
    ConnE2E.AReportThatCannotBeHandedOverKeepsTheLiveLog
    ConnE2E.LookupByBrowserThreadAndForce
    SaveItemE2E.ARecordedPageIsSavedIntoTheBase)
  set_tests_properties(${test} PROPERTIES RESOURCE_LOCK zqserv_loopback_port)
endforeach()
