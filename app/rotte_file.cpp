#include <httplib.h>

#include "app/interno.h"

namespace velisca::app {

void maschera_file(Stato&, const httplib::Request&, httplib::Response& res) {
    rispondi_errore(res, 400, "caricamento di file non ancora disponibile");
}

}  // namespace velisca::app
