# The Windows build: KvJniIsp.dll, the serial driver modules, the Java host
# layer with its launcher, and the tests that run under Wine. Included by the
# top-level CMakeLists.txt when cross-building with cmake/mingw-w64-i686.cmake.
#
# The install tree is the host application's directory, the "Path" of its
# App Paths key:
#   bin/KvJniIsp.dll, bin/KvRs232.dll, bin/KvCanRs232.dll   the engine and its modules
#   bin/drev.exe                                          the Java host layer (class path)
#   parts/, protocols/                                    the host's XML files
#   include/kvjniisp.h, lib/libKvJniIsp.dll.a, lib/KvJniIsp.def   for C hosts

# Every DLL in bin/, beside each other: the engine finds its modules there.
set(KV_DRIVER_DIR ${KV_BIN_DIR})
set(KV_SHARE_DIR ${CMAKE_BINARY_DIR})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${KV_BIN_DIR})
set(KV_INSTALL_DRIVER_DIR bin)
set(KV_INSTALL_SHARE_DIR .)
file(MAKE_DIRECTORY ${KV_SHARE_DIR}/parts ${KV_SHARE_DIR}/protocols)

# The Java host layer is built by the build machine's JDK, whose jni.h the
# engine uses with this platform's jni_md.h.
find_package(Java 11 REQUIRED COMPONENTS Development)
get_filename_component(KV_HOST_JAVAC "${Java_JAVAC_EXECUTABLE}" REALPATH)
get_filename_component(KV_HOST_JDK "${KV_HOST_JAVAC}/../.." ABSOLUTE)
if(NOT EXISTS "${KV_HOST_JDK}/include/jni.h")
  message(FATAL_ERROR "no jni.h in ${KV_HOST_JDK}/include")
endif()
set(JNI_INCLUDE_DIRS ${KV_HOST_JDK}/include ${PROJECT_SOURCE_DIR}/src/platform/win32/jni)

find_package(Threads REQUIRED)

add_subdirectory(src)
add_subdirectory(drivers)
add_subdirectory(java)

if(KV_BUILD_TESTS)
  enable_testing()
  add_subdirectory(tests/win32)
endif()

install(FILES include/kvjniisp.h DESTINATION include)
