# The member screens' tests write the test executable's own program folder (USER/SET/QVNLogin.ini and
# SYS/SET/SystemSetting.ini), so they never run at the same time.
set_tests_properties(
    MemberTest.TheSavedLoginReadsBackOnlyWithTheUsersOwnKey
    MemberTest.TheCodeLoginAsksForACodeCountsDownAllowsARetryAndSavesTheSignIn
    MemberTest.WithoutACodeWaitANewCodeMayBeAskedForAtOnce
    MemberTest.ThePasswordIsShownOnlyWhileTheEyeIsHeld
    MemberTest.AFailedSignInReportsTheServersTextOrTheCodeHint
    MemberCenterTest.EachLoginWayShowsItsButtonsAndTheIdColumnIsAtLeast120Wide
    MemberCenterTest.ARemovalRefusedWithoutRetryValuesChangesNothingAndAnAcceptedOneSavesTheDevice
    PROPERTIES RESOURCE_LOCK qx_screens_test_folder)

# The per-user screen files' tests and the main window's X11 test clear and write the same USER/SCR folder.
set_tests_properties(
    UserFilesTest.AMissingSelectionRestoresNothingAndASavedOneComesBack
    UserFilesTest.TheRenameRuleMovesAnOldFileOnceAndNeverOverwrites
    UserFilesTest.IdsInFileNamesAreReducedToSafeCharacters
    UserFilesTest.TheDialogModeFileIsMovedReadAndRewritten
    UserFilesTest.AFileThatCannotBeReplacedOrMovedIsReportedAndKept
    UserFilesTest.AFullDiskFailsTheWriteAndKeepsTheOldFile
    MainWindowX11Test.TheWindowManagerMovesResizesMaximisesMinimisesAndRestoresIt
    MainWindowX11Test.APressAnywhereOnATitleBarButOnAButtonMovesTheWindow
    MainWindowX11Test.TheNewsWindowMinimisesAloneAndItsShadowGoesWithIt
    MainWindowX11Test.NewsPressedAgainBringsItsOneWindowForward
    MainWindowX11Test.TheMaximiseButtonRestoresToTheWindowsOwnSizeAfterMinimiseAndActivate
    MainWindowX11Test.TheTrayIconShowsInATrayHostAndAClickBringsTheWindowBack
    MainWindowX11Test.TheSignInStaysModalToTheMemberCentreOverIt
    PROPERTIES RESOURCE_LOCK qx_screens_test_folder)
