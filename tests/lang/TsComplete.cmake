# Runs lupdate over the sources into a copy of a .ts file and fails when any text of the programs has
# no finished translation there. Arguments: -DLUPDATE= -DSOURCES= (folder) -DTS= -DWORK= (scratch folder).
get_filename_component(name ${TS} NAME)
file(MAKE_DIRECTORY ${WORK})
file(COPY_FILE ${TS} ${WORK}/${name})
execute_process(COMMAND ${LUPDATE} -silent -locations none ${SOURCES} -ts ${WORK}/${name}
  RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "lupdate failed: ${errors}")
endif()
file(READ ${WORK}/${name} ts)
string(REGEX MATCHALL "<source>[^<]*</source>[ \t\r\n]*<translation type=\"unfinished\"" unfinished "${ts}")
if(unfinished)
  list(LENGTH unfinished count)
  string(REGEX REPLACE "<translation type=\"unfinished\"" "" unfinished "${unfinished}")
  string(REPLACE ";" "\n" unfinished "${unfinished}")
  message(FATAL_ERROR "${count} texts without a translation in ${name} (run the update_translations target, "
                      "then translate them):\n${unfinished}")
endif()
