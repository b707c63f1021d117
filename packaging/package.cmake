# The Debian package, made from a build tree with `cpack -G DEB`:
# morvelt_<version>_<arch>.deb with the stripped program, its manual page,
# the copyright file and the changelog, and the shared libraries it needs
# found by dpkg-shlibdeps (Debian package dpkg-dev).  libpng is not among
# them: the program loads it only when --preview is given, so the package
# recommends it, which apt installs by default, and the converter itself
# works on a system installed without recommendations (--preview then says
# that the library is missing). The bash completion goes to
# /usr/share/bash-completion/completions/Morvelt with the install step.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvelt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Morvelt developers")
set(CPACK_PACKAGE_CONTACT
  "Morvelt developers <maintainers@users.noreply.c-seed-e6e6b6e2.example>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The manual page's recipes use ImageMagick.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS imagemagick)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libpng16-16)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "convert GIF87a pictures into 6-bit palettes and one-byte pixels")
# The summary above is the synopsis; this is the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Morvelt reads a GIF87a picture, prints a report on the structure of its GIF
stream, and writes a DAT picture file of 6-bit palettes and one-byte pixels
(its format is in the manual page). That is the form that 256-colour display
hardware with 6-bit palette registers takes, and that emulators and retro
programs load directly.
.
With --gif89a it reads GIF89a pictures as they stand; other formats are
first turned into GIF87a with ImageMagick, as the manual page shows.")

# The control files 0644 whatever the umask (stage.cmake below sees to the
# package's own files and directories).
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# After the install step, in the staging tree: the program stripped, the
# manual page gzipped, /usr/share/doc/morvelt/copyright and changelog.gz,
# and every directory 0755 and file 0644 (the program 0755), as policy
# wants them whatever the umask of the clone and of the build.
set(CPACK_MORVELT_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(CPACK_MORVELT_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/stage.cmake)

include(CPack)
