# The build itself: the framework's patched VST3 wrapper (cmake/PatchedJuceModule.cmake) and a second
# configure + build with nothing changed. Scripts, no test program.
foreach(case unchanged dropped-patch changed-original fuzzy-context)
    add_test(NAME build.PatchedWrapper.${case}
        COMMAND sh "${CMAKE_CURRENT_LIST_DIR}/patched-wrapper.sh" ${case} "${PROJECT_SOURCE_DIR}" "${JUCE_MODULES_DIR}")
    set_tests_properties(build.PatchedWrapper.${case} PROPERTIES TIMEOUT 120)
endforeach()
add_test(NAME build.SecondBuildDoesNoWork COMMAND sh "${CMAKE_CURRENT_LIST_DIR}/build-twice.sh" "${PROJECT_SOURCE_DIR}")
set_tests_properties(build.SecondBuildDoesNoWork PROPERTIES TIMEOUT 600)
