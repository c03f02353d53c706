# pkg-config file and CMake package config, so a C host can build against the
# installed library with either.
include(CMakePackageConfigHelpers)

# The way up from <libdir>/pkgconfig to the prefix, however deep the libdir is.
file(RELATIVE_PATH KV_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/kvjniisp.pc.in ${CMAKE_BINARY_DIR}/kvjniisp.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/kvjniisp.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(EXPORT KvJniIspTargets NAMESPACE KvJniIsp::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/KvJniIsp)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/KvJniIspConfig.cmake.in
  ${CMAKE_BINARY_DIR}/KvJniIspConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/KvJniIsp)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/KvJniIspConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/KvJniIspConfig.cmake ${CMAKE_BINARY_DIR}/KvJniIspConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/KvJniIsp)
