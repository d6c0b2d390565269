# Run by cmake --install and by cpack: the man page is configured for the
# prefix it is installed under, since it names where the docs are (the
# package's /usr, or the prefix given to cmake --install), and it and the
# changelog go in compressed with gzip -9n (no name or time in the header),
# as Debian wants them. Needs QX_SOURCE_DIR, QX_VERSION, QX_MANDIR and
# QX_DOCDIR (the GNUInstallDirs folders, relative or absolute).

# Writes SOURCE as FOLDER/NAME.gz, its @...@ replaced when MODE is @ONLY.
function(InstallGzipped source folder name mode)
  set(target "$ENV{DESTDIR}${folder}/${name}")
  message(STATUS "Installing: ${target}.gz")
  configure_file("${source}" "${target}" ${mode} FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  execute_process(COMMAND gzip -9nf "${target}" COMMAND_ERROR_IS_FATAL ANY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${folder}/${name}.gz")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

cmake_path(ABSOLUTE_PATH QX_MANDIR BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE OUTPUT_VARIABLE manDir)
cmake_path(ABSOLUTE_PATH QX_DOCDIR BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE OUTPUT_VARIABLE docDir)

# The names the page's @...@ use, as at configure time.
set(PROJECT_VERSION "${QX_VERSION}")
set(CMAKE_INSTALL_FULL_DOCDIR "${docDir}")
InstallGzipped("${QX_SOURCE_DIR}/man/qx.1.in" "${manDir}/man1" qx.1 @ONLY)
InstallGzipped("${QX_SOURCE_DIR}/packaging/changelog" "${docDir}" changelog COPYONLY)
