# The library compiles with SSE arithmetic and refuses x87 arithmetic with its message:
# cmake -DCOMPILER=... -DSOURCE_DIR=... -P float_model_check.cmake
set(probe ${CMAKE_CURRENT_LIST_DIR}/float_model_probe.cpp)
set(message "must be compiled with SSE arithmetic")

function(compile result_var output_var)
  execute_process(COMMAND ${COMPILER} ${ARGN} -fsyntax-only -I${SOURCE_DIR}/src ${probe}
                  RESULT_VARIABLE result ERROR_VARIABLE output OUTPUT_QUIET)
  set(${result_var} ${result} PARENT_SCOPE)
  set(${output_var} "${output}" PARENT_SCOPE)
endfunction()

compile(result output -m32 -mssse3 -mfpmath=sse)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the product's flags are refused:\n${output}")
endif()
foreach(flags IN ITEMS "-m32" "-m32;-mssse3;-mfpmath=387" "-m32;-mfpmath=sse,387")
  # A compiler that refuses the flags themselves cannot make such a build.
  compile(result output ${flags} -DPORTRIX_PROBE_FLAGS_ONLY)
  if(NOT result EQUAL 0)
    continue()
  endif()
  compile(result output ${flags})
  if(result EQUAL 0)
    message(FATAL_ERROR "x87 arithmetic (${flags}) compiles")
  endif()
  string(FIND "${output}" "${message}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "x87 arithmetic (${flags}) fails without the message:\n${output}")
  endif()
endforeach()
