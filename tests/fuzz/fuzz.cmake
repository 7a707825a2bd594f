# libFuzzer targets for every reader of outside input (the `fuzz` preset: clang,
# libc++, ASan + UBSan, no window). A target is tests/fuzz/<name>_fuzz.cpp plus a
# line `brimla_fuzz(<name> <libraries>...)` below; its seed corpus is the folder
# tests/fuzz/corpus/<name>/ and an optional tests/fuzz/<name>.dict. Each target is
# a CTest test that fuzzes for BRIMLA_FUZZ_SECONDS (5 unless set; `make fuzz`).

# libFuzzer's own runtime is built against libstdc++, the code under test against libc++.
find_library(BRIMLA_LIBSTDCXX NAMES libstdc++.so.6 REQUIRED)
add_custom_target(fuzzers)

function(brimla_fuzz name)
  set(target fuzz_${name})
  add_executable(${target} ${CMAKE_SOURCE_DIR}/tests/fuzz/${name}_fuzz.cpp)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${target} PRIVATE ${ARGN} ${BRIMLA_LIBSTDCXX})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers ${target})
  add_test(NAME fuzz.${name}
    COMMAND ${CMAKE_SOURCE_DIR}/tests/fuzz/run $<TARGET_FILE:${target}> ${CMAKE_SOURCE_DIR}/tests/fuzz ${name}
            ${CMAKE_BINARY_DIR}/fuzz-work/${name})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz)
endfunction()

brimla_fuzz(requests brimla_quests)
brimla_fuzz(bridge brimla_quests brimla_host)
brimla_fuzz(documents brimla_host)
brimla_fuzz(manifest brimla_update)
brimla_fuzz(minisign brimla_update PkgConfig::UPDATE_DEPS)
brimla_fuzz(semver brimla_update)
brimla_fuzz(extract brimla_update)
brimla_fuzz(ical brimla_sync)
brimla_fuzz(multistatus brimla_sync)
