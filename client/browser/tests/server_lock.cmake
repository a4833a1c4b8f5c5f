# Read after the discovered tests: the ones that start zqserv run one at a
# time with every other test that does.
set_tests_properties(QdzqProtocolE2E.ServesShowPagesGalleriesAndProblemPages
                     QdzqProtocolE2E.GalleriesComeFromTheTabsConnection
                     BrowserHelperE2E.AHelperAndABandShareTheirTabsConnectionAndLeaveWithIt
                     CommandButtonE2E.PressedOnATabItSavesThroughTheTabsConnectionAndLeavesIt
                     CommandButtonE2E.AButtonAloneOnATabTakesTheConnectionWithIt
                     SaveFrontEndsE2E.TheSaveCommandAsksAboutTheSelectionAndTellsWhereThePageWent
                     SaveFrontEndsE2E.SaveToCatFollowsTheQuestionOrTheSetting
                     SaveFrontEndsE2E.SelectionSavesWithoutASelectionDoNothing
                     SaveFrontEndsE2E.AFrameOrAPictureFromOutsideTheWindow
                     SaveFrontEndsE2E.APdfIsSavedByTheSaveCommandButNotFromOutside
                     SaveFrontEndsE2E.AutoSaveLeavesThisMachinesAndLocalPagesAlone
                     SaveFrontEndsE2E.AScriptsSaveIsSilentAndGoesToTheDefaultFolder
                     PageElementsE2E.SaveImagesWritesEachDistinctPictureOnce
                     PageElementsE2E.SaveFlashFilesWritesTheMedia
                     PageElementsE2E.PastedLinksReachTheLoaderAsItsList
                     PageElementsE2E.ALinkWithAnEscapedQuoteIsOneArgument
                     PageElementsE2E.TextPastedAsAPageReadsBackEscaped
                     zqweb_qdzq_e2e_test
                     zqweb_browser_e2e_test
                     PROPERTIES RESOURCE_LOCK zqserv_loopback_port)
