# The program installed as a desktop application: the program in bin/, its data (translations,
# help) in share/vastmere/ and its PDF module in the library folder, both found from the program's
# own folder (so a prefix moved as a whole keeps working), and the desktop's files: launcher entry,
# icons, saved-scan types, AppStream entry, man page and shell completions. scripts/package makes
# a .deb of the same tree (cmake/Package.cmake).
include(GNUInstallDirs)

set(KIV_SCREENSHOTS_URL "" CACHE STRING
    "Web address where docs/screenshots is published; the AppStream entry lists screenshots when set")

set(kiv_packaging ${PROJECT_SOURCE_DIR}/packaging)
set(kiv_generated ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${kiv_generated})

# Where the parts lie, relative to the program's folder.
get_filename_component(kiv_bin_name "${CMAKE_INSTALL_FULL_BINDIR}" NAME)
file(RELATIVE_PATH kiv_data_from_bin "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_DATADIR}/vastmere")
file(RELATIVE_PATH kiv_modules_from_bin "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}/vastmere")
target_compile_definitions(kiv_core PRIVATE KIV_INSTALL_BIN_NAME="${kiv_bin_name}"
                           KIV_INSTALL_DATA_FROM_BIN="${kiv_data_from_bin}"
                           KIV_INSTALL_MODULES_FROM_BIN="${kiv_modules_from_bin}")

# A prefix the user may not write to stops the install before anything is copied, with the
# folder named, instead of leaving half a tree behind.
set(kiv_check_prefix [[
  foreach(kiv_folder IN ITEMS "@CMAKE_INSTALL_BINDIR@" "@CMAKE_INSTALL_DATADIR@" "@CMAKE_INSTALL_LIBDIR@"
                              "@CMAKE_INSTALL_MANDIR@")
    if(NOT IS_ABSOLUTE "${kiv_folder}")
      set(kiv_folder "${CMAKE_INSTALL_PREFIX}/${kiv_folder}")
    endif()
    set(kiv_probe "$ENV{DESTDIR}${kiv_folder}")
    while(NOT EXISTS "${kiv_probe}")
      get_filename_component(kiv_parent "${kiv_probe}" DIRECTORY)
      if(kiv_parent STREQUAL kiv_probe)
        break()
      endif()
      set(kiv_probe "${kiv_parent}")
    endwhile()
    execute_process(COMMAND test -w "${kiv_probe}" -a -x "${kiv_probe}" RESULT_VARIABLE kiv_writable)
    if(NOT kiv_writable EQUAL 0)
      message(FATAL_ERROR "Cannot install into ${CMAKE_INSTALL_PREFIX}: the folder ${kiv_probe} may not be "
                          "written by this user. Nothing was installed. Choose a prefix of your own "
                          "(cmake --install <build> --prefix ~/.local) or install as root.")
    endif()
  endforeach()
]])
string(CONFIGURE "${kiv_check_prefix}" kiv_check_prefix @ONLY)
install(CODE "${kiv_check_prefix}")
install(TARGETS vastmere RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS kiv_pdftext LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/vastmere)

# Translations: po/<language>.po becomes locale/<language>/LC_MESSAGES/default.mo beside the built
# program (where a copy outside an installed prefix looks) and in the data folder.
get_target_property(kiv_program_dir vastmere BINARY_DIR)
set(kiv_locale ${kiv_program_dir}/locale)
file(MAKE_DIRECTORY ${kiv_locale})
file(GLOB kiv_po_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/po/*.po)
set(kiv_mo_files)
foreach(po IN LISTS kiv_po_files)
  get_filename_component(language ${po} NAME_WE)
  set(mo ${kiv_locale}/${language}/LC_MESSAGES/default.mo)
  add_custom_command(OUTPUT ${mo} COMMAND ${CMAKE_COMMAND} -E make_directory ${kiv_locale}/${language}/LC_MESSAGES
                     COMMAND msgfmt --check -o ${mo} ${po} DEPENDS ${po} VERBATIM)
  list(APPEND kiv_mo_files ${mo})
endforeach()
if(kiv_mo_files)
  add_custom_target(vastmere_translations ALL DEPENDS ${kiv_mo_files})
endif()
install(DIRECTORY ${kiv_locale}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/vastmere/locale)

# The desktop's files.
install(FILES ${kiv_packaging}/vastmere.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${kiv_packaging}/vastmere-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME vastmere.xml)
install(FILES ${PROJECT_SOURCE_DIR}/ui/controls/resources/icons/vastmere.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${kiv_packaging}/icons/${size}x${size}/vastmere.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

set(VASTMERE_METAINFO_SCREENSHOTS "")
if(KIV_SCREENSHOTS_URL)
  set(kiv_shots "  <screenshots>\n")
  foreach(shot IN ITEMS "main-window-treemap.png|The folder tree, the details list and the treemap"
                        "main-window-charts-extensions-pie.png|The space taken by each file type"
                        "main-window-history.png|The scan history of a folder")
    string(REPLACE "|" ";" shot "${shot}")
    list(GET shot 0 file)
    list(GET shot 1 caption)
    set(type "")
    if(kiv_shots STREQUAL "  <screenshots>\n")
      set(type " type=\"default\"")
    endif()
    string(APPEND kiv_shots "    <screenshot${type}>\n      <caption>${caption}</caption>\n"
                            "      <image>${KIV_SCREENSHOTS_URL}/${file}</image>\n    </screenshot>\n")
  endforeach()
  string(APPEND kiv_shots "  </screenshots>\n")
  set(VASTMERE_METAINFO_SCREENSHOTS "${kiv_shots}")
endif()
configure_file(${kiv_packaging}/vastmere.metainfo.xml.in ${kiv_generated}/com.kivsoftware.Vastmere.metainfo.xml @ONLY)
install(FILES ${kiv_generated}/com.kivsoftware.Vastmere.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The man page's switches and the bash completion's come from the built program's own help
# (--help and -SEARCH --help), so that neither drifts from what the program knows.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(kiv_completions ${kiv_packaging}/completions)
add_custom_command(OUTPUT ${kiv_generated}/vastmere.1 ${kiv_generated}/vastmere.bash ${kiv_generated}/vastmere.fish
                          ${kiv_generated}/_vastmere
                   COMMAND Python3::Interpreter ${kiv_packaging}/gen-cli-docs.py $<TARGET_FILE:vastmere>
                           ${kiv_packaging}/vastmere.1.in ${kiv_completions}/vastmere.bash.in
                           ${kiv_generated}/vastmere.1 ${kiv_generated}/vastmere.bash
                           ${kiv_completions}/vastmere.fish.in ${kiv_generated}/vastmere.fish
                           ${kiv_completions}/_vastmere.in ${kiv_generated}/_vastmere
                   DEPENDS vastmere ${kiv_packaging}/gen-cli-docs.py ${kiv_packaging}/vastmere.1.in
                           ${kiv_completions}/vastmere.bash.in ${kiv_completions}/vastmere.fish.in
                           ${kiv_completions}/_vastmere.in
                   VERBATIM)
add_custom_target(vastmere_cli_docs ALL DEPENDS ${kiv_generated}/vastmere.1 ${kiv_generated}/vastmere.bash
                                                ${kiv_generated}/vastmere.fish ${kiv_generated}/_vastmere)

# The man page and the change log go compressed, as the system's own do.
foreach(pair "${kiv_generated}/vastmere.1|vastmere.1.gz" "${kiv_packaging}/changelog|changelog.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 target)
  add_custom_command(OUTPUT ${kiv_generated}/${target}
                     COMMAND gzip -9nc ${source} > ${kiv_generated}/${target}
                     DEPENDS ${source})
  list(APPEND kiv_compressed ${kiv_generated}/${target})
endforeach()
add_custom_target(vastmere_compressed_docs ALL DEPENDS ${kiv_compressed})
add_dependencies(vastmere_compressed_docs vastmere_cli_docs)
# What an install takes, for a build of only that: cmake --build <build> --target vastmere_installable
add_custom_target(vastmere_installable DEPENDS vastmere kiv_pdftext vastmere_compressed_docs vastmere_cli_docs)
if(TARGET vastmere_translations)
  add_dependencies(vastmere_installable vastmere_translations)
endif()
install(FILES ${kiv_generated}/vastmere.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${kiv_generated}/changelog.gz ${kiv_packaging}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The manual, which F1 and the Help tab open; the build tree's program finds a copy beside itself.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/manual DESTINATION ${CMAKE_INSTALL_DOCDIR})
add_custom_target(vastmere_manual ALL COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/docs/manual
                                          $<TARGET_FILE_DIR:vastmere>/manual)
add_dependencies(vastmere_installable vastmere_manual)

# Shell completions where each shell looks for those of installed programs.
install(FILES ${kiv_generated}/vastmere.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME vastmere)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(kiv_zsh_dir ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
else()
  set(kiv_zsh_dir ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
endif()
install(FILES ${kiv_generated}/_vastmere DESTINATION ${kiv_zsh_dir})
install(FILES ${kiv_generated}/vastmere.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)

# The desktop's caches (the MIME database, mimeinfo.cache) are left alone: they belong to every
# program of the prefix, and files the install made but does not list would outlive an uninstall.
# A package's triggers refresh them; for a prefix of one's own the README names the commands.

include(${CMAKE_CURRENT_LIST_DIR}/Package.cmake)

if(KIV_BUILD_TESTS)
  add_subdirectory(${kiv_packaging}/tests ${PROJECT_BINARY_DIR}/packaging/tests)
endif()
