# Cross build for aarch64 (64-bit ARM), run under qemu-aarch64; see cross.cmake.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(MORVELT_CROSS_TRIPLE aarch64-linux-gnu)
set(MORVELT_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
