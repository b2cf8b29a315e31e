# Writes the text of INGRESSO into USCITA as one C++ raw string literal, so a
# data list is read at build and kept as data, not code.
file(READ "${INGRESSO}" contenuto)
file(WRITE "${USCITA}" "R\"velisca_dati(${contenuto})velisca_dati\"\n")
