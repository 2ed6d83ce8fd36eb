# Builds a framework module's plug-in wrapper from a patched copy: the module folder is copied into the
# build tree at configure time, the patches are applied to the copy (the installed module stays untouched),
# and the wrapper's interface library compiles the copy's sources instead of the installed ones.
#
#   fervane_patch_juce_wrapper(<module> <wrapper interface target> <patch folder>)
#
# Every *.patch in the folder applies in name order, each to the result of the ones before it, without fuzz.
# Each names the framework it was made against and the checksum of every original file it changes (the
# header lines "Made against: ..." and "Original: <path in the module> <SHA-256>"; cmake/README.md); a
# module whose file differs fails the configure with that version in the message. The copy is written only
# when the module or a patch changed, so a configure with nothing changed leaves its files and times alone
# and the build recompiles nothing.
function(fervane_patch_juce_wrapper module wrapper_target patch_folder)
    get_target_property(module_parent juce::${module} INTERFACE_JUCE_MODULE_PATH)
    set(original "${module_parent}/${module}")
    set(copy_parent "${CMAKE_BINARY_DIR}/patched-juce")
    set(copy "${copy_parent}/${module}")
    set(stamp_file "${copy_parent}/${module}.stamp")

    file(GLOB patches CONFIGURE_DEPENDS "${patch_folder}/*.patch")
    if(NOT patches)
        message(FATAL_ERROR "No *.patch in ${patch_folder}")
    endif()

    find_program(FERVANE_PATCH_TOOL patch REQUIRED)
    set(patch_options --batch --forward --fuzz=0 --no-backup-if-mismatch --reject-file=- --silent -p1)

    # What the copy is made of: every file of the installed module and every patch, by checksum.
    file(GLOB_RECURSE module_files RELATIVE "${original}" LIST_DIRECTORIES false "${original}/*")
    list(SORT module_files)
    set(stamp "${patch_options}\n")
    foreach(file IN LISTS module_files)
        file(SHA256 "${original}/${file}" checksum)
        string(APPEND stamp "${file} ${checksum}\n")
    endforeach()

    set(patched_files "")
    foreach(patch IN LISTS patches)
        get_filename_component(patch_name "${patch}" NAME)
        file(READ "${patch}" text)
        file(SHA256 "${patch}" checksum)
        string(APPEND stamp "${patch_name} ${checksum}\n")

        string(REGEX MATCH "Made against: ([^\r\n]+)" version_line "${text}")
        set(version "${CMAKE_MATCH_1}")
        string(REGEX MATCHALL "\nOriginal: [^ \r\n]+ [0-9a-f]+" checked "${text}")
        string(REGEX MATCHALL "\n\\+\\+\\+ b/[^\t\r\n]+" changed "${text}")
        if(NOT version OR NOT checked)
            message(FATAL_ERROR "${patch} has no \"Made against:\" line or no \"Original:\" line (cmake/README.md)")
        endif()
        list(TRANSFORM checked REPLACE "^\nOriginal: " "")
        list(TRANSFORM changed REPLACE "^\n\\+\\+\\+ b/" "")
        list(REMOVE_DUPLICATES changed)
        list(APPEND patched_files ${changed})

        foreach(file IN LISTS changed)
            set(expected "")
            foreach(entry IN LISTS checked)
                string(REPLACE " " ";" entry "${entry}")
                list(GET entry 0 entry_file)
                if(entry_file STREQUAL file)
                    list(GET entry 1 expected)
                endif()
            endforeach()
            if(NOT expected)
                message(FATAL_ERROR "${patch} changes ${file} but gives no \"Original: ${file} <SHA-256>\" line")
            endif()
            set(actual "(missing)")
            if(EXISTS "${original}/${file}")
                file(SHA256 "${original}/${file}" actual)
                set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${original}/${file}")
            endif()
            if(NOT actual STREQUAL expected)
                message(FATAL_ERROR
                    "${patch_name} was made against ${version}, but the installed framework's ${module}/${file} "
                    "is not that version's file (SHA-256 ${actual}, expected ${expected}; ${original}/${file}).\n"
                    "Build with ${version}, or port the patch to the installed version (cmake/README.md).")
            endif()
        endforeach()
    endforeach()

    set(old_stamp "")
    if(EXISTS "${stamp_file}")
        file(READ "${stamp_file}" old_stamp)
    endif()

    if(NOT old_stamp STREQUAL stamp OR NOT EXISTS "${copy}")
        # Patched in a scratch folder first; only the files whose contents differ from the copy's are written,
        # so what compiled from them before keeps its times.
        set(scratch_parent "${copy_parent}/scratch")
        set(scratch "${scratch_parent}/${module}")
        file(REMOVE_RECURSE "${scratch_parent}" "${stamp_file}")
        file(COPY "${original}" DESTINATION "${scratch_parent}")

        foreach(patch IN LISTS patches)
            get_filename_component(patch_name "${patch}" NAME)
            execute_process(
                COMMAND "${FERVANE_PATCH_TOOL}" ${patch_options} -d "${scratch}" -i "${patch}"
                RESULT_VARIABLE result
                OUTPUT_VARIABLE output
                ERROR_VARIABLE output)
            if(NOT result EQUAL 0)
                file(REMOVE_RECURSE "${scratch_parent}")
                message(FATAL_ERROR "${patch_name} does not apply exactly (without fuzz) to ${original} "
                    "after the patches before it in ${patch_folder}:\n${output}")
            endif()
        endforeach()

        # A file whose contents changed is written with a new time, so what compiled from it compiles again.
        # A file the patches leave as installed keeps the installed file's time: GCC takes two files of equal
        # contents and time for one (#pragma once), and the module's headers are reached by both paths.
        file(GLOB_RECURSE scratch_files RELATIVE "${scratch}" LIST_DIRECTORIES false "${scratch}/*")
        foreach(file IN LISTS scratch_files)
            get_filename_component(folder "${copy}/${file}" DIRECTORY)
            set(same_as_installed FALSE)
            if(NOT file IN_LIST patched_files)
                file(SHA256 "${scratch}/${file}" scratch_checksum)
                set(copy_checksum "")
                if(EXISTS "${copy}/${file}")
                    file(SHA256 "${copy}/${file}" copy_checksum)
                endif()
                if(NOT EXISTS "${copy}/${file}" OR copy_checksum STREQUAL scratch_checksum)
                    set(same_as_installed TRUE)
                endif()
            endif()
            if(same_as_installed)
                file(COPY "${scratch}/${file}" DESTINATION "${folder}")
            else()
                file(MAKE_DIRECTORY "${folder}")
                file(COPY_FILE "${scratch}/${file}" "${copy}/${file}" ONLY_IF_DIFFERENT)
            endif()
        endforeach()
        file(GLOB_RECURSE copied_files RELATIVE "${copy}" LIST_DIRECTORIES false "${copy}/*")
        foreach(file IN LISTS copied_files)
            if(NOT file IN_LIST scratch_files)
                file(REMOVE "${copy}/${file}")
            endif()
        endforeach()
        file(REMOVE_RECURSE "${scratch_parent}")
        file(WRITE "${stamp_file}" "${stamp}")
    endif()

    get_target_property(sources ${wrapper_target} INTERFACE_SOURCES)
    list(TRANSFORM sources REPLACE "^${original}/" "${copy}/")
    if(NOT sources MATCHES "${copy}/")
        message(FATAL_ERROR "${wrapper_target} compiles nothing from ${original}")
    endif()
    set_property(TARGET ${wrapper_target} PROPERTY INTERFACE_SOURCES ${sources})
endfunction()
