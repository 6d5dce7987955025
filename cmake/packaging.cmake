# Debian packages from one build: kavrel (the client) and kavrel-server (the service).
# scripts/package.sh configures a Release build and runs cpack; the programs install themselves in
# shell/ and server/ (components client and server), everything else is installed here.

set(KAVREL_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(KAVREL_PACKAGING_OUT ${PROJECT_BINARY_DIR}/packaging)
set(KAVREL_DEB_RELEASE 1)
set(KAVREL_DEB_VERSION "${PROJECT_VERSION}-${KAVREL_DEB_RELEASE}")
set(CPACK_PACKAGE_CONTACT "The Kavrel developers <packages@kavrel.app>")
# Honours SOURCE_DATE_EPOCH, so that a rebuild of the same sources gives the same files.
string(TIMESTAMP KAVREL_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP KAVREL_RELEASE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

find_program(KAVREL_GZIP gzip REQUIRED)
find_program(KAVREL_RSVG_CONVERT rsvg-convert)
set(KAVREL_ICON_SIZES 16 32 48 64 128 256)

# Man pages, metainfo and changelogs carry the version; the man pages and changelogs are gzip'd
# (-n: no name or time stamp inside).
set(package_outputs)
function(kavrel_gzip_file input output)
    add_custom_command(
        OUTPUT ${output}
        COMMAND sh -c "${KAVREL_GZIP} -9n -c \"$1\" > \"$2\"" gzip ${input} ${output}
        DEPENDS ${input}
        VERBATIM)
endfunction()

foreach(page kavrel.1 kavrel-server.1)
    configure_file(${KAVREL_PACKAGING_DIR}/${page} ${KAVREL_PACKAGING_OUT}/${page} @ONLY)
    kavrel_gzip_file(${KAVREL_PACKAGING_OUT}/${page} ${KAVREL_PACKAGING_OUT}/${page}.gz)
    list(APPEND package_outputs ${KAVREL_PACKAGING_OUT}/${page}.gz)
endforeach()

foreach(KAVREL_DEB_NAME kavrel kavrel-server)
    configure_file(${KAVREL_PACKAGING_DIR}/changelog.Debian.in
        ${KAVREL_PACKAGING_OUT}/${KAVREL_DEB_NAME}/changelog.Debian @ONLY)
    kavrel_gzip_file(${KAVREL_PACKAGING_OUT}/${KAVREL_DEB_NAME}/changelog.Debian
        ${KAVREL_PACKAGING_OUT}/${KAVREL_DEB_NAME}/changelog.Debian.gz)
    list(APPEND package_outputs ${KAVREL_PACKAGING_OUT}/${KAVREL_DEB_NAME}/changelog.Debian.gz)
endforeach()

configure_file(${KAVREL_PACKAGING_DIR}/io.kavrel.Kavrel.metainfo.xml
    ${KAVREL_PACKAGING_OUT}/io.kavrel.Kavrel.metainfo.xml @ONLY)

if(KAVREL_RSVG_CONVERT)
    foreach(size IN LISTS KAVREL_ICON_SIZES)
        set(png ${KAVREL_PACKAGING_OUT}/icons/${size}x${size}/kavrel.png)
        add_custom_command(
            OUTPUT ${png}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${KAVREL_PACKAGING_OUT}/icons/${size}x${size}
            COMMAND ${KAVREL_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${KAVREL_PACKAGING_DIR}/kavrel.svg
            DEPENDS ${KAVREL_PACKAGING_DIR}/kavrel.svg
            VERBATIM)
        list(APPEND package_outputs ${png})
        install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps COMPONENT client)
    endforeach()
else()
    message(WARNING "rsvg-convert not found (librsvg2-bin): the client package gets the scalable icon only")
endif()

add_custom_target(kavrel-package-files ALL DEPENDS ${package_outputs})

# The client.
install(FILES ${KAVREL_PACKAGING_DIR}/kavrel.desktop DESTINATION share/applications COMPONENT client)
install(FILES ${KAVREL_PACKAGING_DIR}/kavrel.svg DESTINATION share/icons/hicolor/scalable/apps COMPONENT client)
install(FILES ${KAVREL_PACKAGING_OUT}/io.kavrel.Kavrel.metainfo.xml DESTINATION share/metainfo COMPONENT client)
install(FILES ${KAVREL_PACKAGING_OUT}/kavrel.1.gz DESTINATION share/man/man1 COMPONENT client)
install(FILES ${KAVREL_PACKAGING_DIR}/copyright ${KAVREL_PACKAGING_OUT}/kavrel/changelog.Debian.gz
    DESTINATION share/doc/kavrel COMPONENT client)

# The service. The settings file may hold secrets: 0640 here, group kavrel set by postinst once the
# user exists.
install(FILES ${KAVREL_PACKAGING_DIR}/kavrel-server.service DESTINATION /lib/systemd/system COMPONENT server)
install(FILES ${KAVREL_PACKAGING_DIR}/kavrel-server.conf DESTINATION /etc/kavrel
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ COMPONENT server)
install(FILES ${KAVREL_PACKAGING_OUT}/kavrel-server.1.gz DESTINATION share/man/man1 COMPONENT server)
install(FILES ${KAVREL_PACKAGING_DIR}/copyright ${KAVREL_PACKAGING_OUT}/kavrel-server/changelog.Debian.gz
    DESTINATION share/doc/kavrel-server COMPONENT server)
install(FILES ${KAVREL_PACKAGING_DIR}/kavrel-server.lintian-overrides
    DESTINATION share/lintian/overrides RENAME kavrel-server COMPONENT server)
install(FILES ${KAVREL_PACKAGING_DIR}/kavrel.lintian-overrides
    DESTINATION share/lintian/overrides RENAME kavrel COMPONENT client)

# The desktop file and metainfo pass their validators when these are installed.
if(KAVREL_BUILD_TESTS)
    find_program(KAVREL_DESKTOP_FILE_VALIDATE desktop-file-validate)
    find_program(KAVREL_APPSTREAMCLI appstreamcli)
    if(KAVREL_DESKTOP_FILE_VALIDATE)
        add_test(NAME packaging_desktop_file
            COMMAND ${KAVREL_DESKTOP_FILE_VALIDATE} ${KAVREL_PACKAGING_DIR}/kavrel.desktop)
        set_tests_properties(packaging_desktop_file PROPERTIES LABELS packaging)
    endif()
    if(KAVREL_APPSTREAMCLI)
        add_test(NAME packaging_metainfo
            COMMAND ${KAVREL_APPSTREAMCLI} validate --no-net
                ${KAVREL_PACKAGING_OUT}/io.kavrel.Kavrel.metainfo.xml)
        set_tests_properties(packaging_metainfo PROPERTIES LABELS packaging)
    endif()
endif()

# CPack: one .deb per component. Each line of a description after the first is indented by CPack.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavrel)
set(CPACK_PACKAGE_VENDOR "Kavrel")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL client server)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KAVREL_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kavrel.app")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME kavrel)
set(CPACK_DEBIAN_CLIENT_PACKAGE_SECTION video)
# The interface speaks Chinese too; a stock system has no font with its characters, and WebKit then draws boxes.
set(CPACK_DEBIAN_CLIENT_PACKAGE_RECOMMENDS "fonts-noto-cjk")
set(CPACK_COMPONENT_CLIENT_DESCRIPTION "desktop client of the Kavrel watch-list service
Kavrel keeps your watch list: the series, seasons and films you follow,
how far you have watched each, and when the next episode of an airing
title comes out. This package holds the desktop client (GTK 4 and
WebKitGTK), which talks to a Kavrel service over HTTPS.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME kavrel-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser, tzdata")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    ${KAVREL_PACKAGING_DIR}/conffiles ${KAVREL_PACKAGING_DIR}/postinst ${KAVREL_PACKAGING_DIR}/prerm
    ${KAVREL_PACKAGING_DIR}/postrm)
set(CPACK_COMPONENT_SERVER_DESCRIPTION "Kavrel watch-list service
The reference service of Kavrel: accounts, the shared catalogue of
series and films, libraries, comments, friends and groups, over a REST
API. It keeps its data in SQLite or PostgreSQL and runs as the systemd
unit kavrel-server under its own system user, configured in
/etc/kavrel/kavrel-server.conf.")

include(CPack)
