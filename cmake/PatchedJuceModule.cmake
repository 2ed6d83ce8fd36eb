# Builds a framework module's plug-in wrapper from a patched copy: the module folder is copied into the
# build tree at configure time, the patches are applied to the copy in the order given (the installed module
# stays untouched), and the wrapper's interface library compiles the copy's sources instead of the installed
# ones.
#
#   fervane_patch_juce_wrapper(<module> <wrapper interface target> <patch file>...)
function(fervane_patch_juce_wrapper module wrapper_target)
    get_target_property(module_parent juce::${module} INTERFACE_JUCE_MODULE_PATH)
    set(original "${module_parent}/${module}")
    set(copy_parent "${CMAKE_BINARY_DIR}/patched-juce")
    set(copy "${copy_parent}/${module}")

    # A fresh copy on every configure, so a changed patch never applies on top of an older one.
    file(REMOVE_RECURSE "${copy}")
    file(COPY "${original}" DESTINATION "${copy_parent}")

    find_program(FERVANE_PATCH_TOOL patch REQUIRED)
    foreach(patch_file ${ARGN})
        execute_process(
            COMMAND "${FERVANE_PATCH_TOOL}" --batch --forward --silent -p1 -d "${copy}" -i "${patch_file}"
            RESULT_VARIABLE result
            OUTPUT_VARIABLE output
            ERROR_VARIABLE output)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "${patch_file} does not apply to ${original}:\n${output}")
        endif()
        set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${patch_file}")
    endforeach()

    get_target_property(sources ${wrapper_target} INTERFACE_SOURCES)
    list(TRANSFORM sources REPLACE "^${original}/" "${copy}/")
    if(NOT sources MATCHES "${copy}/")
        message(FATAL_ERROR "${wrapper_target} compiles nothing from ${original}")
    endif()
    set_property(TARGET ${wrapper_target} PROPERTY INTERFACE_SOURCES ${sources})
endfunction()
