# The help page lives beside the desktop program under the program's name
# with ".html", where the Help menu looks for it.
add_custom_target(orpa_help ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ORPA_BIN_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_LIST_DIR}/../../help/orpa-outlook-sync.html
        ${ORPA_BIN_DIR}/orpa-outlook-sync.html
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../../help/orpa-outlook-sync.html
    COMMENT "Copying the help page")
# The program target is defined after the fragments are read.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL add_dependencies orpa-outlook-sync orpa_help)
