# Install step: records the application class-data archive drev.jsa beside
# the installed drev.jar, from one run of com.kavro.drev.Warmup. The archive
# names the jar's path, so it is made where the jar will be used: under a
# DESTDIR staging tree it is not made, and the packager runs the same command
# on the target after installing. KV_JAVA and KV_SHARE_REL come from
# java/CMakeLists.txt.
set(share "${CMAKE_INSTALL_PREFIX}/${KV_SHARE_REL}")
set(archive "${share}/bin/drev.jsa")
if(DEFINED ENV{DESTDIR} AND NOT "$ENV{DESTDIR}" STREQUAL "")
  message(STATUS "Not recording ${archive} under DESTDIR")
  return()
endif()
file(REMOVE "${archive}")
execute_process(
  COMMAND "${KV_JAVA}" "-XX:ArchiveClassesAtExit=${archive}" "-Dkvisp.home=${share}"
    -cp "${share}/bin/drev.jar" com.kavro.drev.Warmup
  RESULT_VARIABLE warmup OUTPUT_QUIET ERROR_QUIET)
if(warmup EQUAL 0 AND EXISTS "${archive}")
  message(STATUS "Recorded: ${archive}")
else()
  file(REMOVE "${archive}")
  message(STATUS "No class-data archive: this Java runtime could not record one")
endif()
