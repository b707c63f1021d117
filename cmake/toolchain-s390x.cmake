# Cross build for s390x (big-endian, 64-bit), run under qemu-s390x; see cross.cmake.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(MORVELT_CROSS_TRIPLE s390x-linux-gnu)
set(MORVELT_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
