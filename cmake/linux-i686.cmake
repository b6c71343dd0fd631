# A 32-bit x86 Linux program. An x86-64 Linux runs it as it is, so to CMake this is no
# cross build: its tests run without an emulator, each on its own, as the native
# build's do; the i386 C library (libc6:i386) and C++ library (libstdc++6:i386) run them.
set(linux_triplet i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
