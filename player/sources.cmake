# The player core's sources, one list for both machines: the host build (player/) and
# the 16-bit DOS build (platform/dos/build16) include this file.
set(CLIPSHOW_PLAYER_CORE_FILES
  animation.cpp fine_clock.cpp fli.cpp interpreter.cpp palette_fades.cpp player_state.cpp
  read_block.cpp retrace.cpp sound.cpp start_up.cpp)
list(TRANSFORM CLIPSHOW_PLAYER_CORE_FILES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
