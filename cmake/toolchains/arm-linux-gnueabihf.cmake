# 32-bit Arm with hardware floating point, Debian's armhf (ARMv7 and later):
# Raspberry Pi OS 32-bit on the Pi 2, 3, 4, 5 and Zero 2. Not for the Pi 1 and Zero,
# which are ARMv6.
#   cmake -S . -B build-armhf --toolchain cmake/toolchains/arm-linux-gnueabihf.cmake
# Needs g++-arm-linux-gnueabihf; the tests run under qemu-arm-static.
set(blink_target_triplet arm-linux-gnueabihf)
set(blink_target_processor armv7l)
set(blink_target_emulator qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
