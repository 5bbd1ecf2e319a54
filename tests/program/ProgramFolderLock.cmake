# The tests that run the start-up sequence use the test executable's own program folder (its SYS/SET/VXP.ini,
# Log and USER files), so they never run at the same time.
set_tests_properties(
    QXAppSequenceTest.EveryStageRunsInOrderAndTheModulesHearEachStep
    QXAppSequenceTest.ASettingsLockAnotherUserHoldsStillLetsTheMainWindowShow
    CrashStageTest.TheStartAfterACrashReportsTheDumpAndShowsTheFeedbackDialog
    QXAppTest.AFirstInstanceKeepsTheFrameworkAndASecondReleasesIt
    QXAppTest.ASecondStartsArgumentReachesTheRunningProgramWholeInEachEncoding
    QXAppTest.DpiAwarenessIsDecidedOnceFromTheDisplayAndThenFromTheSetting
    MainWindowRunTest.ASwitchToSingleLineRebuildsTheWindowAndOnlyTheSwitchWritesTheMode
    StartFailureTest.ALogThatCannotBeOpenedIsShownInABoxAndEndsTheProcessWith899
    StartFailureTest.ADamagedUpdateSkinIsShownInABoxAndTheLogAndEndsWithItsCode
    StartFailureTest.EveryStartThatCannotGoOnEndsWithItsOwnExitCode
    PROPERTIES RESOURCE_LOCK qx_program_test_folder)
# The broadcast block is the user's: the second-start test and the framework's broadcast test take turns.
set_tests_properties(QXAppTest.ASecondStartsArgumentReachesTheRunningProgramWholeInEachEncoding
    PROPERTIES RESOURCE_LOCK "qx_program_test_folder;qx_broadcast_block")
# The runs of scripts/run share the build's program folder and its run folder.
set_tests_properties(
    EndToEndRunTest.EachStageFromUpdateToCloseShowsAndLeavesWhatItShouldAndNoSecretIsWritten
    EndToEndRunTest.ANewUserSignsInAndLeavesByKeyboardAlone
    EndToEndRunTest.AServerThatAnswersLateGetsItsWindowManagerAndAFailedStartOfItIsTriedAgain
    PROPERTIES RESOURCE_LOCK qx_build_program_folder)
