// Inside the service: the hooks through which each feature joins the start-up
// sequence and registers its endpoints. One file per feature defines them.
#pragma once

#include "app/servizio.h"

namespace velisca::app {

// Start-up steps 3-5: model folder, model preparation thread, staged update
// and update-check thread.
void avvia_servizi_di_fondo(Stato& st);
void avvia_modello(Stato& st);          // modello.cpp
void avvia_aggiornamenti(Stato& st);    // rotte_aggiornamenti.cpp
bool neural_atteso(const Stato& st);    // modello.cpp

// Endpoints of the later features.
void registra_rotte_estese(httplib::Server& s, Stato& st);
void registra_rotte_redazione(httplib::Server& s, Stato& st);      // rotte_redazione.cpp: /api/redact
void registra_rotte_batch(httplib::Server& s, Stato& st);          // rotte_batch.cpp: /api/mask_batch
void registra_rotte_appunti(httplib::Server& s, Stato& st);        // rotte_appunti.cpp: /api/clipboard
void registra_rotte_aggiornamenti(httplib::Server& s, Stato& st);  // rotte_aggiornamenti.cpp: /api/update*

}  // namespace velisca::app
