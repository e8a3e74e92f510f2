# What keeps the sanitizer build and its test programs cheap on a machine with few cores.
#
# - The LLVM linker where it is installed: the libraries and programs carry their debug
#   information, and it links them in a third of the time.
# - Precompiled Qt headers: each library parses the Qt headers it uses once instead of once per
#   source, and the test programs of one folder share one set (project_test_precompiled_headers).
#   CMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds without them.
# - Shared libraries in the sanitizer build (PROJECT_SHARED_TEST_LIBS, on with ENABLE_SANITIZERS):
#   each of the project's libraries, the document engine inside the kit, is linked once into lib/
#   with its debug information, instead of into each of the hundred test programs that use it.
#   Other builds, the shipped program's, link the same libraries statically into the programs.

include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" PROJECT_HAVE_LLD)
if(PROJECT_HAVE_LLD)
    add_link_options("-fuse-ld=lld")
endif()

option(PROJECT_SHARED_TEST_LIBS "Link the project's libraries as shared libraries, into lib/"
    ${ENABLE_SANITIZERS})
set(PROJECT_SHARED_LIBRARY_DIR ${CMAKE_BINARY_DIR}/lib)
if(PROJECT_SHARED_TEST_LIBS)
    # The linked libraries and programs keep their debug information compressed (objects do
    # not: most of their size is relocations); debuggers and the sanitizers' reports read it.
    check_linker_flag(CXX "LINKER:--compress-debug-sections=zlib" PROJECT_HAVE_COMPRESSED_DEBUG)
    if(PROJECT_HAVE_COMPRESSED_DEBUG)
        add_link_options("LINKER:--compress-debug-sections=zlib")
    endif()
    # Not beside the programs: the update tests copy and compare the programs' folder. An
    # installation of this build runs with the build's libraries.
    set(CMAKE_INSTALL_RPATH ${PROJECT_SHARED_LIBRARY_DIR})
endif()

# add_project_library(<name> <sources...>): one of the project's libraries, static or shared as
# above.
function(add_project_library name)
    if(PROJECT_SHARED_TEST_LIBS)
        add_library(${name} SHARED ${ARGN})
        # Compiled as the static library is (no <name>_EXPORTS: nothing exports by macro), so
        # that turning the option over only links again.
        set_target_properties(${name} PROPERTIES
            LIBRARY_OUTPUT_DIRECTORY ${PROJECT_SHARED_LIBRARY_DIR}
            DEFINE_SYMBOL "")
        _project_library_archive(${name})
    else()
        add_library(${name} STATIC ${ARGN})
    endif()
endfunction()

# The shipped build as the sanitizer build links it too. The shared libraries let through what
# the shipped build's static link refuses: a function defined in two libraries (the loader takes
# one), a library that uses another without naming it (the test program links both). So that
# such a fault fails this build as well, the sanitizer build links every program of the project
# but the tests a second time as shipped, into as-shipped/ (project_link_as_shipped): their own
# objects and each library's objects, the ones its shared library was linked from, in a static
# archive (<name>_archive in as-shipped/lib/; thin, so it only names the objects) but for those
# that set up its resources, with the libraries they name, in the shipped build's order. They are
# linked with GNU ld, which, as a static link with the system's linker does, takes from an archive
# only what the objects before it need: a library that uses one it does not name fails. Debug
# information is left out of them: they are a check of the link (tst_tools_shippedlink starts
# the main program and the updater, the main program up to its main view), and debugging uses
# the others. The other programs' links are only checked: the linker writes to /dev/null and an
# empty file stands for the program (cmake/link-check-only.sh), which keeps the test build's size.
set(PROJECT_AS_SHIPPED_DIR ${CMAKE_BINARY_DIR}/as-shipped)

# The objects that set up a library's compiled-in resources (rcc's and, for QML compiled ahead,
# the loader's). Nothing calls them, so from an archive the linker would leave them out: as the
# shipped build does with Qt's own object libraries for them, they are linked as objects into
# whatever links the archive.
set(PROJECT_RESOURCE_OBJECTS "/\\.rcc/(qrc_[^/]*|qmlcache/[^/]*_qmlcache_loader)\\.cpp\\.o")

function(_project_library_archive name)
    set_property(GLOBAL APPEND PROPERTY PROJECT_LIBRARIES ${name})
    add_library(${name}_archive STATIC EXCLUDE_FROM_ALL
        "$<FILTER:$<TARGET_OBJECTS:${name}>,EXCLUDE,${PROJECT_RESOURCE_OBJECTS}>")
    target_link_libraries(${name}_archive INTERFACE
        "$<FILTER:$<TARGET_OBJECTS:${name}>,INCLUDE,${PROJECT_RESOURCE_OBJECTS}>")
    set_target_properties(${name}_archive PROPERTIES
        ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_AS_SHIPPED_DIR}/lib
        STATIC_LIBRARY_OPTIONS "--thin"
        LINKER_LANGUAGE CXX AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    # Once the library's folder has named all it links.
    cmake_language(EVAL CODE
        "cmake_language(DEFER CALL _project_link_archives [[${name}]] [[${name}_archive]])")
endfunction()

# Links `copy` with what `original` links, each of the project's libraries as its archive.
function(_project_link_archives original copy)
    get_target_property(links ${original} LINK_LIBRARIES)
    if(NOT links)
        return()
    endif()
    get_property(libraries GLOBAL PROPERTY PROJECT_LIBRARIES)
    set(archives)
    foreach(item IN LISTS links)
        # The marks of what another folder linked (the document engine's, from kit/mupdf).
        if(item MATCHES "^::@")
            continue()
        elseif(item IN_LIST libraries)
            list(APPEND archives ${item}_archive)
        else()
            list(APPEND archives ${item})
        endif()
    endforeach()
    target_link_libraries(${copy} PRIVATE ${archives})
endfunction()

# GNU ld for the links as shipped: lld takes a symbol from any archive of the command line,
# wherever it stands. Without it those links would check less than they claim: no build then.
if(PROJECT_SHARED_TEST_LIBS)
    check_linker_flag(CXX "-fuse-ld=bfd" PROJECT_HAVE_BFD)
    if(NOT PROJECT_HAVE_BFD)
        message(FATAL_ERROR "The programs are linked a second time as shipped with GNU ld "
            "(-fuse-ld=bfd), which the compiler cannot use here: install binutils "
            "(scripts/install-deps), or configure with -DPROJECT_SHARED_TEST_LIBS=OFF.")
    endif()
endif()

# project_link_as_shipped(<program> [CHECK_ONLY]): in the sanitizer build, <program> linked as
# shipped too, from the same objects, as as-shipped/<program's file name>. With CHECK_ONLY only
# the link is checked (an empty file stands for the program). Every program outside tests/ that
# links one of the project's libraries gets one at the end (_project_link_programs_as_shipped).
function(project_link_as_shipped program)
    cmake_parse_arguments(ARG "CHECK_ONLY" "" "" ${ARGN})
    if(NOT PROJECT_SHARED_TEST_LIBS)
        return()
    endif()
    set(copy ${program}_as_shipped)
    get_target_property(name ${program} OUTPUT_NAME)
    if(NOT name)
        set(name ${program})
    endif()
    add_executable(${copy} $<TARGET_OBJECTS:${program}>)
    set_target_properties(${copy} PROPERTIES
        OUTPUT_NAME ${name}
        RUNTIME_OUTPUT_DIRECTORY ${PROJECT_AS_SHIPPED_DIR}
        INSTALL_RPATH ""
        LINKER_LANGUAGE CXX AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    target_link_options(${copy} PRIVATE "LINKER:--strip-debug" "-fuse-ld=bfd")
    if(ARG_CHECK_ONLY)
        set_target_properties(${copy} PROPERTIES
            RUNTIME_OUTPUT_DIRECTORY ${PROJECT_AS_SHIPPED_DIR}/checked
            CXX_LINKER_LAUNCHER "${PROJECT_SOURCE_DIR}/cmake/link-check-only.sh"
            PROJECT_LINK_CHECK_ONLY ON)
    endif()
    cmake_language(EVAL CODE
        "cmake_language(DEFER CALL _project_link_archives [[${program}]] [[${copy}]])")
endfunction()

# The targets of the project's folders, but for those below the folders named.
function(project_targets out)
    set(targets)
    set(folders ${PROJECT_SOURCE_DIR})
    while(folders)
        list(POP_FRONT folders folder)
        if(folder IN_LIST ARGN)
            continue()
        endif()
        get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
        get_property(made DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
        list(APPEND folders ${subfolders})
        list(APPEND targets ${made})
    endwhile()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Every program of the tools and benchmarks that links one of the project's libraries: the
# demo's build and a Release build link it statically as they do the main program. Its copy is
# made here, in the top folder, which sees only global imported targets: a program links those
# of pkg-config made with IMPORTED_TARGET GLOBAL.
function(_project_link_programs_as_shipped)
    if(NOT PROJECT_SHARED_TEST_LIBS)
        return()
    endif()
    get_property(libraries GLOBAL PROPERTY PROJECT_LIBRARIES)
    project_targets(targets ${PROJECT_SOURCE_DIR}/tests)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type STREQUAL "EXECUTABLE" OR target MATCHES "_as_shipped$"
                OR TARGET ${target}_as_shipped)
            continue()
        endif()
        get_target_property(links ${target} LINK_LIBRARIES)
        foreach(library IN LISTS libraries)
            if(library IN_LIST links)
                project_link_as_shipped(${target} CHECK_ONLY)
                break()
            endif()
        endforeach()
    endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _project_link_programs_as_shipped)

# The headers worth precompiling, by the Qt module they belong to: the ones most sources use.
set(PROJECT_PCH_Core
    QtCore/qobject.h QtCore/qstring.h QtCore/qstringlist.h QtCore/qbytearray.h QtCore/qlist.h
    QtCore/qhash.h QtCore/qmap.h QtCore/qset.h QtCore/qvariant.h QtCore/qpointer.h
    QtCore/qtimer.h QtCore/qdatetime.h QtCore/qurl.h QtCore/qdir.h QtCore/qfile.h
    QtCore/qfileinfo.h QtCore/qjsondocument.h QtCore/qjsonobject.h QtCore/qjsonarray.h
    QtCore/qdebug.h QtCore/qloggingcategory.h QtCore/qsettings.h
    QtCore/qregularexpression.h QtCore/qmetaobject.h QtCore/qabstractitemmodel.h)
# Never the application headers: they change what qApp means.
set(PROJECT_PCH_Gui QtGui/qimage.h QtGui/qpainter.h)
set(PROJECT_PCH_Widgets QtWidgets/qwidget.h QtWidgets/qdialog.h)
set(PROJECT_PCH_Network
    QtNetwork/qnetworkaccessmanager.h QtNetwork/qnetworkreply.h QtNetwork/qtcpsocket.h)
set(PROJECT_PCH_Qml QtQml/qqmlengine.h QtQml/qqmlcontext.h)
set(PROJECT_PCH_Quick QtQuick/qquickitem.h QtQuick/qquickwindow.h)
set(PROJECT_PCH_QuickWidgets QtQuickWidgets/qquickwidget.h)
set(PROJECT_PCH_Test QtCore/qtestsupport_core.h QtTest/qtestcase.h QtTest/qsignalspy.h)

# Precompiles, for the C++ sources of `target`, the headers of the Qt modules it links itself.
# A library of one or two sources goes without: the headers (about 150 MB on disk) would be
# parsed about as often to make them as they are saved.
function(project_precompiled_headers target)
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH sources cpp_count)
    if(cpp_count LESS 3)
        return()
    endif()
    get_target_property(links ${target} LINK_LIBRARIES)
    set(headers)
    foreach(module Core Gui Widgets Network Qml Quick QuickWidgets Test)
        if(module STREQUAL "Core" OR "Qt6::${module}" IN_LIST links)
            foreach(header ${PROJECT_PCH_${module}})
                list(APPEND headers "<${header}>")
            endforeach()
        endif()
    endforeach()
    target_precompile_headers(${target} PRIVATE ${headers})
    # C sources (the document kit's) go without.
    get_target_property(sources ${target} SOURCES)
    get_target_property(folder ${target} SOURCE_DIR)
    foreach(source ${sources})
        if(source MATCHES "\\.c$")
            cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder})
            set_source_files_properties(${source} TARGET_DIRECTORY ${target}
                PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
    endforeach()
endfunction()

# The libraries of the program, once every folder has made its targets.
function(_project_precompile_libraries)
    foreach(target service library twitter kit devices reader ui appcore updater standin
            fixturebooks twitter_standin updater_testsupport)
        if(TARGET ${target})
            project_precompiled_headers(${target})
        endif()
    endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _project_precompile_libraries)

# The precompiled headers of the test programs of the current folder, made once by a target of
# its own and reused by each. A program may use them only where it was compiled with every macro
# they were made with: Qt's test macros name the folder, so each folder has its own set, and the
# set is made with only what every test program has (QtCore and QtTest). The network headers
# define nothing of that kind; every folder but one uses them.
# Returns the target's name in `out`.
function(project_test_precompiled_headers out)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    string(MAKE_C_IDENTIFIER "pch_${folder}" pch)
    if(NOT TARGET ${pch})
        add_library(${pch} OBJECT ${PROJECT_SOURCE_DIR}/tests/common/precompiled.cpp)
        target_link_libraries(${pch} PRIVATE Qt6::Core Qt6::Test)
        target_include_directories(${pch} PRIVATE
            $<TARGET_PROPERTY:Qt6::Network,INTERFACE_INCLUDE_DIRECTORIES>)
        set(headers)
        foreach(module Core Network Test)
            foreach(header ${PROJECT_PCH_${module}})
                list(APPEND headers "<${header}>")
            endforeach()
        endforeach()
        target_precompile_headers(${pch} PRIVATE ${headers}
            ${PROJECT_SOURCE_DIR}/tests/common/eventwait.h)
    endif()
    set(${out} ${pch} PARENT_SCOPE)
endfunction()
