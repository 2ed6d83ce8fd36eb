# Every folder under source/ is one layer: an object library whose objects go into the shared
# code of the deliverables (FERVANE_SHARED_TARGET), so JUCE and our code compile once and the
# Standalone, the plug-ins, the tests and the benchmarks link the same objects.

set(FERVANE_SHARED_TARGET Fervane5)

# Warnings of our own code (layers, deliverables' own sources, tests, benchmarks); they fail the build
# unless FERVANE_WERROR is off. The framework's headers are system headers to our code, so their
# warnings do not count; the framework's own sources keep the framework's flags.
option(FERVANE_WERROR "Treat warnings in our own code as errors" ON)
set(FERVANE_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
if(FERVANE_WERROR)
    list(APPEND FERVANE_WARNINGS -Werror)
endif()

# Our sources compile in batches (one translation unit per batch of files): each of them spends most of its
# compile reading the framework's headers, which a batch reads once. Names private to a source file must then
# be unique within its layer (or test folder).
# A batch size of 0 puts a whole target into one batch, which shows every clash of names at once.
option(FERVANE_UNITY_BUILD "Compile our own sources in batches" ON)
set(FERVANE_UNITY_BATCH_SIZE 8 CACHE STRING "Source files per batch (0: one batch per target)")
function(fervane_batch_sources target)
    if(FERVANE_UNITY_BUILD)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${FERVANE_UNITY_BATCH_SIZE})
    endif()
endfunction()

# Gives a target the JUCE include paths, definitions and options of the shared code.
function(fervane_use_juce target)
    target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/source")
    target_include_directories(${target} SYSTEM PRIVATE
        "$<TARGET_PROPERTY:${FERVANE_SHARED_TARGET},INCLUDE_DIRECTORIES>")
    target_compile_definitions(${target} PRIVATE
        "$<TARGET_PROPERTY:${FERVANE_SHARED_TARGET},COMPILE_DEFINITIONS>")
    target_compile_options(${target} PRIVATE
        "$<TARGET_PROPERTY:${FERVANE_SHARED_TARGET},COMPILE_OPTIONS>")
    target_compile_features(${target} PRIVATE cxx_std_17)
    set_property(GLOBAL APPEND PROPERTY FERVANE_JUCE_TARGETS ${target})
endfunction()

# The framework's headers, read once per build instead of once per translation unit: every compile of our own
# spent most of its time (about 5 s of 7 in the sanitized build) reading them. A precompiled header only serves
# compiles with the same language options, so the targets are grouped by what sets those (their compile
# options, position independence and symbol visibility); each group's headers are precompiled by a target of
# their own that compiles nothing else (fervane_pch_<n>, with the first member's settings), whose file the
# members reuse. Call after every target is defined. Files compiled with options of their own set
# SKIP_PRECOMPILE_HEADERS.
option(FERVANE_PRECOMPILE_HEADERS "Precompile the framework's headers" ON)
set(FERVANE_PRECOMPILED_HEADERS
    <juce_audio_utils/juce_audio_utils.h> <juce_cryptography/juce_cryptography.h> <juce_dsp/juce_dsp.h>
    <juce_gui_extra/juce_gui_extra.h>)
function(fervane_precompile_headers)
    if(NOT FERVANE_PRECOMPILE_HEADERS)
        return()
    endif()
    set(empty "${CMAKE_BINARY_DIR}/fervane_pch.cpp")
    file(CONFIGURE OUTPUT "${empty}" CONTENT "")
    get_property(targets GLOBAL PROPERTY FERVANE_JUCE_TARGETS)
    set(keys "")
    foreach(target ${targets})
        get_target_property(type ${target} TYPE)
        # Programs compile as position-independent executables (the compiler's default here); every library of
        # ours is position-independent code, by its own setting or the shared code's.
        set(pic ON)
        if(type STREQUAL "EXECUTABLE")
            set(pic OFF)
        endif()
        get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
        get_target_property(inlines ${target} VISIBILITY_INLINES_HIDDEN)
        get_target_property(options ${target} COMPILE_OPTIONS)
        # Warnings change nothing in a precompiled header.
        list(FILTER options EXCLUDE REGEX "-W")
        get_target_property(libraries ${target} LINK_LIBRARIES)
        # Test programs get the test framework's headers too.
        set(tests OFF)
        if(libraries MATCHES "fervane_test_support|GTest::")
            set(tests ON)
        endif()
        string(MD5 key "${pic}|${visibility}|${inlines}|${options}|${tests}")
        list(FIND keys ${key} group)
        if(group EQUAL -1)
            list(LENGTH keys group)
            list(APPEND keys ${key})
            set(owner fervane_pch_${group})
            add_library(${owner} OBJECT "${empty}")
            foreach(property COMPILE_OPTIONS COMPILE_DEFINITIONS INCLUDE_DIRECTORIES COMPILE_FEATURES
                    CXX_VISIBILITY_PRESET VISIBILITY_INLINES_HIDDEN)
                get_target_property(value ${target} ${property})
                # Our own definitions name what one program reads (the built bundle's path) and no framework
                # header reads them: GCC rejects a header made with one that a member lacks.
                if(property STREQUAL "COMPILE_DEFINITIONS" AND value)
                    list(FILTER value EXCLUDE REGEX "^FERVANE_")
                endif()
                if(value)
                    set_property(TARGET ${owner} PROPERTY ${property} "${value}")
                endif()
            endforeach()
            set_property(TARGET ${owner} PROPERTY POSITION_INDEPENDENT_CODE ${pic})
            set(headers ${FERVANE_PRECOMPILED_HEADERS})
            if(tests)
                target_link_libraries(${owner} PRIVATE GTest::gtest GTest::gmock)
                list(APPEND headers <gtest/gtest.h> <gmock/gmock.h>)
            endif()
            target_precompile_headers(${owner} PRIVATE ${headers})
        endif()
        target_precompile_headers(${target} REUSE_FROM fervane_pch_${group})
    endforeach()
endfunction()

function(fervane_add_layer name)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        "${PROJECT_SOURCE_DIR}/source/${name}/*.cpp"
        "${PROJECT_SOURCE_DIR}/source/${name}/*.h")
    if(NOT sources)
        return()
    endif()
    set(target fervane_${name})
    add_library(${target} OBJECT ${sources})
    fervane_use_juce(${target})
    fervane_batch_sources(${target})
    target_compile_options(${target} PRIVATE ${FERVANE_WARNINGS})
    # Clang's optimised builds turn a conditional move in a loop into a branch where they guess it pays; in
    # the audio loops, whose selects hang on the signal, the branch is mispredicted (the limiter's hold
    # stage, written without a branch, ran slower than GCC's build of it). GCC keeps the moves.
    target_compile_options(${target} PRIVATE
        "$<$<AND:$<CXX_COMPILER_ID:Clang>,$<NOT:$<CONFIG:Debug>>>:SHELL:-mllvm -x86-cmov-converter=false>")
    # Hidden symbols: the layers go into executables and plug-in modules that export only their entry
    # points, and a call between our own functions can then bind locally (and be inlined) instead of
    # going through the procedure linkage table.
    set_target_properties(${target} PROPERTIES
        POSITION_INDEPENDENT_CODE ON
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    target_sources(${FERVANE_SHARED_TARGET} PRIVATE $<TARGET_OBJECTS:${target}>)
    add_dependencies(${FERVANE_SHARED_TARGET} ${target})
endfunction()

# Lets a layer include the embedded files' generated header (BinaryData.h); others reach the files
# through ui/EmbeddedAssets.h.
function(fervane_use_assets target)
    add_dependencies(${target} FervaneAssets)
    target_include_directories(${target} PRIVATE "$<TARGET_PROPERTY:FervaneAssets,INTERFACE_INCLUDE_DIRECTORIES>")
endfunction()

# Links a program that the tests start (once per test case) as a position-dependent executable: a
# position-independent one relocates millions of sanitizer and debug-data pointers at every start, which
# costs more CPU than most tests themselves. The deliverables stay position-independent.
function(fervane_test_program target)
    if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        target_link_options(${target} PRIVATE -no-pie)
    endif()
endfunction()
