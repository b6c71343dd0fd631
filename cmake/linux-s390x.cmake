# A 64-bit IBM Z Linux program, run here under qemu: the one big-endian build, which
# tests that every form that reads or writes several bytes at once is right in either
# byte order. No package is made of it.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(linux_triplet s390x-linux-gnu)
set(linux_qemu s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
