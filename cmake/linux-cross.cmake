# Builds a Linux program with Debian's cross toolchain for the triplet that the
# including toolchain file sets (linux_triplet), one of the g++-TRIPLET packages, which
# all install side by side; g++-multilib conflicts with every one of them. The programs
# of a processor that this machine cannot run (linux_qemu names it for
# qemu-user-static) are cross-compiled, and their tests run under qemu, with the cross
# C library of that triplet as the root of the libraries it loads.
set(CMAKE_C_COMPILER ${linux_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${linux_triplet}-g++)

if(DEFINED linux_qemu)
  set(CMAKE_SYSTEM_NAME Linux)
  set(CMAKE_FIND_ROOT_PATH /usr/${linux_triplet})
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

  # The program alone, as its package builds it, needs no emulator. The libraries come
  # from the cross root alone, the C library the program was linked with: where the
  # machine has that processor's own C library too (libc6:arm64, for the .deb's
  # Depends), the loader's cache names it, and a loader of one build with a C library of
  # another crashed the first thread started.
  find_program(QEMU_PROGRAM qemu-${linux_qemu}-static)
  if(QEMU_PROGRAM)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_PROGRAM} -L /usr/${linux_triplet}
      -E LD_LIBRARY_PATH=/usr/${linux_triplet}/lib)
  endif()
endif()
