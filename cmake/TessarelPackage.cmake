# What the label's users get: the libraries, the public headers, the CMake package and a
# pkg-config file, and the programs.

# The label's libraries, in link order (a user before what it uses).
set(TESSAREL_LIBRARIES tessarel_widgets tessarel_formula tessarel_component tessarel_engine tessarel_controls
  tessarel_qt tessarel_graphics tessarel_rtl)

foreach(lib IN LISTS TESSAREL_LIBRARIES)
  string(REGEX REPLACE "^tessarel_" "" short ${lib})
  string(SUBSTRING ${short} 0 1 first)
  string(SUBSTRING ${short} 1 -1 rest)
  string(TOUPPER ${first} first)
  set(short ${first}${rest})
  set_target_properties(${lib} PROPERTIES
    # Tessarel::Formula, Tessarel::Widgets, Tessarel::Component, ...
    EXPORT_NAME ${short}
    # Static, they also go into the Designer plugin, a shared module.
    POSITION_INDEPENDENT_CODE ON
    VERSION ${PROJECT_VERSION}
    # Until 1.0 a minor release may change the interface.
    SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}
    # Shared, each finds the others beside itself wherever the prefix is.
    INSTALL_RPATH "$ORIGIN")
  # The library is built as C++20; its headers ask C++17 of the programs that include them.
  target_compile_features(${lib} PUBLIC cxx_std_17)
  # TESSAREL_EXPORT (tessarel/Global.h) marks what each library gives its users: shared,
  # only that is exported and everything else stays hidden; static, the mark is empty
  # for the library and its users alike.
  target_compile_definitions(${lib} PRIVATE TESSAREL_BUILDING)
  if(BUILD_SHARED_LIBS)
    set_target_properties(${lib} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  else()
    target_compile_definitions(${lib} PUBLIC TESSAREL_STATIC)
  endif()
endforeach()

# Tessarel::Tessarel gives all: TTessarel, Formula, FormulaLabel and FormulaDelegate.
# Tessarel::Formula alone needs no Qt Widgets.
add_library(tessarel_all INTERFACE)
set_target_properties(tessarel_all PROPERTIES EXPORT_NAME Tessarel)
target_link_libraries(tessarel_all INTERFACE tessarel_widgets tessarel_component)
add_library(Tessarel::Tessarel ALIAS tessarel_all)
add_library(Tessarel::Formula ALIAS tessarel_formula)

# For the programs' --version.
if(TARGET tessarel-render)
  target_compile_definitions(tessarel-render-program PRIVATE TESSAREL_VERSION="${PROJECT_VERSION}")
endif()

# The public headers: the Qt door's (<tessarel/Formula.h>, FormulaLabel.h, FormulaDelegate.h,
# Global.h) and <tessarel/Tessarel.h>, with every header they include, followed through
# every header they reach. Nothing else is installed, so nothing private leaks out.
set(TESSAREL_API_HEADERS tessarel/Formula.h tessarel/FormulaLabel.h tessarel/FormulaDelegate.h
  tessarel/Global.h tessarel/Tessarel.h)
function(tessarel_public_headers out)
  set(todo ${TESSAREL_API_HEADERS})
  set(found)
  while(todo)
    list(POP_FRONT todo header)
    if(header IN_LIST found)
      continue()
    endif()
    list(APPEND found ${header})
    set(file ${TESSAREL_INCLUDE_DIR}/${header})
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    get_filename_component(dir ${header} DIRECTORY)
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
      if(NOT included MATCHES "^tessarel/")
        set(included ${dir}/${included})
      endif()
      list(APPEND todo ${included})
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

if(NOT TESSAREL_INSTALL)
  return()
endif()

include(CMakePackageConfigHelpers)
set(TESSAREL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tessarel)

tessarel_public_headers(TESSAREL_PUBLIC_HEADERS)
foreach(header IN LISTS TESSAREL_PUBLIC_HEADERS)
  set(source ${TESSAREL_INCLUDE_DIR}/${header})
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${source} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${dir} COMPONENT Development)
endforeach()

install(TARGETS tessarel_all ${TESSAREL_LIBRARIES} EXPORT TessarelTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
install(EXPORT TessarelTargets NAMESPACE Tessarel:: DESTINATION ${TESSAREL_CMAKE_DIR} COMPONENT Development)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TessarelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/cmake/TessarelConfig.cmake
  INSTALL_DESTINATION ${TESSAREL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/cmake/TessarelConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/cmake/TessarelConfig.cmake ${PROJECT_BINARY_DIR}/cmake/TessarelConfigVersion.cmake
  DESTINATION ${TESSAREL_CMAKE_DIR} COMPONENT Development)

# tessarel.pc, relative to its own folder so that the prefix given at install time holds.
set(TESSAREL_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH TESSAREL_PC_PREFIX ${CMAKE_INSTALL_PREFIX}/${TESSAREL_PC_DIR} ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" TESSAREL_PC_PREFIX "\${pcfiledir}/${TESSAREL_PC_PREFIX}")
# Static, the users see TESSAREL_STATIC as the CMake package's targets give it.
set(TESSAREL_PC_CFLAGS "")
if(NOT BUILD_SHARED_LIBS)
  set(TESSAREL_PC_CFLAGS " -DTESSAREL_STATIC")
endif()
set(TESSAREL_PC_LIBS "")
foreach(lib IN LISTS TESSAREL_LIBRARIES)
  string(APPEND TESSAREL_PC_LIBS " -l${lib}")
endforeach()
# Where iconv is not part of the C library it is a library of its own.
if(NOT Iconv_IS_BUILT_IN AND Iconv_LIBRARIES)
  foreach(lib IN LISTS Iconv_LIBRARIES)
    string(APPEND TESSAREL_PC_LIBS " ${lib}")
  endforeach()
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/tessarel.pc.in ${PROJECT_BINARY_DIR}/cmake/tessarel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/cmake/tessarel.pc DESTINATION ${TESSAREL_PC_DIR} COMPONENT Development)

if(TARGET tessarel-render)
  tessarel_install_binary(tessarel-render ${CMAKE_INSTALL_BINDIR})
  tessarel_install_binary(tessarel-render-program ${CMAKE_INSTALL_LIBEXECDIR}/tessarel)
  tessarel_install_binary(tessarel-render-fonts ${CMAKE_INSTALL_LIBEXECDIR}/tessarel)
endif()
