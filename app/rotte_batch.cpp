#include "app/interno.h"

namespace velisca::app {

void registra_rotte_batch(httplib::Server&, Stato&) {}

}  // namespace velisca::app
