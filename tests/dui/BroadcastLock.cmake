# The broadcast block is the user's: the framework's broadcast test and the program's second-start test take turns.
set_tests_properties(DuiBroadcastTest.ASecondInstanceHandsItsTextToTheMainDialog
    PROPERTIES RESOURCE_LOCK qx_broadcast_block)
