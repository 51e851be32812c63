# The built-in library: the number table, the dispatch and one file per family. An object
# library, so that the dispatch's self-installation is always linked into the interpreter.
file(GLOB norv_interp_builtin_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/builtins/*.cpp)
# The database built-ins share the compiled binding's session; the PDF built-ins write through
# the PDF layer (pdf/) over libharu.
file(GLOB norv_interp_pdf_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/pdf/*.cpp)
add_library(norv_interp_builtins OBJECT ${norv_interp_builtin_sources} ${norv_interp_pdf_sources}
  ${PROJECT_SOURCE_DIR}/libraries/db/db_session.cpp)
target_include_directories(norv_interp_builtins PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/builtins
  ${PROJECT_SOURCE_DIR}/core PRIVATE ${PROJECT_SOURCE_DIR}/libraries/db ${CMAKE_CURRENT_SOURCE_DIR}/pdf)
target_link_libraries(norv_interp_builtins PUBLIC norv_interp_machine norv_core ${CMAKE_DL_LIBS})
# The database client and libharu are not linked: loaded_libraries.cpp opens them at a program's
# first database or PDF call, by the file name of the library found here.
find_library(NORV_HPDF_LIBRARY hpdf REQUIRED)
find_library(NORV_MARIADB_LIBRARY mariadb HINTS ${MARIADB_LIBRARY_DIRS} REQUIRED)
foreach(lib MARIADB HPDF)
  get_filename_component(file ${NORV_${lib}_LIBRARY} REALPATH)
  get_filename_component(file ${file} NAME)
  target_compile_definitions(norv_interp_builtins PRIVATE NORV_${lib}_LIBRARY_FILE="${file}")
endforeach()
target_include_directories(norv_interp_builtins PRIVATE ${MARIADB_INCLUDE_DIRS})
# The embedded-interpreter built-ins run the front end.
target_link_libraries(norv_interp_builtins PUBLIC norv_interp_front)
if(TARGET norv_interpreter)
  target_link_libraries(norv_interpreter PRIVATE norv_interp_builtins)
endif()
