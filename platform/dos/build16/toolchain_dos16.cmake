# Real-mode DOS with g++: 16-bit code (386 instructions with size prefixes), no operating
# system, no standard library, no libgcc.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_CXX_COMPILER "${CLIPSHOW_DOS_CXX}")
set(CMAKE_ASM_COMPILER "${CLIPSHOW_DOS_CXX}")
# The compiler cannot link a program for this target on its own.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(dos16_flags "-m16 -march=i386 -Os -ffreestanding -fno-pic -fno-pie \
-fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector -mno-sse -mno-mmx \
-mpreferred-stack-boundary=2 -ffunction-sections -fdata-sections \
-fno-tree-loop-distribute-patterns -DCLIPSHOW_DOS=1")
set(CMAKE_CXX_FLAGS_INIT "${dos16_flags} -fno-exceptions -fno-rtti -fno-threadsafe-statics \
-fno-use-cxa-atexit")
set(CMAKE_ASM_FLAGS_INIT "-m16 -march=i386")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m16 -nostdlib -nostartfiles -static -no-pie \
-Wl,--gc-sections -Wl,--build-id=none -Wl,--no-warn-rwx-segments")
