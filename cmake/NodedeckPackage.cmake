# Install rules and the Debian package (CPack, DEB generator); scripts/package
# builds it from a Release build.
#
# The programs and their resources go into the platform home, the folder that
# the launcher finds two levels above its own executable (docs/package.md):
#   ${NODEDECK_INSTALL_HOME}/bin/x64/                       programs
#   ${NODEDECK_INSTALL_HOME}/res/product/nodedeck/translate/en.qm
#   ${NODEDECK_INSTALL_HOME}/res/product/style/light/nodedeck.qss
# The desktop entry, icons, manual pages and the package's documents go under
# CMAKE_INSTALL_PREFIX (/usr in the package).

set(NODEDECK_INSTALL_HOME "/opt/velora" CACHE PATH "Platform home the package installs into")
set(NODEDECK_PACKAGE_DIR ${CMAKE_SOURCE_DIR}/resources/package)
set(NODEDECK_PACKAGE_GEN ${CMAKE_BINARY_DIR}/package-files)
file(MAKE_DIRECTORY ${NODEDECK_PACKAGE_GEN})

# Programs of the home, installed when the build has them. A program with a
# manual page of its own (resources/man/<name>.1) also gets a link in /usr/bin.
set(NODEDECK_INSTALLED_PROGRAMS nodedeck nodedeck-users nodedeck-check nodedeck-ctl)

set(NODEDECK_PACKAGE_OUTPUTS)
# gzip -9n: no name or time stamp in the archive, as Debian wants.
function(nodedeck_gzip_file source output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${output}.tmp
    COMMAND gzip -9nf -S .gz.part ${output}.tmp
    COMMAND ${CMAKE_COMMAND} -E rename ${output}.tmp.gz.part ${output}
    DEPENDS ${source}
    VERBATIM)
  set(NODEDECK_PACKAGE_OUTPUTS ${NODEDECK_PACKAGE_OUTPUTS} ${output} PARENT_SCOPE)
endfunction()

foreach(program ${NODEDECK_INSTALLED_PROGRAMS})
  if(NOT TARGET ${program})
    continue()
  endif()
  install(TARGETS ${program} RUNTIME DESTINATION ${NODEDECK_INSTALL_HOME}/bin/x64)
  set(man ${CMAKE_SOURCE_DIR}/resources/man/${program}.1)
  if(EXISTS ${man})
    nodedeck_gzip_file(${man} ${NODEDECK_PACKAGE_GEN}/${program}.1.gz)
    install(FILES ${NODEDECK_PACKAGE_GEN}/${program}.1.gz DESTINATION share/man/man1)
    # The program finds its home from its own resolved path, so the link
    # leaves that unchanged. Absolute: it crosses top-level folders.
    file(CREATE_LINK ${NODEDECK_INSTALL_HOME}/bin/x64/${program} ${NODEDECK_PACKAGE_GEN}/${program} SYMBOLIC)
    install(FILES ${NODEDECK_PACKAGE_GEN}/${program} DESTINATION bin)
  endif()
endforeach()

# Bash completion of the command-line companion, loaded on demand by name.
install(FILES ${CMAKE_SOURCE_DIR}/resources/completion/nodedeck-ctl.bash
        DESTINATION share/bash-completion/completions RENAME nodedeck-ctl)

install(FILES ${NODEDECK_QM_FILE} DESTINATION ${NODEDECK_INSTALL_HOME}/res/product/nodedeck/translate)
install(FILES ${CMAKE_SOURCE_DIR}/sim/home/nodedeck.qss DESTINATION ${NODEDECK_INSTALL_HOME}/res/product/style/light)

configure_file(${NODEDECK_PACKAGE_DIR}/nodedeck.desktop.in ${NODEDECK_PACKAGE_GEN}/nodedeck.desktop @ONLY)
install(FILES ${NODEDECK_PACKAGE_GEN}/nodedeck.desktop DESTINATION share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/resources/art/nodedeck.svg DESTINATION share/icons/hicolor/scalable/apps)
# The frames rendered for the window icon (resources/CMakeLists.txt).
foreach(size 16 32 48 64 256)
  install(FILES ${CMAKE_BINARY_DIR}/resources/gen/ico/nodedeck-${size}.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME nodedeck.png)
endforeach()

install(FILES ${NODEDECK_PACKAGE_DIR}/copyright DESTINATION share/doc/nodedeck)
nodedeck_gzip_file(${NODEDECK_PACKAGE_DIR}/changelog.Debian ${NODEDECK_PACKAGE_GEN}/changelog.Debian.gz)
install(FILES ${NODEDECK_PACKAGE_GEN}/changelog.Debian.gz DESTINATION share/doc/nodedeck)
install(FILES ${NODEDECK_PACKAGE_DIR}/lintian-overrides DESTINATION share/lintian/overrides RENAME nodedeck)

add_custom_target(nodedeck_package_files ALL DEPENDS ${NODEDECK_PACKAGE_OUTPUTS})

# The package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nodedeck)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "nodedeck maintainers <maintainers@velora.example>")
set(CPACK_PACKAGE_VENDOR "Velora")
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/NodedeckStripComment.cmake)
set(CPACK_NODEDECK_BIN_DIR ${NODEDECK_INSTALL_HOME}/bin/x64)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link come from dpkg-shlibdeps; the database
# drivers are plug-ins loaded at run time, which it cannot see.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt5sql5-sqlite")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt5sql5-psql, libqt5sql5-mysql")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "start-up launcher of a Velora platform node
nodedeck starts and stops the Velora supervisory-control platform on this
node, shows the run state of its applications and processes and commands
them, opens the platform's engineering tools, checks the databases and sets
up the automatic start.
.
The package installs the launcher, the operators' tool nodedeck-users and
the configuration checker nodedeck-check into the platform home
${NODEDECK_INSTALL_HOME}, with the English translation and the style sheet.")
include(CPack)
