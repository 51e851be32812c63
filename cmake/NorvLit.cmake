# norv_lit_suite(<test name> <suite folder>): a lit + FileCheck suite as one ctest test. The
# suite's lit.cfg.py is loaded through a generated lit.site.cfg.py that hands it the tools and
# paths of this build (those that exist); each suite reads the ones it uses.
find_program(NORV_LIT lit.py PATHS /usr/lib/llvm-14/build/utils/lit NO_DEFAULT_PATH)

function(norv_lit_suite test_name suite_dir)
  file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${suite_dir})
  set(exec_dir ${CMAKE_CURRENT_BINARY_DIR})
  if(rel)
    set(exec_dir ${exec_dir}/${rel})
  endif()
  set(link_flags "")
  set(generated_cflags "${NORV_GENERATED_C_CHECKS_TEXT}")
  if(NORV_SANITIZE)
    set(link_flags "-fsanitize=address,undefined")
    list(JOIN NORV_SANITIZE_FLAGS " " sanitize_cflags)
    string(APPEND generated_cflags " ${sanitize_cflags}")
  endif()
  set(lines "")
  if(TARGET norv_compile)
    string(APPEND lines "config.norv_compile = '$<TARGET_FILE:norv_compile>'\n")
  endif()
  if(TARGET norv_interpreter)
    string(APPEND lines "config.norv_interpreter = '$<TARGET_FILE:norv_interpreter>'\n")
  endif()
  # libnorv.a (target norv) is defined after the rooms, so its runtime objects stand for it here.
  if(TARGET norv_lib)
    string(APPEND lines "config.norv_library = '$<TARGET_FILE:norv>'\n")
  endif()
  file(GENERATE OUTPUT ${exec_dir}/lit.site.cfg.py CONTENT "
${lines}config.norv_language_file = '${PROJECT_SOURCE_DIR}/languages/english.norvlanguage'
config.norv_stdlib = '${PROJECT_SOURCE_DIR}/libraries/stdlib'
config.norv_stdlib_french = '${NORV_STDLIB_FRENCH_DIR}'
config.norv_french_language_file = '${PROJECT_SOURCE_DIR}/languages/french.norvlanguage'
config.norv_runtime_include = '${PROJECT_SOURCE_DIR}/runtime'
config.norv_db_object = '${NORV_LIB_DIR}/norv_mysql.o'
config.norv_link_flags = '${link_flags}'
config.norv_generated_cflags = '${generated_cflags}'
config.norv_exec_root = '${exec_dir}/Output'
lit_config.load_config(config, '${suite_dir}/lit.cfg.py')
")
  add_test(NAME ${test_name} COMMAND python3 ${NORV_LIT} -sv ${exec_dir})
endfunction()
