# Build-time settings: the vendor's addresses and update key. The functions
# that use them take them as parameters, so tests point them elsewhere.
set(VELISCA_VENDOR_URL "https://velisca.it" CACHE STRING "Vendor server base address")
set(VELISCA_MANIFEST_URL "${VELISCA_VENDOR_URL}/version.json" CACHE STRING "Update manifest address")
set(VELISCA_MODEL_ONNX_URL "${VELISCA_VENDOR_URL}/model-onnx.tar" CACHE STRING "Neural model archive address")
# The neural model from a model hub, file by file (config.json, tokenizer.json,
# model.onnx), at a pinned commit, each file checked against its SHA-256
# ("config.json=HEX;tokenizer.json=HEX;model.onnx=HEX", as written by
# scripts/prepara_modello.py). With no repository the archive above is used.
set(VELISCA_MODELLO_HUB_URL "https://huggingface.co" CACHE STRING "Model hub base address")
set(VELISCA_MODELLO_REPO "" CACHE STRING "Model hub repository holding the prepared ONNX files (owner/name)")
set(VELISCA_MODELLO_REVISIONE "" CACHE STRING "Commit of the model hub repository (40 hex digits)")
set(VELISCA_MODELLO_SHA256 "" CACHE STRING "SHA-256 of each model file: name=hex;name=hex")
set(VELISCA_UPDATE_PUBKEY "" CACHE STRING "Ed25519 public key of the update manifest (base64, 32 bytes)")

configure_file(${CMAKE_CURRENT_LIST_DIR}/impostazioni.h.in ${CMAKE_BINARY_DIR}/generato/velisca/impostazioni.h @ONLY)
add_library(velisca_impostazioni INTERFACE)
target_include_directories(velisca_impostazioni INTERFACE ${CMAKE_BINARY_DIR}/generato)
