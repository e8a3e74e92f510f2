add_project_test(tst_kit_document
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_kit_document.cpp
    LIBRARIES kit fixturebooks Qt6::Gui
    # Full stacks for leaks, so that the engine's own leaks on damaged books can be told apart.
    ENVIRONMENT
        "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0:fast_unwind_on_malloc=0")
