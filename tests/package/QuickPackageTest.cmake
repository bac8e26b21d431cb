# Run by ctest: cmake -D... -P QuickPackageTest.cmake
# The build under test installed into WORK_DIR/prefix; the QML example built against that
# prefix alone and run with QML_IMPORT_PATH at the prefix's QML folder; qmllint on the
# example's QML with the installed module; the example built with the source tree as a
# subproject and run with the module of that build tree.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
set(qml_dir ${prefix}/${QML_DIR})

function(run what)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT;ERROR" "COMMAND")
  message(STATUS "${what}")
  execute_process(COMMAND ${arg_COMMAND} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 600)
  if(NOT rc EQUAL 0)
    string(JOIN " " line ${arg_COMMAND})
    message(FATAL_ERROR "${what} failed (${rc}):\n  ${line}\n${out}\n${err}")
  endif()
  if(arg_OUTPUT)
    set(${arg_OUTPUT} "${out}" PARENT_SCOPE)
  endif()
  if(arg_ERROR)
    set(${arg_ERROR} "${err}" PARENT_SCOPE)
  endif()
endfunction()

run("Installing ${BUILD_DIR} into ${prefix}" COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(file qmldir plugins.qmltypes)
  if(NOT EXISTS ${qml_dir}/Tessarel/${file})
    message(FATAL_ERROR "${QML_DIR}/Tessarel/${file} is not installed")
  endif()
endforeach()
file(GLOB plugin ${qml_dir}/Tessarel/*tessarel_quick*)
if(NOT plugin)
  message(FATAL_ERROR "The QML plugin is not installed in ${QML_DIR}/Tessarel")
endif()

set(example ${WORK_DIR}/example)
run("Configuring the QML example against ${prefix}" COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/formula-quick
  -B ${example} -G ${GENERATOR} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_CXX_COMPILER=${CXX}
  -DCMAKE_BUILD_TYPE=${BUILD_TYPE} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${EXE_LINKER_FLAGS}"
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF
  OUTPUT configured)
if(NOT configured MATCHES "Tessarel's QML module: ${qml_dir}")
  message(FATAL_ERROR "The example did not find the module under ${prefix}:\n${configured}")
endif()
run("Building the QML example" COMMAND ${CMAKE_COMMAND} --build ${example})

# Without the import path the module is not found: it is the prefix that serves it.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=QML_IMPORT_PATH --unset=QML2_IMPORT_PATH
  ${example}/formula-quick --grab ${WORK_DIR}/unfound.png
  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err TIMEOUT 120)
if(rc EQUAL 0)
  message(FATAL_ERROR "The example ran without QML_IMPORT_PATH: is Tessarel installed in Qt's own folder?")
endif()
if(NOT err MATCHES "Tessarel")
  message(FATAL_ERROR "The example failed without QML_IMPORT_PATH, but not for want of the module:\n${err}")
endif()

# Runs the example with the module of import_dir; checks that it warned of nothing and
# that every formula it lists is valid and on its name's base line.
function(run_example what program import_dir picture)
  run("${what}" COMMAND ${CMAKE_COMMAND} -E env QML_IMPORT_PATH=${import_dir} ${program} --grab ${picture}
    OUTPUT rows ERROR warnings)
  if(warnings MATCHES "(qml|QML|Warning|warning|Error|error)")
    message(FATAL_ERROR "The example warned:\n${warnings}")
  endif()
  if(NOT EXISTS ${picture})
    message(FATAL_ERROR "The example saved no picture")
  endif()
  # Each row: the formula's base line, its name's base line, its width, whether it is valid.
  string(REGEX MATCHALL "[^\n]+" rows "${rows}")
  list(LENGTH rows count)
  if(count LESS 3)
    message(FATAL_ERROR "The example listed ${count} formulas:\n${rows}")
  endif()
  foreach(row IN LISTS rows)
    separate_arguments(fields UNIX_COMMAND "${row}")
    list(GET fields 0 formula_base)
    list(GET fields 1 label_base)
    list(GET fields 2 width)
    list(GET fields 3 valid)
    if(NOT formula_base EQUAL label_base OR NOT width GREATER 10 OR NOT valid EQUAL 1)
      message(FATAL_ERROR "A row of the example is not a valid formula on its name's base line: ${row}")
    endif()
  endforeach()
  message(STATUS "${count} formulas on their names' base lines")
endfunction()

run_example("Running the QML example with QML_IMPORT_PATH=${qml_dir}" ${example}/formula-quick ${qml_dir}
  ${WORK_DIR}/formula-quick.png)

if(QMLLINT)
  run("qmllint on the example" COMMAND ${QMLLINT} -I ${qml_dir} ${SOURCE_DIR}/examples/formula-quick/Main.qml
    OUTPUT lint ERROR lint_err)
  if(lint MATCHES "[Ww]arning|[Ee]rror" OR lint_err MATCHES "[Ww]arning|[Ee]rror")
    message(FATAL_ERROR "qmllint:\n${lint}${lint_err}")
  endif()
endif()

set(subproject ${WORK_DIR}/subproject)
run("Configuring the QML example with the source tree as its subproject" COMMAND ${CMAKE_COMMAND}
  -S ${CMAKE_CURRENT_LIST_DIR}/quick-subproject -B ${subproject} -G ${GENERATOR} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
  -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_C_COMPILER=${CC} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
  "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${EXE_LINKER_FLAGS}"
  "-DCMAKE_SHARED_LINKER_FLAGS=${SHARED_LINKER_FLAGS}" "-DCMAKE_MODULE_LINKER_FLAGS=${MODULE_LINKER_FLAGS}"
  -DTESSAREL_SOURCE_DIR=${SOURCE_DIR})
run("Building it" COMMAND ${CMAKE_COMMAND} --build ${subproject} --target formula-quick)
file(READ ${subproject}/qml-import-dir.txt subproject_qml)
run_example("Running it with the build tree's module" ${subproject}/formula-quick ${subproject_qml}
  ${WORK_DIR}/subproject.png)
