#include "app/interno.h"

namespace velisca::app {

void registra_rotte_appunti(httplib::Server&, Stato&) {}

}  // namespace velisca::app
