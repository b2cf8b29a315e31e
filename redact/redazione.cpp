// Redaction on pixels: render, paint, rebuild from the images, verify.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>

#include "redact/interno.h"

namespace velisca::redact {

namespace {

using Orologio = std::chrono::steady_clock;

double secondi(Orologio::time_point da) {
    return std::chrono::duration<double>(Orologio::now() - da).count();
}

// What is kept of a page once it is finished: the JPEG for the output and,
// for a page at risk, what its verification found. The raw pixels (6.5 MB
// for an A4 page) and the lossless image read by verification are dropped
// with the page, so a long document costs its compressed pages only.
struct PaginaFinita {
    std::string jpeg;
    int larghezza = 0;
    int altezza = 0;
    bool verificata = false;
    bool ocr_assente = false;  // verification could not run
    std::vector<Residuo> residui;
};

// A page between its steps: its pixels with the bars painted so far, and
// the readings for verification made of it.
struct InLavorazione {
    ocr::ImmagineRgb img;
    int giri = 0;
};

// Phase times summed over the threads that work on the pages.
struct TempiCondivisi {
    std::mutex m;
    Tempi t;
    void aggiungi(double Tempi::*fase, double s) {
        std::lock_guard<std::mutex> g(m);
        t.*fase += s;
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// Forms of a text

Testo norm(VistaTesto s) { return maiuscolo(comprimi_spazi(s)); }

Testo compatto(VistaTesto s) {
    Testo out;
    out.reserve(s.size());
    for (char32_t c : s)
        if (!e_spazio(c)) out.push_back(c);
    // Upper-casing never produces white space, so removing it first is the same.
    return maiuscolo(out);
}

Residuo residuo_ocr_non_disponibile() {
    return {U"?", U"verifica OCR non disponibile su questo sistema", 0};
}

nlohmann::ordered_json residuo_json(const Residuo& r) {
    nlohmann::ordered_json j;
    j["ph"] = a_utf8(r.ph);
    j["value"] = a_utf8(r.value);
    j["pagina"] = r.pagina;
    return j;
}

Mappatura mappa_da_json(const nlohmann::ordered_json& j) {
    if (!j.is_object()) throw MappaNonValida("la mappa deve essere un oggetto JSON");
    Mappatura m;
    m.reserve(j.size());
    for (const auto& [ph, v] : j.items()) {
        if (ph == CHIAVE_ANTEPRIMA) continue;  // a map file's preview, no value
        if (!v.is_string()) throw MappaNonValida("il valore di " + ph + " non è un testo");
        m.emplace_back(da_utf8(ph), da_utf8(v.get_ref<const std::string&>()));
    }
    return m;
}

// ---------------------------------------------------------------------------
// Working values and the decisions on them

std::vector<Valore> valori_di_lavoro(const Mappatura& mapping) {
    std::vector<Valore> out;
    for (const auto& [ph, v] : mapping) {
        if (strip(v).size() < MIN_VALORE) continue;
        auto re = Engine::pattern(v);
        if (!re) continue;
        out.push_back({ph, v, std::move(re), norm(v), compatto(v)});
    }
    return out;
}

bool marca_testo(VistaTesto testo, const std::vector<Valore>& valori) {
    return std::any_of(valori.begin(), valori.end(), [&](const Valore& v) {
        return v.valore.size() >= MIN_MARCA_TESTO && v.re->trova(testo);
    });
}

bool riga_corrisponde(VistaTesto riga, const std::vector<Valore>& valori) {
    const Testo linea = norm(riga);
    const Testo comp = compatto(riga);
    return std::any_of(valori.begin(), valori.end(), [&](const Valore& v) {
        // Whatever the line repair did to its blanks (after full stops, after
        // a "CF" label), a line that holds the value's characters is covered:
        // the same test verification makes, so nothing it would find stays.
        if (v.compatto.size() >= MIN_RIGA_COMPATTA && comp.find(v.compatto) != Testo::npos) return true;
        if (v.valore.size() < MIN_RIGA_OCR) return false;
        if (v.re->trova(linea)) return true;
        return linea.size() > MIN_RIGA_CONTENUTA && v.normale.find(linea) != Testo::npos;
    });
}

bool righe_spezzate_corrispondono(VistaTesto prima, VistaTesto dopo, const std::vector<Valore>& valori) {
    const Testo a = compatto(prima), b = compatto(dopo);
    if (a.empty() || b.empty()) return false;
    const Testo insieme = a + b;
    return std::any_of(valori.begin(), valori.end(), [&](const Valore& v) {
        if (v.compatto.size() < MIN_RIGA_COMPATTA) return false;
        // Every place where the value crosses from the first line into the second.
        for (size_t p = insieme.find(v.compatto); p != Testo::npos; p = insieme.find(v.compatto, p + 1))
            if (p < a.size() && p + v.compatto.size() > a.size()) return true;
        return false;
    });
}

bool codice_corrisponde(const ocr::Codice& codice, const std::vector<Valore>& valori) {
    // A code without a position cannot be covered, and so marks nothing.
    if (!(codice.box.w > 0)) return false;
    const Testo comp = compatto(codice.payload);
    return std::any_of(valori.begin(), valori.end(), [&](const Valore& v) {
        return v.valore.size() >= MIN_CODICE && comp.find(v.compatto) != Testo::npos;
    });
}

std::vector<pdf::Rettangolo> rects_testo(const pdf::Pagina& pagina, VistaTesto testo, const Regex& re) {
    std::vector<pdf::Rettangolo> out;
    re.per_ogni(testo, [&](const Regex::Corrispondenza& m) {
        // A failed count or fetch keeps what it fetched and moves on to the next match.
        pagina.rettangoli(static_cast<int>(m.inizio()), static_cast<int>(m.fine() - m.inizio()), out);
    });
    return out;
}

// ---------------------------------------------------------------------------
// Bars

void dipingi(ocr::ImmagineRgb& img, double x0, double y0, double x1, double y1) {
    if (std::isnan(x0) || std::isnan(y0) || std::isnan(x1) || std::isnan(y1)) return;
    if (img.larghezza <= 0 || img.altezza <= 0) return;
    // Pixel k covers [k, k + 1): the rectangle touches floor(min) .. floor(max).
    const auto intervallo = [](double a, double b, int n) -> std::pair<int, int> {
        const double lo = std::floor(std::min(a, b)), hi = std::floor(std::max(a, b));
        if (hi < 0 || lo > n - 1) return {1, 0};
        return {static_cast<int>(std::max(lo, 0.0)), static_cast<int>(std::min(hi, double(n - 1)))};
    };
    const auto [c0, c1] = intervallo(x0, x1, img.larghezza);
    const auto [r0, r1] = intervallo(y0, y1, img.altezza);
    if (c0 > c1 || r0 > r1) return;
    const size_t riga = size_t(img.larghezza) * 3;
    for (int r = r0; r <= r1; ++r) {
        uint8_t* p = img.pixel.data() + size_t(r) * riga + size_t(c0) * 3;
        std::fill(p, p + size_t(c1 - c0 + 1) * 3, uint8_t(0));
    }
}

void dipingi_riquadro(ocr::ImmagineRgb& img, const ocr::Riquadro& b) {
    const double W = img.larghezza, H = img.altezza;
    dipingi(img, b.x * W, (1 - b.y - b.h) * H, (b.x + b.w) * W, (1 - b.y) * H);
}

void dipingi_rettangolo(ocr::ImmagineRgb& img, const pdf::Rettangolo& r, double altezza_pt) {
    // Only the page height takes part: rotation and a page box away from the
    // origin are not accounted for.
    dipingi(img, r.sinistra * SCALA - PAD, (altezza_pt - r.alto) * SCALA - PAD, r.destra * SCALA + PAD,
            (altezza_pt - r.basso) * SCALA + PAD);
}

// ---------------------------------------------------------------------------
// The redaction

Redazione redigi_pdf(std::string_view dati, const nlohmann::ordered_json& mapping, Tempi* tempi,
                     const Avanzamento& avanzamento) {
    const Mappatura m = mappa_da_json(mapping);
    return redigi_pdf(dati, m, tempi, avanzamento);
}

Redazione redigi_pdf(std::string_view dati, const Mappatura& mapping, Tempi* tempi, const Avanzamento& avanzamento) {
    const auto inizio_chiamata = Orologio::now();
    TempiCondivisi tc;
    const std::vector<Valore> valori = valori_di_lavoro(mapping);
    std::vector<PaginaFinita> pagine;

    {
        auto inizio = Orologio::now();
        // Open for the page loop only; closed on leaving this block, also on failure.
        const pdf::Documento doc = pdf::Documento::apri(std::string(dati));
        const int n = doc.pagine();
        if (n <= 0) throw PdfSenzaPagine("il PDF non ha pagine");
        pagine.resize(size_t(n));
        tc.aggiungi(&Tempi::rendering, secondi(inizio));
        std::mutex m_avanzamento;
        size_t fatte = 0;

        // A page goes through steps: the first renders it, paints the bars
        // of its text layer and reads it (the OCR pass); each further one
        // reads it again for verification. A thread free between two steps
        // of a page takes another page's, so the last pages of a document
        // do not wait for one thread each. PDFium calls queue on the
        // wrapper's lock, the OCR on the pool of engines.
        std::vector<InLavorazione> aperte(static_cast<size_t>(n));
        // A bar on every line and code of a reading that holds a value;
        // whether any was painted.
        const auto dipingi_letti = [&](ocr::ImmagineRgb& img, const ocr::Lettura& lettura) {
            bool dipinto = false;
            for (const ocr::Osservazione& o : lettura.righe)
                if (riga_corrisponde(o.testo, valori)) dipingi_riquadro(img, o.box), dipinto = true;
            // A value a line break cuts in two: both pieces go, each with its line.
            for (size_t k = 0; k + 1 < lettura.righe.size(); ++k) {
                const ocr::Osservazione &a = lettura.righe[k], &b = lettura.righe[k + 1];
                if (!righe_spezzate_corrispondono(a.testo, b.testo, valori)) continue;
                dipingi_riquadro(img, a.box);
                dipingi_riquadro(img, b.box);
                dipinto = true;
            }
            for (const ocr::Codice& c : lettura.codici)
                if (codice_corrisponde(c, valori)) dipingi_riquadro(img, c.box), dipinto = true;
            return dipinto;
        };
        const auto finisci = [&](size_t i) {
            auto inizio = Orologio::now();
            InLavorazione& p = aperte[i];
            PaginaFinita& fatta = pagine[i];
            fatta.jpeg = ocr::codifica_jpeg(p.img, JPEG_QUALITA);
            fatta.larghezza = p.img.larghezza;
            fatta.altezza = p.img.altezza;
            p = InLavorazione{};  // the pixels go with the page
            tc.aggiungi(&Tempi::scrittura, secondi(inizio));
            if (avanzamento) {
                std::lock_guard<std::mutex> g(m_avanzamento);
                avanzamento(++fatte, size_t(n));
            }
        };
        // Verification on the finished page: what a reading still shows. A
        // value it still reads on a line (or code) of its own gets that bar
        // too, and the page is to be read again (true): the pass can misread
        // a code by one character where the page, read once more around the
        // new bars, gives it whole. Otherwise the page is finished. The time
        // from `inizio` (the reading's start) counts as verification.
        const auto verifica = [&](size_t i, const ocr::Lettura& lettura, Orologio::time_point inizio) {
            InLavorazione& p = aperte[i];
            PaginaFinita& fatta = pagine[i];
            Testo letto;  // the page's plain text (lines, then codes), compact
            for (const ocr::Osservazione& o : lettura.righe) letto += compatto(o.testo);
            for (const ocr::Codice& c : lettura.codici) letto += compatto(c.payload);
            fatta.residui.clear();
            for (const Valore& v : valori)
                if (v.compatto.size() >= MIN_VERIFICA && letto.find(v.compatto) != Testo::npos)
                    fatta.residui.push_back({v.ph, v.valore, static_cast<int>(i) + 1});
            const bool ancora = !fatta.residui.empty() && p.giri < RIPASSI_VERIFICA && dipingi_letti(p.img, lettura);
            ++p.giri;
            tc.aggiungi(&Tempi::verifica, secondi(inizio));
            if (!ancora) finisci(i);
            return ancora;
        };

        ocr::a_passi(size_t(n), [&](size_t i, size_t passo) {
            InLavorazione& p = aperte[i];
            PaginaFinita& fatta = pagine[i];
            if (passo > 0) {
                // A reading for verification.
                const auto inizio = Orologio::now();
                ocr::Lettura lettura;
                try {
                    lettura = ocr::leggi(p.img);
                } catch (const ocr::OcrNonDisponibile&) {
                    fatta.ocr_assente = true;
                    tc.aggiungi(&Tempi::verifica, secondi(inizio));
                    finisci(i);
                    return false;
                }
                return verifica(i, lettura, inizio);
            }

            auto inizio = Orologio::now();
            bool a_rischio = false;
            {
                const pdf::Pagina pagina = doc.pagina(int(i));
                const double altezza_pt = pagina.dimensione().altezza;
                const Testo testo = pagina.testo();
                const bool scansione = strip(testo).size() < SOGLIA_SCANSIONE;
                p.img = pagina.renderizza(SCALA);
                if (!scansione) {
                    for (const Valore& v : valori)
                        for (const pdf::Rettangolo& r : rects_testo(pagina, testo, *v.re))
                            dipingi_rettangolo(p.img, r, altezza_pt);
                    a_rischio = marca_testo(testo, valori);
                } else {
                    a_rischio = true;  // a scanned page is verified in any case
                }
            }
            tc.aggiungi(&Tempi::rendering, secondi(inizio));

            // The OCR pass: lines and codes read from the page with its
            // text-layer bars.
            inizio = Orologio::now();
            std::optional<ocr::Lettura> passata;
            bool barre_ocr = false;
            try {
                passata = ocr::leggi(p.img);
                barre_ocr = dipingi_letti(p.img, *passata);
                a_rischio = a_rischio || barre_ocr;
            } catch (const ocr::OcrNonDisponibile&) {
                a_rischio = true;
            }
            tc.aggiungi(&Tempi::ocr, secondi(inizio));

            if (!a_rischio) {
                finisci(i);
                return false;
            }
            fatta.verificata = true;
            // A page the pass painted nothing on is the picture the pass
            // read, and reading is deterministic: its reading is reused.
            if (barre_ocr || !passata) return true;
            return verifica(i, *passata, Orologio::now());
        });
    }

    // The output: the page images and nothing else, each page the size of its
    // image at DPI.
    auto inizio = Orologio::now();
    Redazione out;
    {
        pdf::Documento nuovo = pdf::Documento::nuovo();
        for (PaginaFinita& p : pagine) {
            nuovo.aggiungi_pagina_jpeg(p.jpeg, p.larghezza * 72.0 / DPI, p.altezza * 72.0 / DPI);
            std::string().swap(p.jpeg);
        }
        out.pdf = nuovo.salva();
    }
    tc.aggiungi(&Tempi::scrittura, secondi(inizio));

    // Residuals in page order, within a page in mapping order. A verification
    // that could not run ends the list with its one record.
    Tempi& t = tc.t;
    for (const PaginaFinita& p : pagine) {
        if (!p.verificata) continue;
        if (p.ocr_assente) {
            out.residui.push_back(residuo_ocr_non_disponibile());
            break;
        }
        out.residui.insert(out.residui.end(), p.residui.begin(), p.residui.end());
    }
    t.verificate = size_t(std::count_if(pagine.begin(), pagine.end(), [](const PaginaFinita& p) { return p.verificata; }));
    t.pagine = pagine.size();
    t.parete = secondi(inizio_chiamata);
    if (tempi) *tempi = t;
    return out;
}

}  // namespace velisca::redact
