# GoogleTest for a cross build. The host's libgtest-dev holds x86 libraries that the
# target cannot link, but it also ships GoogleTest's sources (/usr/src/googletest):
# they are built here, in the build tree, with the target's own compiler and flags.
# Defines GTest::gtest and GTest::gtest_main and sets GTest_FOUND, as find_package
# does natively.
set(BLINK_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources, built for the target")
if(EXISTS ${BLINK_GTEST_SOURCE_DIR}/CMakeLists.txt)
  # GoogleTest's options then take these values rather than its defaults.
  set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
  set(BUILD_GMOCK OFF)
  set(INSTALL_GTEST OFF)
  # SYSTEM: its headers are not held to our warnings.
  add_subdirectory(${BLINK_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  set(GTest_FOUND TRUE)
else()
  set(GTest_FOUND FALSE)
endif()
