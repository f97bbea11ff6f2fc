# Shared by the toolchain files beside it: a cross build with one of Debian's cross
# compilers (g++-TRIPLET), whose C library and kernel headers live in /usr/TRIPLET.
# The including file sets:
#   blink_target_triplet   the GNU triplet, also Debian's multiarch name;
#   blink_target_processor CMAKE_SYSTEM_PROCESSOR of the target;
#   blink_target_emulator  qemu's user-mode emulator for it (empty when the host runs
#                          the target's programs itself).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${blink_target_processor})
set(CMAKE_LIBRARY_ARCHITECTURE ${blink_target_triplet})

set(CMAKE_C_COMPILER ${blink_target_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${blink_target_triplet}-g++)

# Libraries, headers and packages only from the target's tree, never the host's;
# programs (the emulator, tools run at build time) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${blink_target_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests, and the test discovery that runs the test programs at build time, go
# through the emulator; a binfmt_misc registration lets the programs that the
# tests start run under it too.
if(blink_target_emulator)
  find_program(blink_emulator_path ${blink_target_emulator})
  if(blink_emulator_path)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${blink_emulator_path})
  endif()
endif()
