# CPack, before it packs the staged tree: the Debian places and forms.
# The variables CPACK_KV_DEBIAN_* come from cmake/DebianPackage.cmake through CPack's
# configuration.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
if(EXISTS "${root}/usr")
  set(usr "${root}/usr")
else()
  set(usr "${root}")
endif()
find_program(GZIP gzip REQUIRED)
# Manual pages and the changelog compressed, without a time stamp.
file(GLOB_RECURSE pages "${usr}/${CPACK_KV_DEBIAN_MANDIR}/*.1")
foreach(page ${pages})
  execute_process(COMMAND ${GZIP} -9n -f "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
set(doc "${usr}/share/doc/kvisp")
file(MAKE_DIRECTORY "${doc}")
file(COPY "${CPACK_KV_DEBIAN_DIR}/copyright" DESTINATION "${doc}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(COPY "${CPACK_KV_DEBIAN_DIR}/changelog" DESTINATION "${doc}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
execute_process(COMMAND ${GZIP} -9n -f "${doc}/changelog" COMMAND_ERROR_IS_FATAL ANY)
# The udev rule where udev reads the packages' rules; the copy in
# share/kvisp/udev stays the one documented for installs by hand.
file(MAKE_DIRECTORY "${usr}/lib/udev/rules.d")
file(COPY "${usr}/${CPACK_KV_DEBIAN_SHAREDIR}/udev/60-kvisp.rules" DESTINATION "${usr}/lib/udev/rules.d")
# Shared objects are not programs.
file(GLOB_RECURSE objects "${usr}/${CPACK_KV_DEBIAN_LIBDIR}/*.so*")
foreach(object ${objects})
  if(NOT IS_SYMLINK "${object}")
    file(CHMOD "${object}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()
