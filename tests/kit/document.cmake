add_project_test(tst_kit_document
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_kit_document.cpp
    LIBRARIES kit fixturebooks Qt6::Gui)
