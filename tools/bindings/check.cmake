# Fails when the committed client module differs from what the generator writes now.
# -DGENERATOR=<brimla-bindings> -DCOMMITTED=<client/bindings.ts> -DOUTPUT=<scratch file>
execute_process(COMMAND "${GENERATOR}" "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the bindings generator failed (${status})")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUTPUT}" "${COMMITTED}" RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "${COMMITTED} is stale: regenerate it with `cmake --build <build dir> --target bindings`")
endif()
