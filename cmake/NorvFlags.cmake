# Compiler flags shared by every hand-written target, and the flags for generated C.

# Hand-written C and C++ are warning-free. Warnings are errors in developer and CI builds
# (make check turns the option on); a user's Release build, whose compiler may warn differently,
# only shows them.
if(CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$")
  set(norv_werror_default OFF)
else()
  set(norv_werror_default ON)
endif()
option(NORV_WERROR "Treat compiler warnings in hand-written code as errors" ${norv_werror_default})
set(NORV_WARNINGS -Wall -Wextra)
if(NORV_WERROR)
  list(APPEND NORV_WARNINGS -Werror)
endif()
# GCC 12 at -O3 reports std::string concatenations as overlapping copies (-Wrestrict), a known
# false positive of that version.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND NORV_WARNINGS -Wno-restrict)
endif()
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${NORV_WARNINGS}>")

# clang writes DWARF 5 forms that this system's valgrind cannot read, and the tests run compiled
# programs (linked with our library) under valgrind: keep clang's debug information at version 4.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options(-fdebug-default-version=4)
endif()

if(NORV_SANITIZE)
  # -fsanitize=undefined checks alignment too. The test suites build the C that norv_compile
  # writes for their programs with the same flags (NorvLit.cmake).
  set(NORV_SANITIZE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_compile_options(${NORV_SANITIZE_FLAGS})
  add_link_options(-fsanitize=address,undefined)
endif()

# The fuzz targets (tests/fuzz) need clang: coverage for libFuzzer and AddressSanitizer on all code.
option(NORV_FUZZ "Build the front ends' libFuzzer targets (clang only)" OFF)
if(NORV_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address)
endif()

# C written by norv_compile (and C written to the same conventions) builds with these.
set(NORV_GENERATED_C_FLAGS -std=gnu17 -fcommon -fno-strict-aliasing -fwrapv)
# What current gcc refuses by default, made errors wherever this build and its tests build generated
# C, so that the C norv_compile writes builds with the compilers users have. Test scripts receive
# them as NORV_GENERATED_CFLAGS (NORV_GENERATED_C_CHECKS_TEXT, blank-separated).
set(NORV_GENERATED_C_CHECKS -Werror=incompatible-pointer-types -Werror=int-conversion
    -Werror=implicit-function-declaration -Werror=implicit-int)
list(JOIN NORV_GENERATED_C_CHECKS " " NORV_GENERATED_C_CHECKS_TEXT)
