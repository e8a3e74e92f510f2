add_project_test(tst_kit_core
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_kit_core.cpp
    LIBRARIES kit)
