# Building Norv programs and modules: norv_compile writes the C, which is built with the flags of
# generated code and linked with the runtime.
#
#   norv_add_program(<name> SOURCE <file.norv>
#                    [INCLUDE_DIRS <dir>...]   ":I" folders; the source's folder is always searched first
#                    [OPTIONS <word>...]       further compiler options (":is_web_page", ":ep", ...)
#                    [LANGUAGE_FILE <file>]    keyword file; default languages/english.norvlanguage
#                    [COMPILER <target>]       the compiler that writes the C; default norv_compile
#                    [DEPENDS <file>...]       include files whose change must recompile
#                    [MODULES <target>...]     modules (norv_add_module) the program links
#                    [DATABASE mysql|none])    norv_mysql (with -lmariadb) or norv_no_db (default)
#   norv_add_module(<name> SOURCE <file.norv> ...)  the same options; an OBJECT library of one
#                    generated C file, for modules that programs link (`link_module`).
#
# The generated C file is <binary dir>/<name>.c; norv_compile runs in the binary folder, where its
# temporary file is unique to each run, so parallel builds never meet.

# Every file a compiled program links stands in this one folder of the build, for users'
# makefiles and by-hand commands: libnorv.a (the runtime with the standard library),
# norv_mysql.o (the database binding), norv_no_db.o (its empty alternative), forms_library.o and
# norv_stdlib_ep.o (the standard library of profiled programs).
set(NORV_LIB_DIR ${PROJECT_BINARY_DIR}/lib)

# norv_deliver_object(<object library> <name>): the library's objects joined (ld -r) into the one
# relocatable object <NORV_LIB_DIR>/<name>.o, so a user links one file whatever the library is
# made of.
function(norv_deliver_object target name)
  set(object ${NORV_LIB_DIR}/${name}.o)
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${NORV_LIB_DIR}
    COMMAND ${CMAKE_LINKER} -r -o ${object} $<TARGET_OBJECTS:${target}>
    DEPENDS ${target} $<TARGET_OBJECTS:${target}>
    COMMENT "lib/${name}.o"
    COMMAND_EXPAND_LISTS
    VERBATIM)
  add_custom_target(lib_${name} ALL DEPENDS ${object})
endfunction()

set(NORV_DEFAULT_LANGUAGE_FILE ${CMAKE_CURRENT_LIST_DIR}/../languages/english.norvlanguage)
get_filename_component(NORV_DEFAULT_LANGUAGE_FILE ${NORV_DEFAULT_LANGUAGE_FILE} ABSOLUTE)

# Web programs are built as <name>.exe into this folder, the programs folder that web/run.php
# serves by default (its setting NORV_PROGRAMS_DIR).
set(NORV_WEB_PROGRAMS_DIR ${PROJECT_BINARY_DIR}/web_programs)

set(NORV_PROGRAM_ONE_VALUE SOURCE LANGUAGE_FILE DATABASE COMPILER)
set(NORV_PROGRAM_MULTI_VALUE INCLUDE_DIRS OPTIONS DEPENDS MODULES)

# norv_generate_c(<name> <out_var> ...): the rule that writes <name>.c; <out_var> receives its path.
function(norv_generate_c name out_var)
  cmake_parse_arguments(N "" "${NORV_PROGRAM_ONE_VALUE}" "${NORV_PROGRAM_MULTI_VALUE}" ${ARGN})
  if(NOT N_SOURCE)
    message(FATAL_ERROR "norv: ${name} needs SOURCE <file.norv>")
  endif()
  get_filename_component(source ${N_SOURCE} ABSOLUTE)
  get_filename_component(source_dir ${source} DIRECTORY)
  if(NOT N_LANGUAGE_FILE)
    set(N_LANGUAGE_FILE ${NORV_DEFAULT_LANGUAGE_FILE})
  endif()
  get_filename_component(language_file ${N_LANGUAGE_FILE} ABSOLUTE)
  if(NOT N_COMPILER)
    set(N_COMPILER norv_compile)
  endif()
  set(include_words ":I${source_dir}")
  foreach(dir ${N_INCLUDE_DIRS})
    get_filename_component(dir ${dir} ABSOLUTE)
    list(APPEND include_words ":I${dir}")
  endforeach()
  set(c_file ${CMAKE_CURRENT_BINARY_DIR}/${name}.c)
  add_custom_command(
    OUTPUT ${c_file}
    COMMAND ${N_COMPILER} ${source} :o${c_file} ${include_words}
            :source_code_language_file=${language_file} ${N_OPTIONS}
    DEPENDS ${N_COMPILER} ${source} ${language_file} ${N_DEPENDS}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    COMMENT "norv_compile ${N_SOURCE}"
    VERBATIM)
  set_source_files_properties(${c_file} PROPERTIES GENERATED TRUE LANGUAGE C)
  set(${out_var} ${c_file} PARENT_SCOPE)
endfunction()

function(norv_set_generated_c_options target)
  target_compile_options(${target} PRIVATE ${NORV_GENERATED_C_FLAGS} ${NORV_GENERATED_C_CHECKS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/runtime)
endfunction()

function(norv_add_module name)
  norv_generate_c(${name} c_file ${ARGN})
  add_library(${name} OBJECT ${c_file})
  norv_set_generated_c_options(${name})
endfunction()

function(norv_add_program name)
  cmake_parse_arguments(N "" "${NORV_PROGRAM_ONE_VALUE}" "${NORV_PROGRAM_MULTI_VALUE}" ${ARGN})
  norv_generate_c(${name} c_file ${ARGN})
  add_executable(${name} ${c_file})
  norv_set_generated_c_options(${name})
  foreach(module ${N_MODULES})
    target_sources(${name} PRIVATE $<TARGET_OBJECTS:${module}>)
  endforeach()
  # A profiled program links the profiled standard library (see libraries/stdlib).
  if(":ep" IN_LIST N_OPTIONS AND TARGET norv_stdlib_ep)
    target_sources(${name} PRIVATE $<TARGET_OBJECTS:norv_stdlib_ep>)
  endif()
  # The runtime is C++ behind a C interface: link with the C++ driver.
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
  if(N_DATABASE STREQUAL "mysql")
    target_link_libraries(${name} PRIVATE norv_mysql mariadb)
  else()
    target_link_libraries(${name} PRIVATE $<TARGET_NAME_IF_EXISTS:norv_no_db>)
  endif()
  # libnorv.a is defined after the rooms; its name resolves when the build is generated.
  target_link_libraries(${name} PRIVATE norv m stdc++)
endfunction()
