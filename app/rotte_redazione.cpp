#include "app/interno.h"

namespace velisca::app {

void registra_rotte_redazione(httplib::Server&, Stato&) {}

}  // namespace velisca::app
