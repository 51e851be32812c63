# The front end: scanner, parser, code emitter, resolution and optimiser, and the
# norv_interpreter executable (the built-ins, when present, link into it too).
file(GLOB norv_interp_front_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/front/*.cpp)
list(REMOVE_ITEM norv_interp_front_sources ${CMAKE_CURRENT_SOURCE_DIR}/front/main.cpp)
add_library(norv_interp_front STATIC ${norv_interp_front_sources})
target_include_directories(norv_interp_front PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/front)
target_link_libraries(norv_interp_front PUBLIC norv_interp_machine norv_core)

add_executable(norv_interpreter ${CMAKE_CURRENT_SOURCE_DIR}/front/main.cpp)
target_link_libraries(norv_interpreter PRIVATE norv_interp_front)
# C++ library linked in: the loader then binds only the C libraries' symbols at start-up, which
# is a good part of a short run's time. The sanitizers want the shared one.
if(NOT NORV_SANITIZE)
  target_link_options(norv_interpreter PRIVATE -static-libstdc++ -static-libgcc)
endif()
if(TARGET norv_interp_builtins)
  target_link_libraries(norv_interpreter PRIVATE norv_interp_builtins)
endif()
