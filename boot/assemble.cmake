# Assembles one boot-time program into a flat binary, with its symbol map
# beside it (<name>.map), and reports what each of its regions has left.
# Run as: cmake -DNASM=... -DSOURCE=... -DOUTPUT=... -DSIZE=<bytes> [-DDEFINE=NAME]
#         -P assemble.cmake
# The sources announce the free bytes of every region with %warning; any other
# assembler warning fails the build, as do a wrong size and a failed run.
get_filename_component(name ${OUTPUT} NAME)
string(REGEX REPLACE "\\.bin$" ".map" map ${OUTPUT})
get_filename_component(source_dir ${SOURCE} DIRECTORY)
set(defines "")
if(DEFINE)
  set(defines -D${DEFINE})
endif()
execute_process(
  COMMAND ${NASM} -f bin -w+all -I ${source_dir}/ -DMAP=${map} ${defines} -o ${OUTPUT} ${SOURCE}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
string(REPLACE "\n" ";" lines "${out}${err}")
set(problems "")
set(report "")
foreach(line IN LISTS lines)
  if(line MATCHES "warning: (region [^[]*bytes left) \\[-w\\+user\\]")
    string(APPEND report "${name}: ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "\\.\\.\\. from macro `[A-Za-z_]+' defined here")
    # the macros' own locations (region_end, and a macro it is used in),
    # repeated for every region
  elseif(NOT line STREQUAL "")
    string(APPEND problems "${line}\n")
  endif()
endforeach()
if(NOT result EQUAL 0 OR NOT problems STREQUAL "")
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "${name} does not assemble cleanly:\n${problems}")
endif()
file(SIZE ${OUTPUT} size)
if(NOT size EQUAL SIZE)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "${name} is ${size} bytes, must be ${SIZE}")
endif()
string(STRIP "${report}" report)
message("${report}")
