# Run by cpack in the staging tree, before the package is made: strips the
# program of its symbols and of the compiler's .comment and .note sections,
# gzips the manual page, adds the copyright file and the gzipped changelog
# under usr/share/doc/morvelt, and sets every directory to 0755 and every
# file to 0644, the program to 0755.  gzip -9n leaves no name or time in
# the header, so the same sources give the same files.
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${root}/share/doc/${CPACK_PACKAGE_NAME})
set(mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

function(gzip_into from to)
  execute_process(COMMAND gzip -9nc ${from} OUTPUT_FILE ${to}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${from}: ${rc}")
  endif()
endfunction()

set(exe ${root}/bin/Morvelt)
execute_process(COMMAND ${CPACK_MORVELT_STRIP} --remove-section=.comment
                        --remove-section=.note ${exe} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "strip ${exe}: ${rc}")
endif()

set(man ${root}/share/man/man1/Morvelt.1)
if(NOT EXISTS ${man})
  message(FATAL_ERROR "no manual page in the staging tree: ${man}")
endif()
gzip_into(${man} ${man}.gz)
file(REMOVE ${man})

file(MAKE_DIRECTORY ${doc})
# The copyright file: the notice of packaging/copyright, then the licence
# from LICENSE, indented, so that its text is kept in one place.
file(READ ${CPACK_MORVELT_PACKAGING_DIR}/copyright notice)
file(READ ${CPACK_MORVELT_PACKAGING_DIR}/../LICENSE licence)
string(REGEX REPLACE "([^\n]+)" "    \\1" licence "${licence}")
file(WRITE ${doc}/copyright "${notice}\n${licence}")
gzip_into(${CPACK_MORVELT_PACKAGING_DIR}/changelog ${doc}/changelog.gz)

file(GLOB_RECURSE entries LIST_DIRECTORIES true ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*)
foreach(e ${entries})
  if(IS_DIRECTORY ${e} OR e STREQUAL exe)
    file(CHMOD ${e} PERMISSIONS ${mode} OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
  else()
    file(CHMOD ${e} PERMISSIONS ${mode})
  endif()
endforeach()
