# The include-order check: every #include "..." under source/ against the layer order and the exception
# table of docs/architecture.md, the upward calls (only through installed hooks), and the sanitizers' ignore list
# (framework functions only, none that our code calls). Plain C++ (no framework), so it builds in seconds.
add_executable(layer_order_tests "${CMAKE_CURRENT_LIST_DIR}/LayerOrderTests.cpp")
target_compile_features(layer_order_tests PRIVATE cxx_std_17)
target_compile_options(layer_order_tests PRIVATE ${FERVANE_WARNINGS})
target_compile_definitions(layer_order_tests PRIVATE
    "FERVANE_SOURCE_DIR=\"${PROJECT_SOURCE_DIR}/source\""
    "FERVANE_TARGETS_DIR=\"${PROJECT_SOURCE_DIR}/targets\""
    "FERVANE_ARCHITECTURE_DOC=\"${PROJECT_SOURCE_DIR}/docs/architecture.md\""
    "FERVANE_SANITIZER_IGNORELIST=\"${PROJECT_SOURCE_DIR}/cmake/sanitizer-ignore.txt\"")
target_link_libraries(layer_order_tests PRIVATE GTest::gtest GTest::gtest_main)
# It links no code of ours, only reads the sources as text: built plain and optimised in the sanitized builds,
# where the instrumented allocator and the standard library's regular expressions at -O0 made its two source
# scans 2 CPU s each and 13 s of a 60 s limit on a loaded machine.
if(FERVANE_SANITIZE OR FERVANE_TSAN)
    target_compile_options(layer_order_tests PRIVATE -fno-sanitize=all -O2)
    target_link_options(layer_order_tests PRIVATE -fno-sanitize=all)
endif()
fervane_test_program(layer_order_tests)
gtest_discover_tests(layer_order_tests
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX "architecture."
    PROPERTIES TIMEOUT 60)
