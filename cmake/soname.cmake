# pagelin_soname(OUT LIBRARY): the soname of the shared library file LIBRARY, for one that is opened at
# first use rather than linked (so that its packaged major version is the one asked for).
function(pagelin_soname out library)
  execute_process(COMMAND ${CMAKE_READELF} -d ${library} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT dynamic MATCHES "Library soname: \\[([^]]+)\\]")
    message(FATAL_ERROR "No soname in ${library}")
  endif()
  set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()
