# The libFuzzer targets, compiled from the sources they exercise so that all of that
# code carries the fuzzer's coverage and the sanitizers. Needs clang.
set(CLIPSHOW_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
get_filename_component(CLIPSHOW_FUZZ_ROOT ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)

function(clipshow_add_fuzz_targets)
  set(sanitize -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
  add_executable(script_file_fuzz
    ${CLIPSHOW_FUZZ_DIR}/script_file_fuzz.cpp
    ${CLIPSHOW_FUZZ_ROOT}/script/script_file.cpp
    ${CLIPSHOW_FUZZ_ROOT}/script/whole_file.cpp
    ${CLIPSHOW_FUZZ_ROOT}/script/script_table.cpp)
  target_include_directories(script_file_fuzz PRIVATE ${CLIPSHOW_FUZZ_ROOT})
  target_compile_options(script_file_fuzz PRIVATE ${sanitize} -g -O1 -fno-omit-frame-pointer)
  target_link_options(script_file_fuzz PRIVATE ${sanitize})
endfunction()
