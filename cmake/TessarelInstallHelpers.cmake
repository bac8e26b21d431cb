# Installing a program or plugin of the project: with shared libraries its run path
# points from where it lands to the installed libraries.
function(tessarel_install_binary target destination)
  if(NOT TESSAREL_INSTALL)
    return()
  endif()
  if(BUILD_SHARED_LIBS)
    file(RELATIVE_PATH rel ${CMAKE_INSTALL_PREFIX}/${destination} ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${rel}")
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${destination} LIBRARY DESTINATION ${destination}
    COMPONENT Runtime)
endfunction()

# A symbolic link bin/<name> to a program installed elsewhere under the prefix.
function(tessarel_install_bin_link name target_path)
  if(NOT TESSAREL_INSTALL)
    return()
  endif()
  file(RELATIVE_PATH rel ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${target_path})
  install(CODE "
    set(bindir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${bindir}\")
    message(STATUS \"Installing: \${bindir}/${name} -> ${rel}\")
    file(CREATE_LINK \"${rel}\" \"\${bindir}/${name}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${bindir}/${name}\")"
    COMPONENT Runtime)
endfunction()
