// Checksum validators of fiscal codes, VAT numbers, IBANs and card numbers.
#include "engine/engine.h"

namespace velisca {

bool cf_valido(VistaTesto) { return false; }
bool piva_valida(VistaTesto) { return false; }
bool iban_valido(VistaTesto) { return false; }
bool luhn_valida(VistaTesto) { return false; }

}  // namespace velisca
