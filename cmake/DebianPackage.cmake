# The Debian package: everything the install rules install, under /usr, with
# the Debian places for what has one (the udev rule, the documentation, the
# manual page compressed), built by CPack's DEB generator from this build:
#   cmake --build build --target package     (build/kvisp_<version>_<arch>.deb)
# cmake/DebianStage.cmake arranges the staged tree before it is packed.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kvisp)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "KvJniIsp developers <kvisp@example.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "KvJniIsp developers <kvisp@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "in-system programmer for microcontrollers with a resident boot loader")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "kvisp programs, verifies and reads microcontrollers through their resident
boot loader over a serial line, USB (DFU class) or a CAN bus.
.
The package holds the engine libKvJniIsp with its C interface and Java
native interface, its driver modules, the Java host layer with the part and
protocol files, the kvisp command line with its manual page and shell
completions, simulated targets to try it without hardware, and the udev rule
that lets the user at the seat reach USB boot loaders.")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# Under DESTDIR the install step records no class-data archive (it would name
# the staging tree).
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# dpkg's ldconfig trigger brings the library cache up to date (CPack adds its
# own ldconfig call to the maintainer scripts as well).
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/triggers)
# The Java runtime the engine falls back on without JAVA_HOME is the one it
# was built with: the package that holds it.
set(kv_java_package default-jre-headless)
find_program(KV_DPKG_QUERY dpkg-query)
if(KV_DPKG_QUERY)
  # The directory itself: /usr/lib/jvm/default-java is a link that its
  # package owns, and the files below it are owned under the link's target.
  execute_process(COMMAND ${KV_DPKG_QUERY} -S "${KV_BUILD_JAVA_HOME}"
    OUTPUT_VARIABLE kv_owner ERROR_QUIET RESULT_VARIABLE kv_owner_result OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(kv_owner_result EQUAL 0 AND kv_owner MATCHES "^([^:,]+)")
    set(kv_java_package ${CMAKE_MATCH_1})
  endif()
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS ${kv_java_package})
set(CPACK_KV_DEBIAN_DIR ${PROJECT_SOURCE_DIR}/packaging/debian)
set(CPACK_KV_DEBIAN_MANDIR ${CMAKE_INSTALL_MANDIR})
set(CPACK_KV_DEBIAN_SHAREDIR ${KV_INSTALL_SHARE_DIR})
set(CPACK_KV_DEBIAN_LIBDIR ${CMAKE_INSTALL_LIBDIR})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianStage.cmake)
include(CPack)
