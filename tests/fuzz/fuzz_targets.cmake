# The libFuzzer targets, compiled from the sources they exercise so that all of that
# code carries the fuzzer's coverage and the sanitizers. Needs clang. The whole-player
# target needs the DOS images of a main build: CLIPSHOW_PLAYER_IMAGE and
# CLIPSHOW_VOICE_DRIVER.
set(CLIPSHOW_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
get_filename_component(CLIPSHOW_FUZZ_ROOT ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)
include(${CLIPSHOW_FUZZ_ROOT}/player/sources.cmake)
include(${CLIPSHOW_FUZZ_ROOT}/platform/host/sources.cmake)

function(clipshow_add_fuzz_target name)
  set(sanitize -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
  add_executable(${name} ${ARGN})
  target_include_directories(${name} PRIVATE ${CLIPSHOW_FUZZ_ROOT})
  target_compile_options(${name} PRIVATE ${sanitize} -g -O1 -fno-omit-frame-pointer)
  target_link_options(${name} PRIVATE ${sanitize})
endfunction()

function(clipshow_add_fuzz_targets)
  # The script file and the files it is read through, for both script targets.
  set(script_files
    ${CLIPSHOW_FUZZ_ROOT}/script/script_file.cpp
    ${CLIPSHOW_FUZZ_ROOT}/script/whole_file.cpp
    ${CLIPSHOW_FUZZ_ROOT}/files/file_errors.cpp
    ${CLIPSHOW_FUZZ_ROOT}/files/files_posix.cpp
    ${CLIPSHOW_FUZZ_ROOT}/files/codepage.cpp
    ${CLIPSHOW_FUZZ_ROOT}/files/dos_path.cpp
    ${CLIPSHOW_FUZZ_ROOT}/script/script_table.cpp)
  clipshow_add_fuzz_target(script_file_fuzz ${CLIPSHOW_FUZZ_DIR}/script_file_fuzz.cpp ${script_files})
  clipshow_add_fuzz_target(script_text_fuzz ${CLIPSHOW_FUZZ_DIR}/script_text_fuzz.cpp
    ${CLIPSHOW_FUZZ_ROOT}/script/script_text.cpp ${script_files})
  clipshow_add_fuzz_target(fli_frame_fuzz ${CLIPSHOW_FUZZ_DIR}/fli_frame_fuzz.cpp
    ${CLIPSHOW_PLAYER_CORE_FILES} ${CLIPSHOW_HOST_MACHINE_FILES})
  clipshow_add_fuzz_target(media_info_fuzz ${CLIPSHOW_FUZZ_DIR}/media_info_fuzz.cpp
    ${CLIPSHOW_FUZZ_ROOT}/media/media_info.cpp)
  # The converter's input side with FFmpeg's libraries as the system has them (their own
  # code uninstrumented); left out where their development files are missing.
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(CLIPSHOW_FUZZ_FFMPEG QUIET IMPORTED_TARGET
      libavformat libavcodec libavutil libswresample libswscale)
  endif()
  if(CLIPSHOW_FUZZ_FFMPEG_FOUND)
    clipshow_add_fuzz_target(convert_input_fuzz ${CLIPSHOW_FUZZ_DIR}/convert_input_fuzz.cpp
      ${CLIPSHOW_FUZZ_ROOT}/convert/media_input.cpp ${CLIPSHOW_FUZZ_ROOT}/convert/frame_timing.cpp
      ${CLIPSHOW_FUZZ_ROOT}/media/media_info.cpp
      ${CLIPSHOW_FUZZ_ROOT}/ffmpeg/error_text.cpp)
    target_link_libraries(convert_input_fuzz PRIVATE PkgConfig::CLIPSHOW_FUZZ_FFMPEG)
  endif()
  clipshow_add_fuzz_target(voice_fuzz ${CLIPSHOW_FUZZ_DIR}/voice_fuzz.cpp
    ${CLIPSHOW_PLAYER_CORE_FILES} ${CLIPSHOW_HOST_MACHINE_FILES})
  if(CLIPSHOW_PLAYER_IMAGE AND CLIPSHOW_VOICE_DRIVER)
    clipshow_add_fuzz_target(player_fuzz ${CLIPSHOW_FUZZ_DIR}/player_fuzz.cpp
      ${CLIPSHOW_PLAYER_CORE_FILES} ${CLIPSHOW_HOST_MACHINE_FILES})
    target_compile_definitions(player_fuzz PRIVATE CLIPSHOW_PLAYER_IMAGE="${CLIPSHOW_PLAYER_IMAGE}"
      CLIPSHOW_VOICE_DRIVER="${CLIPSHOW_VOICE_DRIVER}")
  endif()
endfunction()
