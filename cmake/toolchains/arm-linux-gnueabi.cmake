# 32-bit Arm with software floating point, Debian's armel (ARMv5TE and later): the
# build for the Pi 1 and Zero, whose ARM1176 is ARMv6 and runs no ARMv7 armhf code.
#   cmake -S . -B build-armel --toolchain cmake/toolchains/arm-linux-gnueabi.cmake
# Needs g++-arm-linux-gnueabi; the tests run under qemu-arm-static.
set(blink_target_triplet arm-linux-gnueabi)
set(blink_target_processor armv5tel)
set(blink_target_emulator qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
