# 64-bit Arm, Debian's arm64: Raspberry Pi OS 64-bit on the Pi 3, 4, 5 and Zero 2.
#   cmake -S . -B build-arm64 --toolchain cmake/toolchains/aarch64-linux-gnu.cmake
# Needs g++-aarch64-linux-gnu; the tests run under qemu-aarch64-static.
set(blink_target_triplet aarch64-linux-gnu)
set(blink_target_processor aarch64)
set(blink_target_emulator qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
