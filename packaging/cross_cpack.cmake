# Read by cpack in a cross build's tree (CPACK_PROJECT_CONFIG_FILE): dpkg-shlibdeps
# takes the architecture whose libraries it resolves from DEB_HOST_ARCH, else from
# the host's compiler.
set(ENV{DEB_HOST_ARCH} "${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}")
