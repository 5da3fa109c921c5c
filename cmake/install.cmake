# What `cmake --install` gives: the libraries, the headers that a host program includes, the sample
# devices' programmer folder, and a CMake package with the targets ruroze::ruroze and ruroze::host.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The library's public headers go to include/ruroze, where a host includes them as <ruroze/...>. The
# headers that they and a host share with the host layer keep their paths below include/ruroze, as
# "host/...", "h/..." and "pgm/h/...": the host layer's own public headers, and the description's XML
# vocabulary and element classes.
set(RUROZE_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/ruroze)
file(GLOB RUROZE_PUBLIC_HEADERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/include/ruroze/*.h)
install(FILES ${RUROZE_PUBLIC_HEADERS} DESTINATION ${RUROZE_INSTALL_INCLUDEDIR})
set(RUROZE_SHARED_HEADERS
    h/pgm_common_xml_enum.h
    h/pgm_common_xml_fbgen_assembler.h
    h/pgm_common_xml_fbgen_assembler.def
    pgm/h/pgm_ddb_struct_auto_export.h
    pgm/h/pgm_ruroze_bootloader.h
    host/host_export.h
    host/device/dev_types.h
    host/fbgen/fbgen.h
    host/msg/msg_internal_error.h
    host/settings/host_settings.h
    host/xml/pgm_common_xml_element.h
    host/zip/pgm_common_zip.h)
foreach(header ${RUROZE_SHARED_HEADERS})
    get_filename_component(folder ${header} DIRECTORY)
    install(FILES ${CMAKE_SOURCE_DIR}/${header} DESTINATION ${RUROZE_INSTALL_INCLUDEDIR}/${folder})
endforeach()

foreach(target ruroze ruroze_host)
    target_include_directories(${target} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
        $<INSTALL_INTERFACE:${RUROZE_INSTALL_INCLUDEDIR}>)
endforeach()
set_target_properties(ruroze_host PROPERTIES EXPORT_NAME host)
# The three libraries find one another beside themselves, wherever the prefix is.
set_target_properties(ruroze ruroze_host ruroze_options PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS ruroze ruroze_host EXPORT rurozeTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The library's messages: needed at run time only, since no public header shows them.
install(TARGETS ruroze_options LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

# The programmer folder of the sample devices, which the example uses unless the settings name another.
install(DIRECTORY ${RUROZE_PROGRAMMER_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/ruroze/programmer
    PATTERN ".made" EXCLUDE PATTERN ".shipped" EXCLUDE)

set(RUROZE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ruroze)
install(EXPORT rurozeTargets NAMESPACE ruroze:: DESTINATION ${RUROZE_CMAKE_DIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/rurozeConfig.cmake.in
    ${CMAKE_BINARY_DIR}/rurozeConfig.cmake
    INSTALL_DESTINATION ${RUROZE_CMAKE_DIR}
    PATH_VARS CMAKE_INSTALL_DATADIR)
# Before 1.0 a minor version may rename what the public headers hold, so a host asks for the minor
# version it was built against and no other will do.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/rurozeConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/rurozeConfig.cmake ${CMAKE_BINARY_DIR}/rurozeConfigVersion.cmake
    DESTINATION ${RUROZE_CMAKE_DIR})
