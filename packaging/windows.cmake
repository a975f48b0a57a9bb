# Windows: the .exe's icon and version resource, the folder of DLLs, plugins and translations beside
# the executables in the build tree, and the portable zip built from the same files by CPack.
#
# bin/ of the build tree is laid out like the portable folder, so the tests under Wine load the
# same DLLs and plugins the zip ships (and qoffscreen.dll, which only the tests use).

set(QUORVEL_DISPLAY_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}${PROJECT_VERSION_PATCH}")

# The icon (QUORVEL_ICO, rendered in tools/), the version resource and the application manifest.
set(QUORVEL_MANIFEST ${CMAKE_BINARY_DIR}/generated/quorvel-editor.manifest)
configure_file(resources/quorvel-editor.manifest.in ${QUORVEL_MANIFEST} @ONLY)
configure_file(resources/quorvel-editor.rc.in ${CMAKE_BINARY_DIR}/generated/quorvel-editor.rc @ONLY)
target_sources(quorvel-editor PRIVATE ${CMAKE_BINARY_DIR}/generated/quorvel-editor.rc)
add_dependencies(quorvel-editor icon-png)
set_source_files_properties(${CMAKE_BINARY_DIR}/generated/quorvel-editor.rc PROPERTIES
                            OBJECT_DEPENDS "${QUORVEL_ICO};${QUORVEL_MANIFEST}")

# The MinGW runtime the program and Qt's DLLs link against.
set(QUORVEL_MINGW_RUNTIME)
foreach(dll libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll} OUTPUT_VARIABLE found
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    get_filename_component(found "${found}" REALPATH)
    if(NOT EXISTS "${found}")
        message(FATAL_ERROR "The MinGW runtime DLL ${dll} was not found (g++-mingw-w64-x86-64-posix)")
    endif()
    list(APPEND QUORVEL_MINGW_RUNTIME ${found})
endforeach()

# Qt's Chinese translation comes from Debian's qt6-translations-l10n on the build machine.
set(QUORVEL_QT_ZH_CN_QM "${QT_HOST_PATH}/share/qt6/translations/qtbase_zh_CN.qm" CACHE FILEPATH
    "Qt's Chinese translation (qtbase_zh_CN.qm) shipped in the portable folder")
if(NOT EXISTS "${QUORVEL_QT_ZH_CN_QM}")
    message(FATAL_ERROR "${QUORVEL_QT_ZH_CN_QM} is missing (Debian package qt6-translations-l10n)")
endif()

# Where an imported Qt target's DLL lies (the Windows Qt is a release build).
function(quorvel_qt_file target out)
    get_target_property(location ${target} IMPORTED_LOCATION_RELEASE)
    if(NOT location)
        get_target_property(location ${target} IMPORTED_LOCATION)
    endif()
    set(${out} ${location} PARENT_SCOPE)
endfunction()

# Copies `file` into bin/<folder>, without its symbols (a third of Qt's DLLs), once per change.
set(bin ${CMAKE_BINARY_DIR}/${CMAKE_INSTALL_BINDIR})
set(QUORVEL_DEPLOYED)
function(quorvel_deploy file folder)
    get_filename_component(name ${file} NAME)
    set(to ${bin}/${folder}/${name})
    add_custom_command(OUTPUT ${to}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${bin}/${folder}
        COMMAND ${CMAKE_STRIP} --strip-unneeded -o ${to} ${file}
        DEPENDS ${file} VERBATIM)
    set(QUORVEL_DEPLOYED ${QUORVEL_DEPLOYED} ${to} PARENT_SCOPE)
endfunction()

# What the zip ships from bin/: Qt's three DLLs and the MinGW runtime.
set(QUORVEL_SHIPPED_DLLS)
set(shipped ${QUORVEL_MINGW_RUNTIME})
foreach(target Qt6::Core Qt6::Gui Qt6::Widgets)
    quorvel_qt_file(${target} dll)
    list(APPEND shipped ${dll})
endforeach()
foreach(dll ${shipped})
    quorvel_deploy(${dll} .)
    get_filename_component(name ${dll} NAME)
    list(APPEND QUORVEL_SHIPPED_DLLS ${bin}/${name})
endforeach()
quorvel_qt_file(Qt6::QWindowsIntegrationPlugin platform_plugin)
quorvel_qt_file(Qt6::QWindowsVistaStylePlugin style_plugin)
quorvel_deploy(${platform_plugin} platforms)
quorvel_deploy(${style_plugin} styles)
get_filename_component(platform_plugin ${platform_plugin} NAME)
get_filename_component(style_plugin ${style_plugin} NAME)
# Only the tests use these two.
if(QUORVEL_BUILD_TESTS)
    find_package(Qt6 REQUIRED COMPONENTS Test)
    quorvel_qt_file(Qt6::Test test_dll)
    quorvel_qt_file(Qt6::QOffscreenIntegrationPlugin offscreen_plugin)
    quorvel_deploy(${test_dll} .)
    quorvel_deploy(${offscreen_plugin} platforms)
endif()

add_custom_command(OUTPUT ${bin}/qt.conf ${bin}/translations/qtbase_zh_CN.qm
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/qt.conf ${bin}/qt.conf
    COMMAND ${CMAKE_COMMAND} -E make_directory ${bin}/translations
    COMMAND ${CMAKE_COMMAND} -E copy ${QUORVEL_QT_ZH_CN_QM} ${bin}/translations/qtbase_zh_CN.qm
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/qt.conf ${QUORVEL_QT_ZH_CN_QM} VERBATIM)
add_custom_target(windows-runtime ALL DEPENDS ${QUORVEL_DEPLOYED} ${bin}/qt.conf ${bin}/translations/qtbase_zh_CN.qm
    COMMENT "Qt's DLLs, plugins and translation and the MinGW runtime beside the executables")

# The portable folder: everything at its top, no installation needed.
install(TARGETS quorvel-editor RUNTIME DESTINATION .)
install(FILES ${QUORVEL_SHIPPED_DLLS} ${bin}/qt.conf DESTINATION .)
install(FILES ${bin}/platforms/${platform_plugin} DESTINATION platforms)
install(FILES ${bin}/styles/${style_plugin} DESTINATION styles)
install(FILES ${bin}/translations/qtbase_zh_CN.qm DESTINATION translations)
install(FILES ${PROJECT_SOURCE_DIR}/resources/help/help.html DESTINATION help)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME quorvel-editor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME quorvel-editor-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
