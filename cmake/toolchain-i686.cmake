# Cross build for i686 (32-bit), run under qemu-i386; see cross.cmake.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(MORVELT_CROSS_TRIPLE i686-linux-gnu)
set(MORVELT_CROSS_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
