# The title tune beside the built program (the program looks there after
# the current directory) and in the installed data folder. Include this
# from the folder that defines the kirruvat target, after defining it.
set(kirruvat_tune_file "${PROJECT_SOURCE_DIR}/assets/tune/4thmix.MID")
if(EXISTS "${kirruvat_tune_file}")
  add_custom_target(kirruvat-tune-beside ALL
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${kirruvat_tune_file}" "$<TARGET_FILE_DIR:kirruvat>/4thmix.MID"
    COMMENT "Putting 4thmix.MID beside the program"
    VERBATIM)
  add_dependencies(kirruvat-tune-beside kirruvat)
  install(FILES "${kirruvat_tune_file}" DESTINATION "${CMAKE_INSTALL_DATADIR}/kirruvat")
else()
  message(WARNING "assets/tune/4thmix.MID is missing: the program will not start without its tune")
endif()
