# Tests of the built deliverables: the in-process VST3 load (targets_tests needs the bundle's path
# and the bundle built first) and the standalone program starting and showing its window, whose
# picture the test saves.

if(TARGET targets_tests AND TARGET Fervane5_VST3)
    get_target_property(fervane_vst3_bundle Fervane5_VST3 JUCE_PLUGIN_ARTEFACT_FILE)
    target_compile_definitions(targets_tests PRIVATE "FERVANE_VST3_BUNDLE=\"${fervane_vst3_bundle}\"")
    add_dependencies(targets_tests Fervane5_VST3)

    # Scans the bundle in a process of its own, as a host's scanner does (the loaded scan test starts many).
    add_executable(fervane_vst3_scan "${CMAKE_CURRENT_LIST_DIR}/Vst3ScanMain.cpp")
    fervane_use_juce(fervane_vst3_scan)
    target_compile_options(fervane_vst3_scan PRIVATE ${FERVANE_WARNINGS})
    target_include_directories(fervane_vst3_scan SYSTEM PRIVATE
        "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")
    target_link_libraries(fervane_vst3_scan PRIVATE ${FERVANE_SHARED_TARGET} ${CMAKE_DL_LIBS})
    fervane_test_program(fervane_vst3_scan)
    target_compile_definitions(targets_tests PRIVATE "FERVANE_VST3_SCAN_PROGRAM=\"$<TARGET_FILE:fervane_vst3_scan>\"")
    add_dependencies(targets_tests fervane_vst3_scan)
endif()

# Saves a mapped window's picture (the standalone window test looks at the editor it shows).
find_package(X11 REQUIRED)
add_executable(fervane_window_shot "${CMAKE_CURRENT_LIST_DIR}/WindowShotMain.cpp")
fervane_use_juce(fervane_window_shot)
target_compile_options(fervane_window_shot PRIVATE ${FERVANE_WARNINGS})
target_link_libraries(fervane_window_shot PRIVATE fervane_test_support X11::X11 X11::Xtst)
fervane_test_program(fervane_window_shot)

if(TARGET Fervane5_Standalone)
    add_test(NAME targets.StandaloneShowsItsWindow
        COMMAND "${FERVANE_TEST_LAUNCHER}" sh "${CMAKE_CURRENT_LIST_DIR}/standalone-window.sh"
                "$<TARGET_FILE:Fervane5_Standalone>" "Fervane 5" "$<TARGET_FILE:fervane_window_shot>")
    set_tests_properties(targets.StandaloneShowsItsWindow PROPERTIES TIMEOUT 180 RESOURCE_LOCK ${FERVANE_JACK_CLIENTS_LOCK})
endif()

if(TARGET targets_tests AND TARGET Fervane5_AAX)
    target_compile_definitions(targets_tests PRIVATE "FERVANE_AAX_MODULE=\"$<TARGET_FILE:Fervane5_AAX>\"")
    target_include_directories(targets_tests PRIVATE "${PROJECT_SOURCE_DIR}/targets")
    target_link_libraries(targets_tests PRIVATE ${CMAKE_DL_LIBS})
    add_dependencies(targets_tests Fervane5_AAX)
endif()

# The standalone with one modulator of each type in its rack: a "Default" preset made beforehand holds
# the state the program loads at its start (every modulator editor is made with the rack, which
# shows once "Automation & Mods" is pressed; the gallery's "editor-every-modulator" page shows it open).
add_executable(fervane_standalone_state "${CMAKE_CURRENT_LIST_DIR}/StandaloneStateMain.cpp")
fervane_use_juce(fervane_standalone_state)
target_compile_options(fervane_standalone_state PRIVATE ${FERVANE_WARNINGS})
target_link_libraries(fervane_standalone_state PRIVATE fervane_test_support)
fervane_test_program(fervane_standalone_state)

if(TARGET Fervane5_Standalone)
    add_test(NAME targets.StandaloneShowsEveryModulatorEditor
        COMMAND "${FERVANE_TEST_LAUNCHER}" sh "${CMAKE_CURRENT_LIST_DIR}/standalone-window.sh"
                "$<TARGET_FILE:Fervane5_Standalone>" "Fervane 5" "$<TARGET_FILE:fervane_window_shot>"
                standalone_every_modulator.png "$<TARGET_FILE:fervane_standalone_state>")
    set_tests_properties(targets.StandaloneShowsEveryModulatorEditor PROPERTIES TIMEOUT 180 RESOURCE_LOCK ${FERVANE_JACK_CLIENTS_LOCK})
endif()
