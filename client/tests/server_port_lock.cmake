# Every zqserv tries the same loopback port first, whatever its HOME (a
# client takes it only from its own server): tests of this folder that
# start a server (or expect none) run one at a time, so that which server
# holds the port stays the same from run to run.
foreach(test IN ITEMS
    ClientE2E.TypedCallStartsTheServerAndFindsItAgainAfterItStops
    ClientE2E.AnotherServerOnTheMachineIsNeverTakenForOurOwn
    Transports/ClientFamilies.EveryFamilyReachesTheServer/0
    Transports/ClientFamilies.EveryFamilyReachesTheServer/1
    Transports/ClientFamilies.EveryFamilyReachesTheServer/2
    ConnE2E.AnotherClientsChangesReachTheMirror
    ConnE2E.SettingsWrittenByOneConnectionAreReadByAnotherAfterARestart
    ConnE2E.TwoThreadsKeepTheirOwnConnectionAndBase
    ConnE2E.AFailingPartIsLoggedAndSurvived
    ConnE2E.AReportThatCannotBeHandedOverKeepsTheLiveLog
    ConnE2E.LookupByBrowserThreadAndForce
    SaveItemE2E.ARecordedPageIsSavedIntoTheBase
    SaveJobsE2E.ABookmarkOfTheShownPageIsStoredWithItsMetaData
    SaveJobsE2E.TheUsersCommentStaysAndTheSettingKeepsTheDescriptionOut
    SaveJobsE2E.ASaveTheServerRefusesIsReportedAsFailed
    SaveJobsE2E.ASavedPageIsConfirmedAndACancelledOneStoresNothing
    SaveJobsE2E.ReSavingAskedWhenTheAddressIsInTheFolder
    SaveJobsE2E.ABookmarkListAsksOnceForAllAndReplacesOnlyWhatItShould
    SaveJobsE2E.ExtractedElementsAreWrittenByTheServer
    SaveJobsE2E.ADiskSaveWithoutTheDialogGetsAFreeNameWithinThePathLimit
    MailE2E.ThePageGoesAsAttachmentsThatOutliveTheCall
    MailE2E.ArchiveLinkAndWhatIsNotSent
    MailE2E.ALibraryCrashReportReachesTheMail)
  set_tests_properties(${test} PROPERTIES RESOURCE_LOCK zqserv_loopback_port)
endforeach()
