# Windows: the .exe's icon and version resource, the folder of DLLs, plugins and translations beside
# the executables in the build tree, and the portable zip built from the same files by CPack.
#
# bin/ of the build tree is laid out like the portable folder, so the tests under Wine load the
# same DLLs and plugins the zip ships (and qoffscreen.dll, which only the tests use).

set(QUORVEL_DISPLAY_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}${PROJECT_VERSION_PATCH}")

# The icon: the SVG rendered at the sizes Explorer and the task bar ask for, packed into one .ico.
find_program(QUORVEL_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(QUORVEL_MAGICK_CONVERT convert REQUIRED)
set(QUORVEL_ICO ${CMAKE_BINARY_DIR}/icons/quorvel-editor.ico)
set(icon_svg ${PROJECT_SOURCE_DIR}/resources/quorvel-editor.svg)
set(icon_commands)
set(icon_pngs)
foreach(size 16 24 32 48 64 256)
    set(png ${CMAKE_BINARY_DIR}/icons/${size}.png)
    list(APPEND icon_commands COMMAND ${QUORVEL_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${icon_svg})
    list(APPEND icon_pngs ${png})
endforeach()
add_custom_command(OUTPUT ${QUORVEL_ICO}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons
    ${icon_commands}
    COMMAND ${QUORVEL_MAGICK_CONVERT} ${icon_pngs} ${QUORVEL_ICO}
    DEPENDS ${icon_svg}
    COMMENT "Rendering the .exe icon")
configure_file(resources/quorvel-editor.rc.in ${CMAKE_BINARY_DIR}/generated/quorvel-editor.rc @ONLY)
target_sources(quorvel-editor PRIVATE ${CMAKE_BINARY_DIR}/generated/quorvel-editor.rc ${QUORVEL_ICO})
set_source_files_properties(${CMAKE_BINARY_DIR}/generated/quorvel-editor.rc PROPERTIES OBJECT_DEPENDS ${QUORVEL_ICO})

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

set(qt_dlls $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets>)
set(platform_plugin $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin>)
set(style_plugin $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin>)
set(bin ${CMAKE_BINARY_DIR}/${CMAKE_INSTALL_BINDIR})
add_custom_target(windows-runtime ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${bin}/platforms ${bin}/styles ${bin}/translations
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${qt_dlls} $<TARGET_FILE:Qt6::Test> ${QUORVEL_MINGW_RUNTIME}
            ${PROJECT_SOURCE_DIR}/packaging/qt.conf ${bin}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${platform_plugin}
            $<TARGET_FILE:Qt6::QOffscreenIntegrationPlugin> ${bin}/platforms
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${style_plugin} ${bin}/styles
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QUORVEL_QT_ZH_CN_QM} ${bin}/translations
    COMMENT "Copying Qt's DLLs, plugins and translation and the MinGW runtime beside the executables")

# The portable folder: everything at its top, no installation needed.
install(TARGETS quorvel-editor RUNTIME DESTINATION .)
install(FILES ${qt_dlls} ${QUORVEL_MINGW_RUNTIME} ${PROJECT_SOURCE_DIR}/packaging/qt.conf DESTINATION .)
install(FILES ${platform_plugin} DESTINATION platforms)
install(FILES ${style_plugin} DESTINATION styles)
install(FILES ${QUORVEL_QT_ZH_CN_QM} DESTINATION translations)
install(FILES ${PROJECT_SOURCE_DIR}/resources/help/help.html DESTINATION help)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME quorvel-editor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME quorvel-editor-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
