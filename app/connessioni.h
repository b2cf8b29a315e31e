// The service's connections: each request must arrive whole within a
// deadline (headers, then body), not merely without long pauses, so that
// clients that trickle a byte now and then are dropped instead of holding a
// request thread each for ever.
#pragma once

#include <httplib.h>

#include <chrono>
#include <memory>

namespace velisca::app {

// From the first byte of a request to the end of its headers, unless the
// service is told otherwise (Opzioni::attesa_intestazioni).
inline constexpr std::chrono::seconds SCADENZA_INTESTAZIONI{10};

class ServerConScadenze : public httplib::Server {
public:
    void scadenza_intestazioni(std::chrono::seconds t) { intestazioni_ = t; }

private:
    bool process_and_close_socket(socket_t sock) override;
    std::chrono::seconds intestazioni_ = SCADENZA_INTESTAZIONI;
};

// What a handler may ask of the request it runs on (no effect outside a
// connection of ServerConScadenze, but the turn is still held).
namespace richiesta_corrente {
// The rest of the request (its body) must arrive within `tempo` from now.
void proroga(std::chrono::seconds tempo);
// The connection closes after this answer (a body left unread).
void chiudi_dopo();
// `turno` is held until the answer has been written.
void tieni(std::shared_ptr<void> turno);
// Drops what an earlier request on this thread left held.
void inizia();
}  // namespace richiesta_corrente

}  // namespace velisca::app
