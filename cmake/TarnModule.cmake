# tarn_module(NAME SOURCES...): compiles C sources the way the tests' programs
# are meant to be built (gcc -m32 -c against the generated header) and turns
# the objects into the module image ${TARN_MODULE_DIR}/NAME.tmod with tarn-mod.
set(TARN_MODULE_DIR ${CMAKE_BINARY_DIR}/modules)

function(tarn_module name)
  set(objects)
  foreach(source ${ARGN})
    get_filename_component(base ${source} NAME_WE)
    get_filename_component(abs ${source} ABSOLUTE)
    set(object ${CMAKE_CURRENT_BINARY_DIR}/${name}.dir/${base}.o)
    add_custom_command(OUTPUT ${object}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/${name}.dir
                       COMMAND ${CMAKE_C_COMPILER} -m32 -O1 -Wall -c -I${TARN_HEADER_DIR} ${abs} -o ${object}
                       DEPENDS ${abs} ${TARN_HEADER_DIR}/tarn.h
                       COMMENT "Compiling program ${name}: ${base}.c")
    list(APPEND objects ${object})
  endforeach()
  set(module ${TARN_MODULE_DIR}/${name}.tmod)
  add_custom_command(OUTPUT ${module}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${TARN_MODULE_DIR}
                     COMMAND tarn-mod ${objects} -o ${module}
                     DEPENDS tarn-mod ${objects}
                     COMMENT "Making module image ${name}.tmod")
  add_custom_target(module-${name} ALL DEPENDS ${module})
  add_dependencies(module-${name} tarn-h)
endfunction()

# tarn_game(NAME MODULE): binds a module image into a standalone executable.
function(tarn_game name module)
  set(game ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name})
  add_custom_command(OUTPUT ${game}
                     COMMAND tarn-bind ${TARN_MODULE_DIR}/${module}.tmod -o ${game}
                     DEPENDS tarn-bind tarn module-${module} ${TARN_MODULE_DIR}/${module}.tmod
                     COMMENT "Binding ${name}")
  add_custom_target(game-${name} ALL DEPENDS ${game})
endfunction()

# tarn_basic_module(NAME SOURCE [tarn-basic options...]): compiles a Tarn Basic
# program with the built compiler into ${TARN_MODULE_DIR}/NAME.tmod. Files the
# program includes from its own folder count as its inputs.
function(tarn_basic_module name source)
  get_filename_component(abs ${source} ABSOLUTE)
  get_filename_component(folder ${abs} DIRECTORY)
  file(GLOB_RECURSE includes CONFIGURE_DEPENDS ${folder}/*.tb)
  set(module ${TARN_MODULE_DIR}/${name}.tmod)
  add_custom_command(OUTPUT ${module}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${TARN_MODULE_DIR}
                     COMMAND tarn-basic ${ARGN} ${abs} -o ${module}
                     DEPENDS tarn-basic ${abs} ${includes}
                     COMMENT "Compiling Tarn Basic program ${name}")
  add_custom_target(module-${name} ALL DEPENDS ${module})
endfunction()
