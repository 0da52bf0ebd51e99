# Linux on aarch64 with clang, a stand-in for Apple's clang on arm64 (which
# contracts multiply-adds by default, as GCC does on aarch64); it uses the
# target's libraries from Debian's cross toolchain, and programs run under
# qemu-user.
include(${CMAKE_CURRENT_LIST_DIR}/aarch64-linux-gnu.cmake)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-gnu)
