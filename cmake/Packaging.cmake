# `cmake --install` and the Debian package of the report server and the operator's tool.
include(GNUInstallDirs)

# Absolute, as a package installs it; a test install elsewhere can move it.
set(ORVANE_CONF_DIR /etc/orvane CACHE PATH "Where reportsvr.conf is installed")
set(ORVANE_REPORTSVR_DOC ${CMAKE_INSTALL_DATAROOTDIR}/doc/orvane-reportsvr)

install(TARGETS orvane-reportsvr orvane-tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT reportsvr)
install(FILES ${PROJECT_SOURCE_DIR}/tools/orvane-reportsvr/orvane-reportsvr.service
        DESTINATION lib/systemd/system COMPONENT reportsvr)
install(FILES ${PROJECT_SOURCE_DIR}/tools/orvane-reportsvr/reportsvr.conf
        DESTINATION ${ORVANE_CONF_DIR} COMPONENT reportsvr)
install(FILES ${PROJECT_SOURCE_DIR}/docs/reportsvr.md
        DESTINATION ${ORVANE_REPORTSVR_DOC} COMPONENT reportsvr)
install(FILES ${PROJECT_SOURCE_DIR}/samples/effect-menu-list.json
        DESTINATION ${ORVANE_REPORTSVR_DOC}/examples COMPONENT reportsvr)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane-reportsvr)
set(CPACK_PACKAGE_VENDOR "Orvane")
set(CPACK_PACKAGE_CONTACT "Orvane Detect maintainers <orvane-detect@orvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Orvane Detect report server: answers café PCs with their effect-menu list")
if(PROJECT_VERSION)
    set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
else()
    set(CPACK_PACKAGE_VERSION 0.0.0)
endif()
set(CPACK_COMPONENTS_ALL reportsvr)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "systemd")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/tools/orvane-reportsvr/debian/conffiles
    ${PROJECT_SOURCE_DIR}/tools/orvane-reportsvr/debian/postinst
    ${PROJECT_SOURCE_DIR}/tools/orvane-reportsvr/debian/prerm
    ${PROJECT_SOURCE_DIR}/tools/orvane-reportsvr/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
