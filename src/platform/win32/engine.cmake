# KvJniIsp.dll: the engine of src/ with the Windows half of platform/, its
# exports named by KvJniIsp.def (undecorated C functions; each JNI method
# under its plain and its stdcall-decorated name), libgcc, libstdc++ and the
# thread library linked in. Included by src/CMakeLists.txt.
#
# The platform half is a library of its own, which the Windows tests of the
# platform also link.
set(KV_PLATFORM_SOURCES ${KV_CORE_SOURCES})
list(FILTER KV_PLATFORM_SOURCES INCLUDE REGEX "/platform/")
list(FILTER KV_CORE_SOURCES EXCLUDE REGEX "/platform/")

add_library(kv_platform STATIC ${KV_PLATFORM_SOURCES})
target_include_directories(kv_platform PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(kv_platform PUBLIC WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
target_link_libraries(kv_platform PUBLIC kv_warnings Threads::Threads user32 advapi32)

add_library(kvcore_obj OBJECT ${KV_CORE_SOURCES})
target_include_directories(kvcore_obj PUBLIC
  ${CMAKE_CURRENT_SOURCE_DIR}
  ${PROJECT_SOURCE_DIR}/include
  ${JNI_INCLUDE_DIRS})
target_compile_definitions(kvcore_obj PRIVATE KV_BUILDING_LIBRARY)
target_link_libraries(kvcore_obj PUBLIC kv_platform)

add_library(kvcore STATIC $<TARGET_OBJECTS:kvcore_obj>)
target_link_libraries(kvcore PUBLIC kvcore_obj)

set(KV_EXPORTS_DEF ${CMAKE_CURRENT_SOURCE_DIR}/platform/win32/KvJniIsp.def)
add_library(KvJniIsp SHARED $<TARGET_OBJECTS:kvcore_obj> ${KV_EXPORTS_DEF})
target_link_libraries(KvJniIsp PRIVATE kvcore_obj)
set_target_properties(KvJniIsp PROPERTIES PREFIX "" LINK_DEPENDS ${KV_EXPORTS_DEF})
install(TARGETS KvJniIsp RUNTIME DESTINATION bin ARCHIVE DESTINATION lib)
install(FILES ${KV_EXPORTS_DEF} DESTINATION lib)
