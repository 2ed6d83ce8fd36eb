# The fuzz targets of tests/fuzz without the fuzzer: one program runs any of them over its corpus (the seeds
# and every input that once broke a reader), then over inputs mutated from it for a few seconds, one test per
# target. The long, coverage-guided fuzz runs are scripts/fuzz.sh's.
set(FERVANE_FUZZ_REPLAY_SECONDS 10 CACHE STRING "Seconds each fuzz.* test spends on mutated inputs after the corpus")
set(fuzz_folder "${PROJECT_SOURCE_DIR}/tests/fuzz")
file(GLOB fuzz_sources CONFIGURE_DEPENDS "${fuzz_folder}/*Fuzz.cpp")
set(replay_sources "${fuzz_folder}/ReplayMain.cpp" "${fuzz_folder}/FuzzSupport.cpp" "${PROJECT_SOURCE_DIR}/targets/PluginEntry.cpp")
set(replay_list "")
foreach(source ${fuzz_sources})
    get_filename_component(name "${source}" NAME_WE)
    string(REGEX REPLACE "Fuzz$" "" name "${name}")
    # Each target's entry points get names of their own, so all of them link into one program.
    set(wrapper "${CMAKE_CURRENT_BINARY_DIR}/fuzz_replay_sources/${name}Replay.cpp")
    file(CONFIGURE OUTPUT "${wrapper}" CONTENT
"#define LLVMFuzzerInitialize fuzzInitialize_${name}
#define LLVMFuzzerTestOneInput fuzzOne_${name}
#include \"${source}\"
")
    list(APPEND replay_sources "${wrapper}")
    string(APPEND replay_list "FERVANE_FUZZ_TARGET(${name})\n")
    list(APPEND fuzz_names ${name})
endforeach()
file(CONFIGURE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/fuzz_replay_sources/FuzzTargets.inc" CONTENT "${replay_list}")

add_executable(fuzz_replay ${replay_sources})
fervane_use_juce(fuzz_replay)
target_compile_options(fuzz_replay PRIVATE ${FERVANE_WARNINGS})
target_include_directories(fuzz_replay PRIVATE "${fuzz_folder}" "${CMAKE_CURRENT_BINARY_DIR}/fuzz_replay_sources"
    "${PROJECT_SOURCE_DIR}/source")
target_link_libraries(fuzz_replay PRIVATE ${FERVANE_SHARED_TARGET})
fervane_test_program(fuzz_replay)
set_target_properties(fuzz_replay PROPERTIES CROSSCOMPILING_EMULATOR "${FERVANE_TEST_LAUNCHER}")
foreach(name ${fuzz_names})
    add_test(NAME fuzz.${name} COMMAND fuzz_replay ${name} "${fuzz_folder}/corpus/${name}" ${FERVANE_FUZZ_REPLAY_SECONDS})
    set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 300)
endforeach()
