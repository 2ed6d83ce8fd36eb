# The standalone program's own tests (tests/standalone) start the built program: on a JACK server they
# start themselves (the JACK client library feeds and records its ports), under the test display, whose
# windows they find and photograph through the window picture taker.

if(TARGET standalone_tests AND TARGET Fervane5_Standalone)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(FERVANE_TEST_JACK REQUIRED IMPORTED_TARGET jack)
    find_package(X11 REQUIRED)
    target_compile_definitions(standalone_tests PRIVATE
        "FERVANE_STANDALONE_PROGRAM=\"$<TARGET_FILE:Fervane5_Standalone>\""
        "FERVANE_WINDOW_SHOT=\"$<TARGET_FILE:fervane_window_shot>\"")
    target_link_libraries(standalone_tests PRIVATE PkgConfig::FERVANE_TEST_JACK X11::X11)
    add_dependencies(standalone_tests Fervane5_Standalone fervane_window_shot)
endif()

# The program's tests on a JACK server take turns (tests/CMakeLists.txt says why). Their names are known once
# ctest has listed the program's tests, so a file that ctest reads after that list gives them the lock.
if(TARGET standalone_tests)
    set(fervane_jack_turns "${CMAKE_CURRENT_BINARY_DIR}/standalone_tests_jack_turns.cmake")
    file(CONFIGURE OUTPUT "${fervane_jack_turns}" @ONLY CONTENT [[
foreach(test IN LISTS standalone_tests_TESTS)
    if(test MATCHES "^standalone\\.(JackConnectionKeeper|StandaloneProgram|StandaloneProgramStart)\\.")
        set_tests_properties("${test}" PROPERTIES RESOURCE_LOCK @FERVANE_JACK_CLIENTS_LOCK@)
    endif()
endforeach()
]])
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${fervane_jack_turns}")
endif()

# Small VST3 modules for the plug-in scanner's tests (tests/runners/TestScanPlugin.cpp): one effect, two
# effects in one module, and one that crashes the process that loads it. Each is a bundle folder.
set(fervane_test_plugin_folder "${CMAKE_CURRENT_BINARY_DIR}/testplugins")
function(fervane_add_test_scan_plugin target bundle_name types crash)
    add_library(${target} MODULE "${CMAKE_CURRENT_LIST_DIR}/TestScanPlugin.cpp")
    target_include_directories(${target} SYSTEM PRIVATE "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")
    target_compile_definitions(${target} PRIVATE
        FERVANE_TEST_PLUGIN_TYPES=${types} FERVANE_TEST_PLUGIN_CRASH=${crash} "FERVANE_TEST_PLUGIN_NAME=\"${bundle_name}\"")
    target_compile_features(${target} PRIVATE cxx_std_17)
    set_target_properties(${target} PROPERTIES
        PREFIX ""
        OUTPUT_NAME "${bundle_name}"
        CXX_VISIBILITY_PRESET hidden
        LIBRARY_OUTPUT_DIRECTORY "${fervane_test_plugin_folder}/${bundle_name}.vst3/Contents/${CMAKE_SYSTEM_PROCESSOR}-linux")
endfunction()

if(TARGET standalone_tests AND TARGET Fervane5_Standalone)
    fervane_add_test_scan_plugin(fervane_test_scan_good "Scan Good" 1 0)
    fervane_add_test_scan_plugin(fervane_test_scan_pair "Scan Pair" 2 0)
    fervane_add_test_scan_plugin(fervane_test_scan_crash "Scan Crash" 1 1)
    add_dependencies(standalone_tests fervane_test_scan_good fervane_test_scan_pair fervane_test_scan_crash)
    target_compile_definitions(standalone_tests PRIVATE "FERVANE_TEST_PLUGIN_FOLDER=\"${fervane_test_plugin_folder}\"")
endif()
