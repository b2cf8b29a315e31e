/*
 * Starts the background services, the model's first, and registers the later endpoints by calling
 * one hook per feature, so a new feature is joined here.
 */
#include "app/interno.h"

namespace velisca::app {

void avvia_servizi_di_fondo(Stato& st) {
    avvia_modello(st);
    avvia_aggiornamenti(st);
    avvia_conservazione(st);
}

void registra_rotte_estese(httplib::Server& s, Stato& st) {
    registra_rotte_redazione(s, st);
    registra_rotte_batch(s, st);
    registra_rotte_documento(s, st);
    registra_rotte_appunti(s, st);
    registra_rotte_aggiornamenti(s, st);
    registra_rotte_pratiche(s, st);
    registra_rotte_avanzamento(s, st);
}

}  // namespace velisca::app
