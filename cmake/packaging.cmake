# What `cmake --install` puts in place, and the packages CPack makes of it:
# a Debian package of quorvel from the Linux build, a zip of quorvane.exe and
# its documentation from the Windows build. The programs' own install rules
# are beside them in linux/ and windows/.

find_program(GZIP_PROGRAM gzip)
find_program(MANDOC_PROGRAM mandoc)

if(WIN32)
  # What a Windows user unpacks: the program at the top, a quick start and
  # the licence as text with CR LF endings, and the manual page rendered as
  # plain text (the page itself is no use there).
  configure_file(${PROJECT_SOURCE_DIR}/windows/README-Windows.txt ${PROJECT_BINARY_DIR}/README-Windows.txt
    @ONLY NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/README-Windows.txt ${PROJECT_BINARY_DIR}/LICENSE.txt DESTINATION .)
  if(MANDOC_PROGRAM)
    set(manual_text ${PROJECT_BINARY_DIR}/quorvane.txt)
    add_custom_command(OUTPUT ${manual_text}
      COMMAND ${PROJECT_SOURCE_DIR}/cmake/manual-text.sh ${PROJECT_SOURCE_DIR}/man/quorvane.1 ${manual_text}
      DEPENDS ${PROJECT_SOURCE_DIR}/man/quorvane.1 ${PROJECT_SOURCE_DIR}/cmake/manual-text.sh)
    add_custom_target(quorvane_manual_text ALL DEPENDS ${manual_text})
    install(FILES ${manual_text} DESTINATION .)
  endif()

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME quorvane)
  set(CPACK_PACKAGE_FILE_NAME quorvane-${PROJECT_VERSION}-win64)
  # quorvane.exe at the zip's top, not in a folder of the zip's name.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  include(GNUInstallDirs)
  # The emulated AVR board comes along where libsimavr is installed.
  set(pages quorvel quorvel-qemuboard)
  if(TARGET quorvel-avrboard)
    list(APPEND pages quorvel-avrboard)
  endif()
  # Debian keeps manual pages compressed.
  foreach(page ${pages})
    if(GZIP_PROGRAM)
      set(manual_page ${PROJECT_BINARY_DIR}/${page}.1.gz)
      add_custom_command(OUTPUT ${manual_page}
        COMMAND ${GZIP_PROGRAM} -9 -n -c ${PROJECT_SOURCE_DIR}/man/${page}.1 > ${manual_page}
        DEPENDS ${PROJECT_SOURCE_DIR}/man/${page}.1)
      add_custom_target(${page}_manual_page ALL DEPENDS ${manual_page})
      # Building quorvel alone (as run.sh does) must leave a tree that installs.
      add_dependencies(quorvel ${page}_manual_page)
    else()
      set(manual_page ${PROJECT_SOURCE_DIR}/man/${page}.1)
    endif()
    install(FILES ${manual_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()

  # Where Debian keeps a package's licence and history, and bash its completions.
  set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorvel)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright DESTINATION ${doc_dir})
  # The README's daily console for a Linux board, as a config file to copy.
  install(FILES ${PROJECT_SOURCE_DIR}/man/config.example DESTINATION ${doc_dir}/examples RENAME config)
  if(GZIP_PROGRAM)
    set(changelog ${PROJECT_BINARY_DIR}/changelog.gz)
    add_custom_command(OUTPUT ${changelog}
      COMMAND ${GZIP_PROGRAM} -9 -n -c ${PROJECT_SOURCE_DIR}/cmake/debian/changelog > ${changelog}
      DEPENDS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog)
    add_custom_target(quorvel_changelog ALL DEPENDS ${changelog})
    add_dependencies(quorvel quorvel_changelog)
    install(FILES ${changelog} DESTINATION ${doc_dir})
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/completion/quorvel
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)

  # The board kit for firmware to copy from, and the same as an Arduino
  # library where Debian's Arduino IDE looks for libraries.
  file(GLOB kit_sources ${PROJECT_SOURCE_DIR}/board/qv_*.c ${PROJECT_SOURCE_DIR}/board/qv_*.h)
  install(FILES ${kit_sources} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/quorvel/kit)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/board/examples DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/quorvel/kit)
  install(DIRECTORY ${QUORVEL_ARDUINO_LIBRARY} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/arduino/libraries)
  # The ATmega328P with the kit's bootloader as a board, where the IDE and
  # arduino-builder find hardware.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/board/arduino/hardware/quorvel
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/arduino/hardware)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME quorvel)

  # Built as Debian builds its programs: fortified C library calls where the
  # build optimizes, relocations read-only once the program has started, and
  # no compiler version notes in the installed program.
  set(optimized $<OR:$<CONFIG:Release>,$<CONFIG:RelWithDebInfo>,$<CONFIG:MinSizeRel>>)
  set(hardened quorvel quorvel_core quorvel_common modem_recorder quorvel-qemuboard ptyboard)
  set(linked quorvel modem_recorder quorvel-qemuboard)
  set(installed bin/quorvel lib/quorvel/preload/libmodem_recorder.so bin/quorvel-qemuboard)
  if(TARGET quorvel-avrboard)
    list(APPEND hardened quorvel-avrboard)
    list(APPEND linked quorvel-avrboard)
    list(APPEND installed bin/quorvel-avrboard)
  endif()
  foreach(target ${hardened})
    target_compile_definitions(${target} PRIVATE $<${optimized}:_FORTIFY_SOURCE=2>)
  endforeach()
  foreach(target ${linked})
    target_link_options(${target} PRIVATE -Wl,-z,relro -Wl,-z,now)
  endforeach()
  foreach(file ${installed})
    install(CODE "execute_process(COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment
      \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file})")
  endforeach()

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME quorvel)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "quorvel opens a serial line to a small board, resets the board by pulsing
DTR, sends it a program in Intel HEX form one line at a time, checking the
board's reply to each line, and then works as a terminal. While it runs, the
board can read and write files on the host through the same line.
.
The package also carries the board's side: a small C kit (HEX loader, file
service client, block frames, page-buffered flash writes) with its examples
and a serial bootloader for the ATmega328P, the same kit as an Arduino
library, quorvel-avrboard, which runs an AVR firmware in simavr as a board
on a pseudo-terminal, and quorvel-qemuboard, which runs an nRF51 firmware in
qemu-system-arm the same way.")
  # qemu is needed only to run quorvel-qemuboard.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS qemu-system-arm)
endif()

set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "quorvel")
set(CPACK_PACKAGE_CONTACT "quorvel maintainers <maintainers@quorvel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "serial terminal and Intel HEX loader for a microcontroller board")
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/packages)
include(CPack)
