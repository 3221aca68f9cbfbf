# Runs in CPack after the stripped programs are staged: removes the compilers'
# version notes (.comment, .note), as Debian's own packaging tools do.
find_program(NODEDECK_OBJCOPY objcopy REQUIRED)
file(GLOB staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_NODEDECK_BIN_DIR}/*")
if(NOT staged)
  message(FATAL_ERROR "no programs staged in ${CPACK_NODEDECK_BIN_DIR}")
endif()
foreach(program ${staged})
  if(NOT IS_SYMLINK "${program}")
    execute_process(COMMAND ${NODEDECK_OBJCOPY} --remove-section=.comment --remove-section=.note "${program}"
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "objcopy failed on ${program}")
    endif()
  endif()
endforeach()
