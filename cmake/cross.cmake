# Shared part of the cross toolchain files (toolchain-<arch>.cmake): Debian's
# cross compiler for MORVELT_CROSS_TRIPLE, programs linked statically so
# that the user-mode emulator MORVELT_CROSS_QEMU runs them without a target
# sysroot, and that emulator for everything CMake and CTest run of the
# target's (test discovery, the tests themselves).
#
#   cmake -S . -B build-s390x --toolchain cmake/toolchain-s390x.cmake \
#     -DMORVELT_GTEST_SOURCES=/usr/src/googletest
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${MORVELT_CROSS_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${MORVELT_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
find_program(MORVELT_CROSS_EMULATOR ${MORVELT_CROSS_QEMU} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${MORVELT_CROSS_EMULATOR})
