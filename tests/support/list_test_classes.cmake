# Run after a test program is linked: writes the names of its test classes,
# one a line, to OUT, so that CTest makes one entry per class.
#   cmake -D PROGRAM=<test program> -D OUT=<file> -P list_test_classes.cmake
# The program starts as in a test, offscreen with fresh XDG folders.
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
                        sh ${CMAKE_CURRENT_LIST_DIR}/with_temp_xdg.sh ${PROGRAM} --list-classes
                OUTPUT_VARIABLE classes RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR classes STREQUAL "")
  file(REMOVE ${OUT})
  message(FATAL_ERROR "${PROGRAM} --list-classes failed (${result})")
endif()
file(WRITE ${OUT} "${classes}")
