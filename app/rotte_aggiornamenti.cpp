#include "app/interno.h"

namespace velisca::app {

void avvia_aggiornamenti(Stato&) {}

void registra_rotte_aggiornamenti(httplib::Server&, Stato&) {}

}  // namespace velisca::app
