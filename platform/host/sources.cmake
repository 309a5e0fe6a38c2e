# The player's machine on the host, listed once for its library and for the builds of
# the tests that compile it with other flags.
set(CLIPSHOW_HOST_MACHINE_FILES
  machine_host.cpp machine_recorder.cpp machine_clock.cpp machine_display.cpp
  machine_keyboard.cpp machine_program.cpp machine_voice.cpp)
list(TRANSFORM CLIPSHOW_HOST_MACHINE_FILES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
