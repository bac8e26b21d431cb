# Run by ctest: cmake -DMODE=installed|shared|subproject -D... -P PackageTest.cmake
#   installed   the fresh build installed into WORK_DIR/prefix; the installed tree checked;
#               the example, the consumer programs and a pkg-config one-file build made
#               against that prefix alone and run
#   shared      the source tree built with shared libraries and installed; the example and
#               the consumer programs built against it and run
#   subproject  the source tree built with add_subdirectory: only the label's targets, and
#               none of the packages the tests and tools need looked for
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

# Runs a command; a failure stops the test with its output.
function(run what)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT;TIMEOUT" "COMMAND")
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 1200)
  endif()
  message(STATUS "${what}")
  execute_process(COMMAND ${arg_COMMAND} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
    TIMEOUT ${arg_TIMEOUT})
  if(NOT rc EQUAL 0)
    string(JOIN " " line ${arg_COMMAND})
    fail("${what} failed (${rc}):\n  ${line}\n${out}\n${err}")
  endif()
  if(arg_OUTPUT)
    set(${arg_OUTPUT} "${out}" PARENT_SCOPE)
  endif()
endfunction()

# The same compiler, flags and generator as the build under test.
set(toolchain -G ${GENERATOR} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
  -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_C_COMPILER=${CC} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
  "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_C_FLAGS=${C_FLAGS}"
  "-DCMAKE_EXE_LINKER_FLAGS=${EXE_LINKER_FLAGS}" "-DCMAKE_SHARED_LINKER_FLAGS=${SHARED_LINKER_FLAGS}"
  "-DCMAKE_MODULE_LINKER_FLAGS=${MODULE_LINKER_FLAGS}"
  # Nothing but the prefix given: no package registry.
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
if(LAUNCHER)
  list(APPEND toolchain -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER} -DCMAKE_C_COMPILER_LAUNCHER=${LAUNCHER})
endif()

# Configures and builds a project against the prefix; the package must come from there.
function(build_against_prefix name source)
  set(dir ${WORK_DIR}/${name})
  run("Configuring ${name} against ${prefix}" COMMAND ${CMAKE_COMMAND} -S ${source} -B ${dir} ${toolchain}
    -DCMAKE_PREFIX_PATH=${prefix} ${ARGN})
  file(STRINGS ${dir}/CMakeCache.txt found REGEX "^Tessarel_DIR:")
  if(NOT found STREQUAL "Tessarel_DIR:PATH=${prefix}/${LIBDIR}/cmake/Tessarel")
    fail("${name} found the package elsewhere: ${found}")
  endif()
  run("Building ${name}" COMMAND ${CMAKE_COMMAND} --build ${dir})
endfunction()

# Runs a program that saves a picture of its window and lists its labels, then checks them
# (NO_CHECK: another test does).
function(check_window what picture)
  cmake_parse_arguments(PARSE_ARGV 2 arg "NO_CHECK" "" "COMMAND;CHECK_OPTIONS")
  run("${what}" COMMAND ${arg_COMMAND} OUTPUT labels TIMEOUT 120)
  get_filename_component(base ${picture} NAME_WE)
  file(WRITE ${WORK_DIR}/${base}.txt "${labels}")
  if(arg_NO_CHECK)
    return()
  endif()
  message(STATUS "Checking the labels of ${what}")
  execute_process(COMMAND ${CHECK} ${arg_CHECK_OPTIONS} ${picture} ${WORK_DIR}/${base}.txt
    RESULT_VARIABLE rc OUTPUT_VARIABLE report ERROR_VARIABLE err TIMEOUT 120)
  message(STATUS "${report}")
  # 77: the check cannot mean anything yet, and says why.
  if(NOT rc EQUAL 0 AND NOT rc EQUAL 77)
    fail("The labels of ${what} failed the check (${rc}):\n${report}\n${err}")
  endif()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/InstalledTreeChecks.cmake)

# The installed renderer runs where it was installed, and draws.
function(run_installed_render)
  if(NOT EXISTS ${prefix}/bin/tessarel-render)
    fail("bin/tessarel-render is not installed")
  endif()
  run("The installed tessarel-render" COMMAND ${prefix}/bin/tessarel-render -o ${WORK_DIR}/render.png
    "E=mc<sup>2</sup>" TIMEOUT 120)
  if(NOT EXISTS ${WORK_DIR}/render.png)
    fail("The installed tessarel-render wrote no picture")
  endif()
endfunction()

# The programs of a user: the example, the consumer with global names of its own, the
# Designer form through QUiLoader (with the installed plugin) and through uic, and what
# Designer does with the plugin. The installed mode leaves the example's picture to the
# test package.example_layout.
function(build_and_run_users)
  set(no_check "")
  if(MODE STREQUAL "installed")
    set(no_check NO_CHECK)
  endif()
  build_against_prefix(example ${SOURCE_DIR}/examples/formula-window)
  check_window("The example" ${WORK_DIR}/example.png ${no_check}
    COMMAND ${WORK_DIR}/example/formula-window --grab ${WORK_DIR}/example.png
)
  # The table of formulas, once the package installs the Qt door's headers; its rows are
  # checked for ink by the widget tests, on the same source built in the tree.
  if(EXISTS ${prefix}/include/tessarel/FormulaDelegate.h)
    build_against_prefix(formula-table ${SOURCE_DIR}/examples/formula-table)
    run("The formula-table example" COMMAND ${WORK_DIR}/formula-table/formula-table
      --grab ${WORK_DIR}/formula-table.png TIMEOUT 120)
  endif()
  build_against_prefix(consumer ${TESTS_DIR}/consumer)
  run("A program with global names of its own" COMMAND ${WORK_DIR}/consumer/global_names TIMEOUT 120)
  if(EXISTS ${prefix}/${PLUGIN_DIR})
    get_filename_component(plugins ${prefix}/${PLUGIN_DIR} DIRECTORY)
    set(ENV{QT_PLUGIN_PATH} ${plugins})
    # The form's labels are yellow (the TColor $00FFFF).
    # Shared, the plugin and the program load one library: the form's labels are the
    # program's own class (static, the plugin keeps a copy of its own; docs/embedding.md).
    set(same_library "")
    if(MODE STREQUAL "shared")
      set(same_library --same-library)
    endif()
    check_window("A form read by QUiLoader with the Designer plugin" ${WORK_DIR}/uiloader.png
      COMMAND ${WORK_DIR}/consumer/ui_loader ${TESTS_DIR}/consumer/formula.ui ${WORK_DIR}/uiloader.png
        ${same_library}
      CHECK_OPTIONS --background ffff00)
    # Either package: a QUiLoader that makes the labels itself gives the program's own.
    check_window("A form read by a QUiLoader making its own labels" ${WORK_DIR}/uiloader-own.png
      COMMAND ${WORK_DIR}/consumer/ui_loader ${TESTS_DIR}/consumer/formula.ui ${WORK_DIR}/uiloader-own.png
        --own-factory
      CHECK_OPTIONS --background ffff00)
    unset(ENV{QT_PLUGIN_PATH})
    file(GLOB plugin ${prefix}/${PLUGIN_DIR}/*tessarel*)
    check_window("The Designer plugin as Designer uses it" ${WORK_DIR}/designer.png
      COMMAND ${WORK_DIR}/consumer/designer_plugin ${plugin} ${WORK_DIR}/designer.png
      CHECK_OPTIONS --background ffff00,!ffff00)
  endif()
  check_window("A form compiled by uic" ${WORK_DIR}/uic.png
    COMMAND ${WORK_DIR}/consumer/uic_form ${WORK_DIR}/uic.png
    CHECK_OPTIONS --background ffff00)
  run("A C++17 program with Qt's keywords off, FormulaLabel in a layout and connected by name"
    COMMAND ${WORK_DIR}/consumer/qt_door ${WORK_DIR}/qt_door.png TIMEOUT 120)
  run("A program without widgets drawing a Formula (Tessarel::Formula)"
    COMMAND ${WORK_DIR}/consumer/formula_only TIMEOUT 120)
endfunction()

# tessarel.pc gives include folders, definitions and libraries, nothing that would override
# a user's own flags (-std, -fPIC, ...); a static package also gives TESSAREL_STATIC.
function(check_pc_file)
  file(STRINGS ${prefix}/${LIBDIR}/pkgconfig/tessarel.pc lines REGEX "^(Cflags|Libs):")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[A-Za-z]+:[ \t]*" "" flags "${line}")
    separate_arguments(flags UNIX_COMMAND "${flags}")
    foreach(flag IN LISTS flags)
      if(NOT flag MATCHES "^-[IDLl]")
        fail("tessarel.pc gives ${flag} (${line})")
      endif()
    endforeach()
  endforeach()
  file(STRINGS ${prefix}/${LIBDIR}/pkgconfig/tessarel.pc cflags REGEX "^Cflags:")
  foreach(lib IN ITEMS widgets formula component)
    file(STRINGS ${prefix}/${LIBDIR}/pkgconfig/tessarel.pc libs REGEX "^Libs:.* -ltessarel_${lib}( |$)")
    if(NOT libs)
      fail("tessarel.pc does not link tessarel_${lib}")
    endif()
  endforeach()
  set(static FALSE)
  if(EXISTS ${prefix}/${LIBDIR}/libtessarel_formula.a)
    set(static TRUE)
  endif()
  if(static AND NOT cflags MATCHES "-DTESSAREL_STATIC")
    fail("The static package's tessarel.pc does not define TESSAREL_STATIC: ${cflags}")
  elseif(NOT static AND cflags MATCHES "TESSAREL_STATIC")
    fail("The shared package's tessarel.pc defines TESSAREL_STATIC: ${cflags}")
  endif()
endfunction()

if(MODE STREQUAL "installed")
  run("Installing ${BUILD_DIR} into ${prefix}" COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
  string(REPLACE "," ";" EXPECTED "${EXPECTED}")
  foreach(file IN ITEMS ${LIBDIR}/cmake/Tessarel/TessarelConfig.cmake
      ${LIBDIR}/cmake/Tessarel/TessarelConfigVersion.cmake ${LIBDIR}/pkgconfig/tessarel.pc ${EXPECTED})
    if(NOT EXISTS ${prefix}/${file})
      fail("${file} is not installed")
    endif()
  endforeach()
  check_headers()
  check_symbols()
  # (Built unless the build under test turned it off; then the list above did not ask for it.)
  if(EXISTS ${prefix}/bin/tessarel-render)
    run_installed_render()
  endif()
  build_and_run_users()

  # A one-file build with what pkg-config says, then a run: still running after a few
  # seconds in its event loop, not failed at start.
  set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
  run("pkg-config" COMMAND ${PKG_CONFIG} --cflags --libs tessarel OUTPUT flags)
  message(STATUS "pkg-config --cflags --libs tessarel: ${flags}")
  separate_arguments(flags UNIX_COMMAND "${flags}")
  separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS} ${EXE_LINKER_FLAGS}")
  check_pc_file()
  # As C++17 with Qt's keywords off: nothing in what pkg-config says may ask for more.
  run("A one-file build with pkg-config" COMMAND ${CXX} ${cxx_flags} -std=c++17 -DQT_NO_KEYWORDS
    ${TESTS_DIR}/smallest.cpp ${flags} -o ${WORK_DIR}/smallest)
  message(STATUS "Running the smallest program")
  execute_process(COMMAND ${WORK_DIR}/smallest RESULT_VARIABLE rc ERROR_VARIABLE err TIMEOUT 4)
  if(NOT rc MATCHES "timeout")
    fail("The smallest program ended (${rc}) instead of showing its window:\n${err}")
  endif()
  if(err MATCHES "parent window|error")
    fail("The smallest program reported:\n${err}")
  endif()
elseif(MODE STREQUAL "shared")
  set(build ${WORK_DIR}/build)
  run("Configuring the source tree with shared libraries" COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build}
    ${toolchain} -DBUILD_SHARED_LIBS=ON -DTESSAREL_BUILD_TESTS=OFF -DTESSAREL_BUILD_TESTAPP=OFF
    -DTESSAREL_BUILD_RENDER=ON)
  run("Building it" COMMAND ${CMAKE_COMMAND} --build ${build})
  run("Installing it into ${prefix}" COMMAND ${CMAKE_COMMAND} --install ${build} --prefix ${prefix})
  file(STRINGS ${SOURCE_DIR}/CMakeLists.txt project REGEX "^project\\(Tessarel VERSION")
  string(REGEX MATCH "([0-9]+)\\.([0-9]+)\\.([0-9]+)" version "${project}")
  set(soversion ${CMAKE_MATCH_1}.${CMAKE_MATCH_2})
  foreach(lib widgets formula component controls qt graphics rtl)
    set(file ${prefix}/${LIBDIR}/libtessarel_${lib}.so)
    foreach(name ${file} ${file}.${soversion} ${file}.${version})
      if(NOT EXISTS ${name})
        fail("${name} is not installed")
      endif()
    endforeach()
    run("SONAME of ${file}" COMMAND ${OBJDUMP} -p ${file}.${version} OUTPUT headers)
    if(NOT headers MATCHES "SONAME +libtessarel_${lib}\\.so\\.${soversion}\n")
      fail("libtessarel_${lib}.so.${version} has not the SONAME libtessarel_${lib}.so.${soversion}")
    endif()
  endforeach()
  check_symbols()
  check_exports()
  check_pc_file()
  run_installed_render()
  build_and_run_users()
elseif(MODE STREQUAL "subproject")
  set(build ${WORK_DIR}/build)
  # Would any of these be looked for, the configuration fails.
  run("Configuring a project with the source tree as its subproject" COMMAND ${CMAKE_COMMAND}
    -S ${TESTS_DIR}/subproject -B ${build} ${toolchain} -DTESSAREL_SOURCE_DIR=${SOURCE_DIR}
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
    -DCMAKE_DISABLE_FIND_PACKAGE_Qt6Test=ON
    -DCMAKE_DISABLE_FIND_PACKAGE_Qt6Svg=ON -DCMAKE_DISABLE_FIND_PACKAGE_Qt6UiPlugin=ON)
  run("The targets" COMMAND ${CMAKE_COMMAND} --build ${build} --target help OUTPUT targets)
  foreach(target unit_tests gui_tests render_tests Test_Tessarel tessarel-render tessarel_designer tessarel_forms
      tessarel_bench package_check)
    if(targets MATCHES "(^|[\n ])${target}[:\n ]")
      fail("The subproject build has the target ${target}")
    endif()
  endforeach()
  if(NOT targets MATCHES "tessarel_component")
    fail("The subproject build has no tessarel_component:\n${targets}")
  endif()
  run("Building it" COMMAND ${CMAKE_COMMAND} --build ${build})
  run("A program of the project" COMMAND ${build}/global_names TIMEOUT 120)
  run("Installing it" COMMAND ${CMAKE_COMMAND} --install ${build} --prefix ${prefix})
  if(EXISTS ${prefix})
    file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
    if(installed)
      fail("A subproject installs the label unless asked (TESSAREL_INSTALL): ${installed}")
    endif()
  endif()
else()
  fail("unknown MODE ${MODE}")
endif()
