# Flags shared by every target of the library. The product is 32-bit x86 with SSSE3;
# SSE arithmetic (not x87) and no contraction keep floating-point results reproducible.
set(PORTRIX_ARCH_FLAGS -m32 -mssse3 -mfpmath=sse -ffp-contract=off)
set(PORTRIX_CXX_FLAGS -fno-exceptions -fno-rtti -fno-threadsafe-statics)
set(PORTRIX_WARNINGS -Wall -Wextra -Wshadow -Wno-unused-parameter)
if(PORTRIX_WERROR)
  list(APPEND PORTRIX_WARNINGS -Werror)
endif()

add_compile_options(${PORTRIX_ARCH_FLAGS} ${PORTRIX_WARNINGS}
                    "$<$<COMPILE_LANGUAGE:CXX>:${PORTRIX_CXX_FLAGS}>")
add_link_options(-m32)

# The sanitized build stops at the first finding; the fuzz build instruments the library
# for libFuzzer and links the fuzzer runtime only into the targets.
set(PORTRIX_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
                            -fno-omit-frame-pointer)
if(PORTRIX_SANITIZE)
  add_compile_options(${PORTRIX_SANITIZER_FLAGS})
  add_link_options(-fsanitize=address,undefined)
endif()
if(PORTRIX_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link ${PORTRIX_SANITIZER_FLAGS})
  add_link_options(-fsanitize=address,undefined)
endif()

# portrix_component(NAME DEPENDS dep...)
# A folder of the library: every .cpp/.c/.S file in the calling folder, compiled into a
# static archive that links only what the folder may use.
function(portrix_component name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c
       ${CMAKE_CURRENT_SOURCE_DIR}/*.S)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/include
                                              ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/include
                                                 ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPENDS})
  endif()
  set_property(GLOBAL APPEND PROPERTY PORTRIX_COMPONENTS ${name})
endfunction()
