# The built-in library: the number table, the dispatch and one file per family. An object
# library, so that the dispatch's self-installation is always linked into the interpreter.
file(GLOB norv_interp_builtin_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/builtins/*.cpp)
add_library(norv_interp_builtins OBJECT ${norv_interp_builtin_sources})
target_include_directories(norv_interp_builtins PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/builtins
  ${PROJECT_SOURCE_DIR}/core)
target_link_libraries(norv_interp_builtins PUBLIC norv_interp_machine norv_core)
# The embedded-interpreter built-ins run the front end.
target_link_libraries(norv_interp_builtins PUBLIC norv_interp_front)
if(TARGET norv_interpreter)
  target_link_libraries(norv_interpreter PRIVATE norv_interp_builtins)
endif()
