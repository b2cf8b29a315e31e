# The packaged application: one self-contained program folder, made by
#   cmake --install <build> --prefix <folder>
# and packed by CPack as a tarball that unpacks anywhere and as a Debian
# package that installs it under /opt/velisca:
#   cpack --config <build>/CPackConfig.cmake            (both)
#   cpack --config <build>/CPackConfig.cmake -G DEB     (one of them)
#
# The folder holds the executable, the window's module, the page's files ("index.html", "landing",
# "static"), "VERSION", and the libraries Debian does not provide (PDFium,
# ONNX Runtime) with their licences. The executable finds them beside itself
# ($ORIGIN) and, finding "index.html" and "VERSION" there too, runs as the
# packaged application with that folder as its program folder. A folder its
# user owns (the tarball unpacked) also holds that user's data: "config.json",
# the archive, the pratiche and staged updates. The Debian package's folder
# is marked as the package manager's ("PACCHETTO"): there every user, root
# too, keeps the data in ~/.local/share/velisca.
include_guard(GLOBAL)

# The program folder's data, without what a user's run leaves in the sources.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/programma/ DESTINATION .
  PATTERN "config.json" EXCLUDE
  PATTERN "archivio" EXCLUDE
  PATTERN "pratiche" EXCLUDE
  PATTERN "impostazioni.json" EXCLUDE
  PATTERN ".staging" EXCLUDE)

set_target_properties(velisca PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS velisca RUNTIME DESTINATION .)
# The window's module, which the executable opens from its own folder.
if(TARGET velisca_finestra)
  install(TARGETS velisca_finestra LIBRARY DESTINATION .)
endif()
# Libraries linked with a run path of their own (PDFium's cache folder) would
# keep it in the installed binary: the package must look beside itself only.
install(CODE [[
  file(RPATH_SET FILE "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/velisca" NEW_RPATH "$ORIGIN")
]])

# Third-party libraries, resolved through symbolic links to the real files.
foreach(_velisca_lib IN ITEMS "${VELISCA_PDFIUM_DIR}/lib/libpdfiumlo.so" "${VELISCA_ORT_LIBRARY}")
  if(EXISTS "${_velisca_lib}")
    file(REAL_PATH "${_velisca_lib}" _velisca_vero)
    get_filename_component(_velisca_nome "${_velisca_lib}" NAME)
    install(FILES "${_velisca_vero}" DESTINATION . RENAME "${_velisca_nome}"
      PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
get_filename_component(_velisca_ort_dir "${VELISCA_ORT_LIBRARY}" DIRECTORY)
get_filename_component(_velisca_ort_dir "${_velisca_ort_dir}" DIRECTORY)
foreach(_velisca_lic IN ITEMS "${VELISCA_PDFIUM_DIR}/LICENSE=LICENSE.pdfium"
                              "${_velisca_ort_dir}/LICENSE=LICENSE.onnxruntime"
                              "${_velisca_ort_dir}/ThirdPartyNotices.txt=ThirdPartyNotices.onnxruntime.txt")
  string(REPLACE "=" ";" _velisca_coppia "${_velisca_lic}")
  list(GET _velisca_coppia 0 _velisca_da)
  list(GET _velisca_coppia 1 _velisca_a)
  if(EXISTS "${_velisca_da}")
    install(FILES "${_velisca_da}" DESTINATION . RENAME "${_velisca_a}")
  endif()
endforeach()

# The package's version is the program's own, from "VERSION".
set(_velisca_versione "${PROJECT_VERSION}")
if(EXISTS "${PROJECT_SOURCE_DIR}/programma/VERSION")
  file(STRINGS "${PROJECT_SOURCE_DIR}/programma/VERSION" _velisca_versione LIMIT_COUNT 1)
  string(STRIP "${_velisca_versione}" _velisca_versione)
endif()

# A system-wide install (the Debian package only, whose program folder is
# VELISCA_CARTELLA_DEB): `velisca` on the PATH, the menu entry and its icon,
# the mark of a folder that only the package manager changes.
set(VELISCA_CARTELLA_DEB "/opt/velisca")
configure_file(${PROJECT_SOURCE_DIR}/cmake/velisca.desktop.in ${CMAKE_BINARY_DIR}/pacchetto/velisca.desktop @ONLY)
file(CREATE_LINK "${VELISCA_CARTELLA_DEB}/velisca" ${CMAKE_BINARY_DIR}/pacchetto/velisca SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/pacchetto/velisca.desktop DESTINATION /usr/share/applications
  COMPONENT sistema EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/programma/static/velisca.svg DESTINATION /usr/share/icons/hicolor/scalable/apps
  COMPONENT sistema EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_BINARY_DIR}/pacchetto/velisca DESTINATION /usr/bin COMPONENT sistema EXCLUDE_FROM_ALL)
# The mark of the package manager's folder (MARCATORE_PACCHETTO in launcher.h).
file(WRITE ${CMAKE_BINARY_DIR}/pacchetto/PACCHETTO
  "Questa cartella è del pacchetto Debian velisca: la aggiorna il gestore dei pacchetti\n"
  "del sistema (apt). Ogni utente tiene i suoi dati in ~/.local/share/velisca.\n")
install(FILES ${CMAKE_BINARY_DIR}/pacchetto/PACCHETTO DESTINATION ${VELISCA_CARTELLA_DEB}
  COMPONENT sistema EXCLUDE_FROM_ALL)
configure_file(${PROJECT_SOURCE_DIR}/cmake/PacchettoGeneratori.cmake ${CMAKE_BINARY_DIR}/pacchetto/generatori.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/pacchetto/generatori.cmake)

set(CPACK_GENERATOR "TGZ;DEB")
set(CPACK_PACKAGE_NAME "velisca")
set(CPACK_PACKAGE_VENDOR "Velisca")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Scudo per la privacy dei documenti italiani")
set(CPACK_PACKAGE_VERSION "${_velisca_versione}")
string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" _velisca_sistema)
set(CPACK_PACKAGE_FILE_NAME "velisca-${_velisca_versione}-${_velisca_sistema}")
# One top folder, the program folder, wherever the user unpacks it.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
# Debian: the libraries the program and its window's module link, as
# dpkg-shlibdeps finds them; libheif (opened at run time), the OCR models
# and the browser opener beside.
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Velisca <velisca@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libheif1, tesseract-ocr-ita, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Toglie i dati personali da testi, PDF, DOCX, XLSX e immagini prima di darli a un\n assistente, e li rimette nelle risposte. Tutto sul computer dell'utente.")
set(CPACK_SOURCE_GENERATOR "TGZ")
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/deps/" "/node_modules/" "/programma/config\\\\.json$"
  "/programma/archivio/" "/programma/pratiche/" "/programma/impostazioni\\\\.json$" "/programma/\\\\.staging/")
include(CPack)
