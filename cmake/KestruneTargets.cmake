# SPDX-License-Identifier: Apache-2.0
# Compiler settings shared by every target of the project.
add_library(kestrune_options INTERFACE)
target_compile_options(kestrune_options INTERFACE -Wall -Wextra -Wshadow
  $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast>)
# Every text that reaches a QString says which encoding it is in, and back:
# no silent casts between QString, QByteArray and const char *. Signals reach
# slots without narrowing, and string sums build in one allocation.
target_compile_definitions(kestrune_options INTERFACE QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT QT_USE_QSTRINGBUILDER)
# The hardening Debian gives its packages, on every build that is not made
# for a sanitizer: checked string and memory calls, stack protector, a
# read-only relocation table bound at start, position-independent programs.
if(NOT KESTRUNE_SANITIZE AND NOT KESTRUNE_TSAN AND NOT KESTRUNE_FUZZ)
  target_compile_definitions(kestrune_options INTERFACE
    $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  target_compile_options(kestrune_options INTERFACE -fstack-protector-strong)
  target_link_options(kestrune_options INTERFACE "LINKER:-z,relro" "LINKER:-z,now")
endif()
if(KESTRUNE_WERROR)
  target_compile_options(kestrune_options INTERFACE -Werror)
endif()
if(KESTRUNE_SANITIZE)
  target_compile_options(kestrune_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(kestrune_options INTERFACE -fsanitize=address,undefined)
  # The sanitizer runtime guesses the size of a thread-local block that a module
  # loaded at run time gets from malloc: when the block starts 16 bytes into a
  # page it takes the 16 bytes before it for a glibc 2.19 header. Under
  # AddressSanitizer those bytes are the allocator's chunk header, so at exit
  # LeakSanitizer's tracer scans a nonsense range and dies (signal 11), whether
  # that page offset comes up depends on the machine's heap layout. The one such
  # module here is libjpeg, which Qt's JPEG image plugin loads: loaded with the
  # program, its block sits in the static thread-local area, which the runtime
  # skips, and leak checking (thread-local roots included) stays whole.
  target_link_options(kestrune_options INTERFACE
    "LINKER:--push-state,--no-as-needed" "LINKER:-l:libjpeg.so.62" "LINKER:--pop-state")
endif()
# Coverage for libFuzzer in every library; the fuzz programs link the fuzzer.
if(KESTRUNE_FUZZ)
  target_compile_options(kestrune_options INTERFACE -fsanitize=fuzzer-no-link)
endif()
if(KESTRUNE_TSAN)
  target_compile_options(kestrune_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(kestrune_options INTERFACE -fsanitize=thread)
endif()
# GCC 12 inlines std::regex's automaton far enough under the sanitizers to warn
# that a std::function it moves may be uninitialized: the compiler's own known
# false positive inside the standard library, which would fail every sanitizer
# build that uses std::regex under -Werror.
if((KESTRUNE_SANITIZE OR KESTRUNE_TSAN) AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(kestrune_options INTERFACE -Wno-maybe-uninitialized)
endif()

# The library of one source folder: every .cpp and .h directly in it. Usage:
#   kestrune_library(NAME DEPENDS other_lib ...)
function(kestrune_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} PRIVATE kestrune_options)
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
endfunction()

# Lays the data files beside the executable on every build, so edits to data/ show up.
function(kestrune_copy_data from to)
  add_custom_target(kestrune_data ALL
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${from} ${to}
    COMMENT "Laying out the program folder")
endfunction()
