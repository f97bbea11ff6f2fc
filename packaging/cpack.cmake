# The Debian package, from the same install rules: cpack -G DEB in the build tree.
# Built for /usr whatever the build's own prefix; configure with
# -DCMAKE_INSTALL_PREFIX=/usr so that the man pages name the same places.
set(CPACK_PACKAGE_NAME "${BLINK_PACKAGE_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${BLINK_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "network and disk activity lights on a Raspberry Pi GPIO pin")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_PACKAGE_RELEASE "${BLINK_PACKAGE_RELEASE}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BLINK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary in front of this as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "linkblink lights an LED wired to a GPIO pin of a Raspberry Pi while any
network interface other than loopback sends or receives packets; ioblink
lights another while data is read from or written to block storage. Both
poll a kernel statistics file, cost next to no CPU, run on every Raspberry Pi
from the first board to the Pi 5, and start at boot as services that run as
an unprivileged user in the gpio group.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# addgroup, for the gpio group that the services' user joins.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  "${PROJECT_SOURCE_DIR}/packaging/postinst;${PROJECT_SOURCE_DIR}/packaging/prerm;${PROJECT_SOURCE_DIR}/packaging/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# A cross build packages for its target: Architecture is Debian's name for the
# compiler's target triplet, and dpkg-shlibdeps, which cpack runs, resolves the
# programs' libraries against that architecture's packages.
if(CMAKE_CROSSCOMPILING)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
    OUTPUT_VARIABLE blink_target_triplet OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND dpkg-architecture -t ${blink_target_triplet} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/packaging/cross_cpack.cmake")
  else()
    message(STATUS "No Debian architecture for ${blink_target_triplet} (dpkg-dev's dpkg-architecture): "
                   "a package of this build would be labelled with the host's")
  endif()
endif()

include(CPack)
