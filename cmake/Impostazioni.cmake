# Build-time settings: the vendor's addresses and update key. The functions
# that use them take them as parameters, so tests point them elsewhere.
set(VELISCA_VENDOR_URL "https://velisca.it" CACHE STRING "Vendor server base address")
set(VELISCA_MANIFEST_URL "${VELISCA_VENDOR_URL}/version.json" CACHE STRING "Update manifest address")
set(VELISCA_MODEL_ONNX_URL "${VELISCA_VENDOR_URL}/model-onnx.tar" CACHE STRING "Neural model archive address")
set(VELISCA_UPDATE_PUBKEY "" CACHE STRING "Ed25519 public key of the update manifest (base64, 32 bytes)")

configure_file(${CMAKE_CURRENT_LIST_DIR}/impostazioni.h.in ${CMAKE_BINARY_DIR}/generato/velisca/impostazioni.h @ONLY)
add_library(velisca_impostazioni INTERFACE)
target_include_directories(velisca_impostazioni INTERFACE ${CMAKE_BINARY_DIR}/generato)
