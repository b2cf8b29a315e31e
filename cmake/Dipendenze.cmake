# Third-party libraries, each exposed as one target.
#
# The system ones come from Debian packages; PDFium and ONNX Runtime come from
# the cache folder that scripts/setup.sh fills. A missing piece stops the
# configuration with a message that says how to get it.
include_guard(GLOBAL)

if(NOT "$ENV{VELISCA_DEPS}" STREQUAL "")
  set(_velisca_deps_predefinito "$ENV{VELISCA_DEPS}")
else()
  set(_velisca_deps_predefinito "$ENV{HOME}/.cache/velisca")
endif()
set(VELISCA_DEPS "${_velisca_deps_predefinito}" CACHE PATH
  "Folder where scripts/setup.sh puts PDFium and ONNX Runtime")

function(velisca_dipendenza_mancante cosa)
  message(FATAL_ERROR
    "Velisca: manca ${cosa}.\n"
    "Esegui scripts/setup.sh (come root o con sudo) e poi riconfigura.")
endfunction()

find_package(PkgConfig QUIET)
if(NOT PKG_CONFIG_FOUND)
  velisca_dipendenza_mancante("pkg-config")
endif()
find_package(Threads REQUIRED)

# velisca_pkg(<NOME> <alias> <modulo>...): pkg-config modules as
# PkgConfig::VELISCA_<NOME>, also reachable as velisca::<alias>.
macro(velisca_pkg nome alias)
  pkg_check_modules(VELISCA_${nome} QUIET IMPORTED_TARGET ${ARGN})
  if(NOT VELISCA_${nome}_FOUND)
    string(REPLACE ";" ", " _velisca_moduli "${ARGN}")
    velisca_dipendenza_mancante("${_velisca_moduli} (pkg-config)")
  endif()
  add_library(velisca::${alias} ALIAS PkgConfig::VELISCA_${nome})
endmacro()

# Regular expressions on UTF-32 text: the 32-bit code-unit library.
velisca_pkg(PCRE2 pcre2 libpcre2-32)
velisca_pkg(ICU icu icu-uc icu-i18n)
velisca_pkg(TESSERACT tesseract tesseract lept)
# Image decoding and encoding: Leptonica, which Tesseract already brings.
velisca_pkg(LEPTONICA leptonica lept)
velisca_pkg(LIBARCHIVE libarchive libarchive)
velisca_pkg(EXPAT expat expat)
velisca_pkg(HEIF heif libheif)

# cpp-httplib: Debian ships the split form (declarations in httplib.h, code in
# libcpp-httplib.so), built with OpenSSL, zlib and Brotli. The class layouts
# depend on those switches, so they must be the ones the library was built
# with: its .pc file defines exactly those (CPPHTTPLIB_OPENSSL_SUPPORT,
# CPPHTTPLIB_ZLIB_SUPPORT, CPPHTTPLIB_BROTLI_SUPPORT) and links the library.
# There is no CMake package for it.
velisca_pkg(HTTPLIB httplib cpp-httplib)

# Barcodes and QR codes (Debian's libzxing-dev; it needs only the C++ runtime).
velisca_pkg(ZXING zxing zxing)

find_package(OpenSSL 3 QUIET COMPONENTS Crypto SSL)
if(NOT OpenSSL_FOUND)
  velisca_dipendenza_mancante("OpenSSL 3")
endif()
find_package(nlohmann_json 3.11 QUIET)
if(NOT nlohmann_json_FOUND)
  velisca_dipendenza_mancante("nlohmann_json 3.11")
endif()
find_package(GTest QUIET)
if(NOT GTest_FOUND)
  velisca_dipendenza_mancante("GoogleTest")
endif()
find_package(benchmark QUIET)
if(NOT benchmark_FOUND)
  velisca_dipendenza_mancante("Google Benchmark")
endif()

# Native window: optional, the program falls back to the system browser.
pkg_check_modules(VELISCA_WEBKIT QUIET IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
if(VELISCA_WEBKIT_FOUND)
  add_library(velisca::webkit ALIAS PkgConfig::VELISCA_WEBKIT)
else()
  message(STATUS "Velisca: WebKitGTK 4.1 non trovato, niente finestra nativa (scripts/setup.sh lo installa)")
endif()
# Xlib, for tests that talk to the X server (closing a window, the clipboard).
pkg_check_modules(VELISCA_X11 QUIET IMPORTED_TARGET x11)
if(VELISCA_X11_FOUND)
  add_library(velisca::x11 ALIAS PkgConfig::VELISCA_X11)
endif()

# PDFium, as LibreOffice's libpdfiumlo.so. The file has no SONAME: it is linked
# by name and found at run time through the binaries' run path.
set(VELISCA_PDFIUM_DIR "${VELISCA_DEPS}/pdfium")
if(NOT EXISTS "${VELISCA_PDFIUM_DIR}/lib/libpdfiumlo.so"
   OR NOT EXISTS "${VELISCA_PDFIUM_DIR}/include/fpdfview.h")
  velisca_dipendenza_mancante("PDFium in ${VELISCA_PDFIUM_DIR}")
endif()
add_library(velisca::pdfium SHARED IMPORTED)
set_target_properties(velisca::pdfium PROPERTIES
  IMPORTED_LOCATION "${VELISCA_PDFIUM_DIR}/lib/libpdfiumlo.so"
  IMPORTED_NO_SONAME TRUE
  INTERFACE_INCLUDE_DIRECTORIES "${VELISCA_PDFIUM_DIR}/include"
  INTERFACE_LINK_OPTIONS "LINKER:-rpath,${VELISCA_PDFIUM_DIR}/lib")

# ONNX Runtime: headers only. The library is opened at run time (dlopen +
# OrtGetApiBase), so the program runs without it; VELISCA_ORT_LIBRARY is the
# default path to open. The C++ API must then be initialised by hand.
set(VELISCA_ORT_DIR "${VELISCA_DEPS}/onnxruntime")
if(NOT EXISTS "${VELISCA_ORT_DIR}/include/onnxruntime_c_api.h")
  velisca_dipendenza_mancante("ONNX Runtime in ${VELISCA_ORT_DIR}")
endif()
set(VELISCA_ORT_LIBRARY "${VELISCA_ORT_DIR}/lib/libonnxruntime.so" CACHE FILEPATH
  "ONNX Runtime library the program opens by default")
if(NOT EXISTS "${VELISCA_ORT_LIBRARY}")
  velisca_dipendenza_mancante("${VELISCA_ORT_LIBRARY}")
endif()
add_library(velisca::onnxruntime_headers INTERFACE IMPORTED)
set_target_properties(velisca::onnxruntime_headers PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${VELISCA_ORT_DIR}/include"
  INTERFACE_COMPILE_DEFINITIONS "ORT_API_MANUAL_INIT"
  INTERFACE_LINK_LIBRARIES "${CMAKE_DL_LIBS}")
