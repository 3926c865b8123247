# Writes OUT: the Tesseract language data IN without its word list.
# Player names are not words, and the list is most of the file (89 of
# 90 MB for the Latin script), all of it held in memory once loaded.
# Run with cmake -DCOMBINE=<combine_tessdata> -DIN=<file> -DOUT=<file> -P.
get_filename_component(stem ${IN} NAME_WE)
get_filename_component(out_dir ${OUT} DIRECTORY)
set(work ${out_dir}/.strip-${stem})
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
execute_process(COMMAND ${COMBINE} -u ${IN} ${work}/${stem}. RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${IN}: ${out}")
endif()
file(REMOVE ${work}/${stem}.lstm-word-dawg ${work}/${stem}.word-dawg)
execute_process(COMMAND ${COMBINE} ${work}/${stem}. RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT EXISTS ${work}/${stem}.traineddata)
  message(FATAL_ERROR "cannot pack ${work}/${stem}.traineddata: ${out}")
endif()
file(COPY_FILE ${work}/${stem}.traineddata ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE_RECURSE ${work})
