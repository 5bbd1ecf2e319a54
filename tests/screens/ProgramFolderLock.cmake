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
