# The filter band's built-in self-test, run through the framework's unit-test runner; the program's exit code
# says whether any check failed.
add_executable(creative_filter_self_test "${CMAKE_CURRENT_LIST_DIR}/CreativeFilterSelfTestMain.cpp")
fervane_use_juce(creative_filter_self_test)
target_compile_options(creative_filter_self_test PRIVATE ${FERVANE_WARNINGS})
target_link_libraries(creative_filter_self_test PRIVATE ${FERVANE_SHARED_TARGET})
fervane_test_program(creative_filter_self_test)
set_target_properties(creative_filter_self_test PROPERTIES CROSSCOMPILING_EMULATOR "${FERVANE_TEST_LAUNCHER}")
add_test(NAME runners.CreativeFilterSelfTest COMMAND creative_filter_self_test)
set_tests_properties(runners.CreativeFilterSelfTest PROPERTIES TIMEOUT 300)
