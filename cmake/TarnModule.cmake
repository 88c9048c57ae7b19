# tarn_module(NAME SOURCES... [FLAGS FLAG...] [MODFLAGS OPTION...]): compiles C
# sources the way the tests' programs are meant to be built (gcc -m32 -c
# against the generated header; FLAGS replace the default -O1) and turns the
# objects into the module image ${TARN_MODULE_DIR}/NAME.tmod with tarn-mod
# (given MODFLAGS too).
set(TARN_MODULE_DIR ${CMAKE_BINARY_DIR}/modules)

# The flags gcc runs with by default, or by the packaging rules, on the
# distributions people build with, for -m32 programs (tests/CMakeLists.txt
# builds every test program under each):
# - debian: Debian's gcc makes position-independent code by default, and
#   dpkg-buildflags adds the stack protector and fortified copies;
# - ubuntu: Ubuntu 24.04's gcc turns on by itself the stack protector, stack
#   clash protection, control-flow protection (endbr32), fortification level
#   3 and position-independent code, and its packaging keeps frame pointers;
# - arch: Arch's makepkg.conf, which also calls through the GOT (-fno-plt)
#   and keeps unwind tables (-fexceptions).
set(TARN_DISTRO_FLAVOURS debian ubuntu arch)
set(TARN_FLAGS_debian -O2 -fPIE -fstack-protector-strong -Wformat -Werror=format-security -D_FORTIFY_SOURCE=2)
set(TARN_FLAGS_ubuntu -O2 -fPIE -fstack-protector-strong -fstack-clash-protection -fcf-protection
    -D_FORTIFY_SOURCE=3 -Wformat -Wformat-security -fno-omit-frame-pointer -mno-omit-leaf-frame-pointer)
set(TARN_FLAGS_arch -O2 -pipe -fPIE -fno-plt -fexceptions -D_FORTIFY_SOURCE=3 -Wformat -Werror=format-security
    -fstack-protector-strong -fstack-clash-protection -fcf-protection -fno-omit-frame-pointer
    -mno-omit-leaf-frame-pointer)

function(tarn_module name)
  cmake_parse_arguments(PARSE_ARGV 1 MOD "" "" "FLAGS;MODFLAGS")
  if(NOT MOD_FLAGS)
    set(MOD_FLAGS -O1)
  endif()
  set(objects)
  foreach(source ${MOD_UNPARSED_ARGUMENTS})
    get_filename_component(base ${source} NAME_WE)
    get_filename_component(abs ${source} ABSOLUTE)
    set(object ${CMAKE_CURRENT_BINARY_DIR}/${name}.dir/${base}.o)
    add_custom_command(OUTPUT ${object}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/${name}.dir
                       COMMAND ${CMAKE_C_COMPILER} -m32 ${MOD_FLAGS} -Wall -c -I${TARN_HEADER_DIR} ${abs} -o ${object}
                       DEPENDS ${abs} ${TARN_HEADER_DIR}/tarn.h
                       COMMENT "Compiling program ${name}: ${base}.c")
    list(APPEND objects ${object})
  endforeach()
  set(module ${TARN_MODULE_DIR}/${name}.tmod)
  add_custom_command(OUTPUT ${module}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${TARN_MODULE_DIR}
                     COMMAND tarn-mod ${MOD_MODFLAGS} ${objects} -o ${module}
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
