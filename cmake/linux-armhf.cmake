# A 32-bit ARM Linux program, ARMv7 with hardware floating point (Debian's armhf, and
# the 32-bit Raspberry Pi OS of the Raspberry Pi 2 and later), run here under qemu.
set(CMAKE_SYSTEM_PROCESSOR armv7)
set(linux_triplet arm-linux-gnueabihf)
set(linux_qemu arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
