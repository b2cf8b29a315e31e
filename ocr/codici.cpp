// QR codes and barcodes, with ZXing-C++. Reading codes never fails: what
// cannot be read is left out.
//
// One pass over the picture finds the codes of every kind at once; the QR
// codes (and Micro QR) are then listed first, the other codes after them,
// each kind in the order the reader found them.
//
// The reader runs in child processes of its own, one for each pass over the
// picture. Debian's build of it keeps its internal assertions, and one of
// them fails whenever an UPC-A or ITF symbol is read on more than one row: in
// the service's own process that would abort every request at once. A pass
// whose child dies loses its own codes only, and the passes of linear codes
// are then made again reading one symbol. A child that takes too long is
// stopped.
//
// The reader's DataMatrix and Aztec detectors start from the middle of what
// they are given: DataMatrix finds only a symbol that crosses its middle row,
// Aztec only one that holds its centre. A prescription's code in a corner of
// the page would go unseen. So DataMatrix is also looked for in horizontal
// strips of the page, each centred on another row, and Aztec in square tiles,
// each centred on another point.
#define ZX_USE_UTF8 1  // Result::text() as UTF-8
#include <ZXing/ReadBarcode.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "ocr/interno.h"

namespace velisca::ocr {

namespace {

// What Italian documents carry: QR codes (payment notices, health cards),
// DataMatrix (prescriptions, postal forms), PDF417 (identity documents),
// Aztec (tickets), Code-128/39/93 and ITF (shipping labels, invoices),
// EAN/UPC (goods), Codabar (libraries, blood banks).
const ZXing::BarcodeFormats FORMATI_QR = ZXing::BarcodeFormat::QRCode | ZXing::BarcodeFormat::MicroQRCode;
const ZXing::BarcodeFormats FORMATI_MATRICE = FORMATI_QR | ZXing::BarcodeFormat::DataMatrix |
                                              ZXing::BarcodeFormat::PDF417 | ZXing::BarcodeFormat::Aztec;
const ZXing::BarcodeFormats FORMATI_LINEARI = ZXing::BarcodeFormat::Code128 | ZXing::BarcodeFormat::Code39 |
                                              ZXing::BarcodeFormat::Code93 | ZXing::BarcodeFormat::Codabar;
const ZXing::BarcodeFormats FORMATI_EAN = ZXing::BarcodeFormat::EAN8 | ZXing::BarcodeFormat::EAN13 |
                                          ZXing::BarcodeFormat::UPCA | ZXing::BarcodeFormat::UPCE;
const ZXing::BarcodeFormats FORMATI_ITF = ZXing::BarcodeFormat::ITF;
const ZXing::BarcodeFormats FORMATI_TUTTI = FORMATI_MATRICE | FORMATI_LINEARI | FORMATI_EAN | FORMATI_ITF;

using Punti = std::vector<std::array<double, 2>>;

// Strips for DataMatrix: (height, step between their middle rows). A symbol
// from `passo` to `lato - passo` pixels high is whole in the strip whose
// middle row is nearest its own: the first level takes the small symbols of a
// page scanned at 150 dpi (from 4 mm), the second the large ones.
struct Ritaglio {
    int lato, passo;
};
constexpr Ritaglio STRISCE[] = {{256, 24}, {640, 160}};
// Tiles for Aztec, the same way in both directions: symbols from 13 to 40 mm
// at 150 dpi (tickets, boarding passes).
constexpr Ritaglio TESSERE = {320, 80};

// The start and length of the cut of `lato` centred on `centro` inside 0..n,
// made symmetric so that its middle stays on `centro`; length 0 when too thin.
std::pair<int, int> taglio(int centro, int lato, int n) {
    const int meta = std::min({lato / 2, centro, n - centro});
    return meta * 2 < 16 ? std::pair{0, 0} : std::pair{centro - meta, 2 * meta};
}

// A code read, its position in the page's pixels.
struct Letto {
    bool qr;
    std::string testo;
    Punti punti;
};

// The same symbol read twice (the whole page and a strip, or two strips):
// the same text, the middle of one inside the other's corners.
bool gia_letto(const std::vector<Letto>& letti, const std::string& testo, const Punti& punti) {
    double cx = 0, cy = 0;
    for (const auto& p : punti) cx += p[0] / double(punti.size()), cy += p[1] / double(punti.size());
    return std::any_of(letti.begin(), letti.end(), [&](const Letto& l) {
        if (l.testo != testo || l.punti.empty()) return false;
        double x0 = l.punti[0][0], x1 = x0, y0 = l.punti[0][1], y1 = y0;
        for (const auto& p : l.punti) x0 = std::min(x0, p[0]), x1 = std::max(x1, p[0]), y0 = std::min(y0, p[1]), y1 = std::max(y1, p[1]);
        return cx >= x0 - 1 && cx <= x1 + 1 && cy >= y0 - 1 && cy <= y1 + 1;
    });
}

// A code's four corners. A linear code read on a single row has a flat
// quadrilateral: the reader gives no height, and neither does the box.
Punti angoli(const ZXing::Position& p) {
    Punti out;
    for (const ZXing::PointI& q : p) out.push_back({double(q.x), double(q.y)});
    return out;
}

}  // namespace

void accoppia_codici(const std::vector<std::string>& testi, const std::vector<std::vector<std::array<double, 2>>>& punti,
                     double W, double H, bool senza_punti_ammessi, std::vector<Codice>& out) {
    for (size_t i = 0; i < testi.size(); ++i) {
        const bool ha_punti = i < punti.size() && !punti[i].empty();
        if (ha_punti) {
            if (!testi[i].empty()) out.push_back({da_utf8(testi[i]), riquadro_punti(punti[i], W, H)});
            continue;
        }
        // With point sets returned, pairing stops at the end of the shorter list.
        if (!punti.empty() && i >= punti.size()) break;
        if (senza_punti_ammessi && !testi[i].empty()) out.push_back({da_utf8(testi[i]), Riquadro{}});
    }
}

namespace {

// Longest time the reader gets for one picture.
constexpr std::chrono::seconds TEMPO_MASSIMO{30};

// One code on the pipe: kind, text length, text, four corners.
void scrivi_tutto(int fd, const std::string& dati) {
    size_t fatto = 0;
    while (fatto < dati.size()) {
        const ssize_t n = ::write(fd, dati.data() + fatto, dati.size() - fatto);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        fatto += size_t(n);
    }
}

void invia(int fd, const Letto& l) {
    std::string r(1, l.qr ? 'Q' : 'A');
    const uint32_t n = uint32_t(l.testo.size());
    r.append(reinterpret_cast<const char*>(&n), sizeof n);
    r += l.testo;
    for (const auto& p : l.punti)
        for (const double v : p) {
            const int32_t c = int32_t(v);
            r.append(reinterpret_cast<const char*>(&c), sizeof c);
        }
    scrivi_tutto(fd, r);
}

// What a child sent: the codes of its whole records (an incomplete last one
// is dropped) and the number of passes it finished.
struct Ricevuto {
    std::vector<Letto> letti;
    size_t passate = 0;
    bool finito = false;  // the child ended on its own, every pass done
};

void leggi_record(const std::string& dati, Ricevuto& out) {
    size_t i = 0;
    while (i < dati.size()) {
        if (dati[i] == 'P') {
            ++out.passate;
            ++i;
            continue;
        }
        if (dati.size() - i < 5) break;
        uint32_t n = 0;
        std::memcpy(&n, dati.data() + i + 1, 4);
        if (dati.size() - i - 5 < size_t(n) + 32) break;
        Letto l{dati[i] == 'Q', dati.substr(i + 5, n), {}};
        for (int k = 0; k < 4; ++k) {
            int32_t c[2];
            std::memcpy(c, dati.data() + i + 5 + n + size_t(k) * 8, 8);
            l.punti.push_back({double(c[0]), double(c[1])});
        }
        out.letti.push_back(std::move(l));
        i += 5 + n + 32;
    }
}

// The grey levels of a picture, as the reader takes them.
struct Grigio {
    int w = 0, h = 0;
    std::vector<uint8_t> v;
    bool scuro(int x, int y) const { return v[size_t(y) * size_t(w) + size_t(x)] < 128; }
};

// The rows above and below row `y` whose dark and light pixels between x0
// and x1 are nearly those of row `y` itself: the height of a linear symbol
// read on that one row.
std::pair<int, int> altezza_barre(const Grigio& g, int x0, int x1, int y) {
    x0 = std::clamp(x0, 0, g.w - 1), x1 = std::clamp(x1, 0, g.w - 1), y = std::clamp(y, 0, g.h - 1);
    const auto simile = [&](int r) {
        int diversi = 0;
        for (int x = x0; x <= x1; ++x) diversi += g.scuro(x, r) != g.scuro(x, y);
        return diversi * 10 <= (x1 - x0 + 1);
    };
    int sopra = y, sotto = y;
    while (sopra > 0 && simile(sopra - 1)) --sopra;
    while (sotto < g.h - 1 && simile(sotto + 1)) ++sotto;
    return {sopra, sotto};
}

// One pass over a part of the picture: a cut (x0, y0, w, h) and the kinds
// looked for; `uno` reads a single symbol.
struct Passata {
    int x0, y0, w, h;
    ZXing::BarcodeFormats formati;
    bool uno = false;
    bool ritaglio = false;  // a strip or a tile: small, read as it is
};

// One pass, in the child: every code found goes to `fd`.
void leggi_passata(const Grigio& g, const Passata& p, int fd) {
    ZXing::DecodeHints opzioni;
    opzioni.setFormats(p.formati);
    opzioni.setTryHarder(true);
    opzioni.setTryRotate(true);
    if (p.ritaglio) {
        // Hundreds of cuts a page: one threshold for the whole cut, and no
        // smaller copies of it, keep them cheap; the whole page had the rest.
        opzioni.setTryDownscale(false);
        opzioni.setBinarizer(ZXing::Binarizer::GlobalHistogram);
    }
    const ZXing::ImageView vista(g.v.data() + size_t(p.y0) * size_t(g.w) + size_t(p.x0), p.w, p.h,
                                 ZXing::ImageFormat::Lum, g.w);
    ZXing::Results trovati;
    if (p.uno) {
        if (ZXing::Result r = ZXing::ReadBarcode(vista, opzioni); r.isValid()) trovati.push_back(std::move(r));
    } else {
        trovati = ZXing::ReadBarcodes(vista, opzioni);
    }
    for (const ZXing::Result& r : trovati) {
        if (!r.isValid()) continue;
        Punti punti = angoli(r.position());
        for (auto& q : punti) q[0] += p.x0, q[1] += p.y0;
        // A linear code's corners lie on the rows it was read on, not
        // always its whole height: the bars themselves are followed.
        if (!FORMATI_MATRICE.testFlag(r.format())) {
            double x0 = punti[0][0], x1 = x0, y = 0;
            for (const auto& q : punti) x0 = std::min(x0, q[0]), x1 = std::max(x1, q[0]), y += q[1] / 4;
            const auto [sopra, sotto] = altezza_barre(g, int(x0), int(x1), int(y));
            punti = {{{x0, double(sopra)}}, {{x1, double(sopra)}}, {{x1, double(sotto + 1)}}, {{x0, double(sotto + 1)}}};
        }
        invia(fd, {FORMATI_QR.testFlag(r.format()), r.text(), std::move(punti)});
    }
}

// Whether any pixel of the rectangle is dark.
bool qualcosa_di_scuro(const Grigio& g, int x0, int y0, int x1, int y1) {
    for (int y = std::max(0, y0); y <= std::min(g.h - 1, y1); ++y)
        for (int x = std::max(0, x0); x <= std::min(g.w - 1, x1); ++x)
            if (g.scuro(x, y)) return true;
    return false;
}

// The passes over a picture: the whole of it for every kind (split into a pass
// for each family of kinds if its child dies), then the strips
// and tiles of the detectors that look only at the middle. A strip whose
// middle rows are blank crosses no symbol, and a tile whose middle is light
// is not on an Aztec symbol's dark centre: those are left out.
std::vector<Passata> passate(const Grigio& g) {
    const int w = g.w, h = g.h;
    std::vector<Passata> out = {{0, 0, w, h, FORMATI_TUTTI}};
    for (const Ritaglio& s : STRISCE)
        for (int centro = s.passo / 2; centro < h; centro += s.passo)
            if (const auto [y0, alt] = taglio(centro, s.lato, h);
                alt > 0 && alt < h && qualcosa_di_scuro(g, 0, centro - 1, w - 1, centro + 1))
                out.push_back({0, y0, w, alt, ZXing::BarcodeFormat::DataMatrix, false, true});
    for (int cy = TESSERE.passo / 2; cy < h; cy += TESSERE.passo)
        for (int cx = TESSERE.passo / 2; cx < w; cx += TESSERE.passo) {
            const auto [x0, larg] = taglio(cx, TESSERE.lato, w);
            const auto [y0, alt] = taglio(cy, TESSERE.lato, h);
            if (larg > 0 && alt > 0 && qualcosa_di_scuro(g, cx - 2, cy - 2, cx + 2, cy + 2))
                out.push_back({x0, y0, larg, alt, ZXing::BarcodeFormat::Aztec, false, true});
        }
    return out;
}

// The passes from `da` on, in the child, each followed by a mark.
void leggi_passate(const Grigio& g, const std::vector<Passata>& tutte, size_t da, int fd) {
    for (size_t i = da; i < tutte.size(); ++i) {
        leggi_passata(g, tutte[i], fd);
        scrivi_tutto(fd, std::string(1, 'P'));
    }
}

// The passes from `da` on, run by a child process, as far as it got before
// it ended or `fine` came.
Ricevuto in_disparte(const Grigio& g, const std::vector<Passata>& tutte, size_t da,
                     std::chrono::steady_clock::time_point fine) {
    Ricevuto out;
    int tubo[2];
    if (::pipe2(tubo, O_CLOEXEC) != 0) return out;
    const pid_t figlio = ::fork();
    if (figlio < 0) {
        ::close(tubo[0]);
        ::close(tubo[1]);
        return out;
    }
    if (figlio == 0) {
        ::close(tubo[0]);
        // The reader's failed assertion says nothing the user can act on.
        if (const int nulla = ::open("/dev/null", O_WRONLY | O_CLOEXEC); nulla >= 0) ::dup2(nulla, 2);
        try {
            leggi_passate(g, tutte, da, tubo[1]);
        } catch (...) {
        }
        ::_exit(0);
    }
    ::close(tubo[1]);
    std::string dati;
    for (;;) {
        const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fine - std::chrono::steady_clock::now());
        if (resta.count() <= 0) {
            ::kill(figlio, SIGKILL);
            break;
        }
        pollfd p{tubo[0], POLLIN, 0};
        const int pronti = ::poll(&p, 1, int(resta.count()));
        if (pronti <= 0) continue;  // interrupted, or the time is up (checked above)
        char buf[4096];
        const ssize_t n = ::read(tubo[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        dati.append(buf, size_t(n));
    }
    ::close(tubo[0]);
    int stato = 0;
    while (::waitpid(figlio, &stato, 0) < 0 && errno == EINTR) {
    }
    leggi_record(dati, out);
    out.finito = WIFEXITED(stato) && WEXITSTATUS(stato) == 0 && da + out.passate == tutte.size();
    return out;
}

// Every pass, a child after another when one dies; the codes in the order found.
std::vector<Letto> leggi_codici(const ImmagineRgb& img) {
    Grigio g{img.larghezza, img.altezza, std::vector<uint8_t>(size_t(img.larghezza) * size_t(img.altezza))};
    for (size_t i = 0; i < g.v.size(); ++i) g.v[i] = ZXing::RGBToLum(img.pixel[i * 3], img.pixel[i * 3 + 1], img.pixel[i * 3 + 2]);
    std::vector<Passata> tutte = passate(g);
    const auto fine = std::chrono::steady_clock::now() + TEMPO_MASSIMO;
    std::vector<Letto> letti;
    const auto aggiungi = [&](const Ricevuto& r) {
        for (const Letto& l : r.letti)
            if (!gia_letto(letti, l.testo, l.punti)) letti.push_back(l);
    };
    size_t da = 0;
    while (da < tutte.size() && std::chrono::steady_clock::now() < fine) {
        const Ricevuto r = in_disparte(g, tutte, da, fine);
        aggiungi(r);
        if (r.finito) break;
        da += r.passate;  // the pass at `da` is the one its child died in
        if (da >= tutte.size()) break;
        const Passata morta = tutte[da];
        ++da;
        if (morta.formati == FORMATI_TUTTI) {
            // The whole page again, a pass for each family of kinds.
            const ZXing::BarcodeFormats famiglie[] = {FORMATI_MATRICE, FORMATI_LINEARI, FORMATI_EAN, FORMATI_ITF};
            size_t dove = da;
            for (const ZXing::BarcodeFormats f : famiglie) {
                Passata p = morta;
                p.formati = f;
                tutte.insert(tutte.begin() + std::ptrdiff_t(dove++), p);
            }
        } else if (!FORMATI_MATRICE.testFlags(morta.formati) && !morta.uno) {
            Passata una = morta;
            una.uno = true;
            aggiungi(in_disparte(g, {una}, 0, fine));
        }
    }
    return letti;
}

}  // namespace

std::vector<Codice> codici(std::string_view immagine) {
    ImmagineRgb img;
    try {
        img = decodifica_immagine(immagine);
    } catch (...) {
        return {};
    }
    return codici(img);
}

std::vector<Codice> codici(const ImmagineRgb& img) {
    std::vector<Codice> out;
    if (!coerente(img)) return out;
    const double W = img.larghezza, H = img.altezza;
    const std::vector<Letto> letti = leggi_codici(img);
    for (const bool qr : {true, false}) {
        try {
            std::vector<std::string> testi;
            std::vector<Punti> punti;
            for (const Letto& l : letti) {
                if (l.qr != qr) continue;
                testi.push_back(l.testo);
                punti.push_back(l.punti);
            }
            accoppia_codici(testi, punti, W, H, !qr, out);
        } catch (...) {
            // This kind's step ends; what it emitted stays.
        }
    }
    return out;
}

}  // namespace velisca::ocr
