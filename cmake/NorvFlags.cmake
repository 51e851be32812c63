# Compiler flags shared by every hand-written target, and the flags for generated C.

# Hand-written C and C++ are warning-free.
set(NORV_WARNINGS -Wall -Wextra -Werror)
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${NORV_WARNINGS}>")

if(NORV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# C written by norv_compile (and C written to the same conventions) builds with these.
set(NORV_GENERATED_C_FLAGS -std=gnu17 -fcommon -fno-strict-aliasing)
