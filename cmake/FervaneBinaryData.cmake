# juce_add_binary_data with one change: the framework rewrites its list of input files at every configure,
# and its rule regenerates the byte arrays (and everything built from them) whenever that list is newer. A
# list rewritten with the same contents gets its old time back, so a configure with nothing changed rebuilds
# nothing. The arguments are juce_add_binary_data's.
function(fervane_add_binary_data target)
    set(list_folder "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_${target}/JuceLibraryCode")
    set(saved_folder "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_${target}/previous")
    file(REMOVE_RECURSE "${saved_folder}")
    if(EXISTS "${list_folder}/input_file_list")
        # file(COPY) keeps the file's time.
        file(COPY "${list_folder}/input_file_list" DESTINATION "${saved_folder}")
    endif()

    juce_add_binary_data(${target} ${ARGN})

    if(EXISTS "${saved_folder}/input_file_list")
        file(SHA256 "${saved_folder}/input_file_list" previous)
        file(SHA256 "${list_folder}/input_file_list" current)
        if(previous STREQUAL current)
            file(COPY "${saved_folder}/input_file_list" DESTINATION "${list_folder}")
        endif()
        file(REMOVE_RECURSE "${saved_folder}")
    endif()
endfunction()
