# The test launcher itself (tests/run_isolated.sh). A script, no test program.
add_test(NAME runners.TheLauncherEndsAServerThatMissedItsSignal
    COMMAND sh "${CMAKE_CURRENT_LIST_DIR}/isolated-server.sh" "${PROJECT_SOURCE_DIR}")
set_tests_properties(runners.TheLauncherEndsAServerThatMissedItsSignal PROPERTIES TIMEOUT 300)
