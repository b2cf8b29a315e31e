// Choosing the reader, plain-text decoding, PDF text (with OCR for pages that
// carry almost no text) and the masking of an uploaded file.
#include "documenti/documenti.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <map>
#include <new>
#include <set>

#include "documenti/pdfium.h"
#include "ocr/ocr.h"

namespace velisca {

namespace documenti {

namespace {

// Windows-1252 bytes 0x80-0x9F; 0 marks the five undefined bytes.
constexpr char32_t CP1252_ALTI[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

std::optional<Testo> da_cp1252(std::string_view dati) {
    Testo out;
    out.reserve(dati.size());
    for (unsigned char b : dati) {
        if (b >= 0x80 && b <= 0x9F) {
            const char32_t c = CP1252_ALTI[b - 0x80];
            if (c == 0) return std::nullopt;
            out.push_back(c);
        } else {
            out.push_back(b);
        }
    }
    return out;
}

Testo unisci_a_capo(const std::vector<Testo>& righe) {
    Testo out;
    for (size_t i = 0; i < righe.size(); ++i) {
        if (i) out.push_back(U'\n');
        out += righe[i];
    }
    return out;
}

// CR LF -> LF, then every remaining CR -> LF.
Testo normalizza_a_capo(const Testo& t) {
    Testo out;
    out.reserve(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == U'\r') {
            out.push_back(U'\n');
            if (i + 1 < t.size() && t[i + 1] == U'\n') ++i;
        } else {
            out.push_back(t[i]);
        }
    }
    return out;
}

// 220 dpi, or less for a page so large that its rendering would exceed
// LIMITE_PIXEL_OCR: such a page is still read, at a lower resolution.
double scala_ocr(const pdf::Dimensione& d) {
    const double area = std::max(d.larghezza, 1.0) * std::max(d.altezza, 1.0);
    const double massima = std::sqrt(double(LIMITE_PIXEL_OCR) / area) * 0.999;
    return std::min(SCALA_OCR, massima);
}

}  // namespace

namespace {

[[noreturn]] void binario(std::string_view dati) {
    // A program or a library is no document to convert.
    if (dati.starts_with("\x7f" "ELF") || dati.starts_with("MZ") || dati.starts_with("\xcf\xfa\xed\xfe") ||
        dati.starts_with("\xca\xfe\xba\xbe"))
        throw FormatoNonValido("è un programma, non un documento: si oscurano PDF, DOCX, XLSX, testi e immagini");
    throw FormatoNonValido("file binario non riconosciuto: si oscurano PDF, DOCX, XLSX, testi e immagini");
}

}  // namespace

Testo decodifica(std::string_view dati) {
    if (utf8_valido(dati)) return da_utf8(dati);
    if (std::optional<Testo> t = da_cp1252(dati)) {
        if (size_t(std::count(t->begin(), t->end(), U'\0')) < LIMITE_NUL) return *t;
    }
    Testo t = da_utf8(dati);  // each maximal invalid sequence becomes one U+FFFD
    if (!t.empty()) {
        const auto cattivi = std::count_if(t.begin(), t.end(), [](char32_t c) { return c == U'\uFFFD' || c == U'\0'; });
        if (double(cattivi) / double(t.size()) > RAPPORTO_BINARIO) binario(dati);
    }
    return t;
}

Testo estrai_pdf(std::string_view dati) {
    std::optional<pdf::Documento> doc;
    try {
        doc = pdf::Documento::apri(std::string(dati));
    } catch (const pdf::ErrorePdf& e) {
        if (e.password()) throw FormatoNonValido("PDF protetto da password \u2014 sbloccalo prima");
        throw;
    }
    const size_t n = size_t(doc->pagine());
    // Pages are read side by side and put together in order: the first page
    // in order that fails, or that takes the text past LIMITE_TESTO, ends the
    // extraction as reading them one by one would.
    std::vector<Testo> pagine(n);
    std::vector<std::exception_ptr> errori(n);
    std::vector<char> lette(n, 0);
    std::atomic<size_t> letti{0};  // characters of the pages read so far
    std::atomic<bool> ocr_disponibile{true};
    ocr::in_parallelo(n, [&](size_t i) {
        // The pages read so far already exceed the limit: the document's
        // text is too long whatever this page holds.
        if (letti.load() > LIMITE_TESTO) return;
        try {
            const pdf::Pagina p = doc->pagina(int(i));
            Testo testo = p.testo();
            const size_t proprio = strip(testo).size();
            if (proprio < SOGLIA_OCR && ocr_disponibile) {
                const ocr::ImmagineRgb img = p.renderizza(scala_ocr(p.dimensione()));
                try {
                    Testo letto = ocr::testo(img);
                    if (strip(letto).size() > proprio) testo = std::move(letto);
                } catch (const ocr::OcrNonDisponibile&) {
                    // The page keeps its own text; the next ones would fail the same way.
                    ocr_disponibile = false;
                }
            }
            letti += testo.size() + 1;
            pagine[i] = std::move(testo);
        } catch (...) {
            errori[i] = std::current_exception();
        }
        lette[i] = 1;
    });
    size_t totale = 0;
    for (size_t i = 0; i < n; ++i) {
        if (errori[i]) std::rethrow_exception(errori[i]);
        totale += pagine[i].size() + 1;
        if (totale > LIMITE_TESTO || !lette[i]) throw TestoTroppoLungo("testo estratto troppo lungo");
    }
    return normalizza_a_capo(unisci_a_capo(pagine));
}

std::string testo_troppo_lungo() {
    return "il documento contiene troppo testo (oltre " + std::to_string(LIMITE_TESTO >> 20) +
           " milioni di caratteri) — dividilo in file più piccoli";
}

std::string tipo_errore(const std::exception& e) {
    // What the user reads between the parentheses: the kind of failure in
    // words, never the name a class has in the code.
    static const std::map<std::string, std::string> NOMI = {
        {"ErroreZip", "archivio ZIP danneggiato"},
        {"ErroreXml", "XML non valido"},
        {"ErroreOoxml", "parti del documento mancanti o incoerenti"},
        {"TestoTroppoLungo", "testo troppo lungo"},
        {"ErrorePdf", "PDF non leggibile"},
        {"OcrNonDisponibile", "lettura delle immagini non disponibile"},
        {"ImmagineNonValida", "immagine non valida"},
        {"ErroreOcr", "lettura delle immagini non riuscita"},
        {"ErroreRegex", "ricerca troppo complessa"},
        {"MappaNonValida", "mappa non valida"},
        {"PdfSenzaPagine", "PDF senza pagine"},
        {"ErroreScritturaPdf", "scrittura del PDF non riuscita"},
    };
    if (const auto* v = dynamic_cast<const Errore*>(&e)) {
        const auto it = NOMI.find(v->tipo());
        if (it != NOMI.end()) return it->second;
    }
    if (dynamic_cast<const std::bad_alloc*>(&e)) return "memoria esaurita";
    return "errore interno";
}

}  // namespace documenti

namespace {

bool finisce_con_una(const Testo& nome, const std::vector<Testo>& finali) {
    return std::any_of(finali.begin(), finali.end(), [&](const Testo& f) { return finisce_con(nome, f); });
}

}  // namespace

Testo estrai_testo(std::string_view dati, std::string_view nome_file) {
    using namespace documenti;
    const Testo nome = minuscolo(da_utf8(nome_file));
    if (dati.empty()) throw FormatoNonValido("il file \u00E8 vuoto");
    if (finisce_con_una(nome, NON_SUPPORTATI)) {
        const Testo estensione = nome.substr(nome.rfind(U'.') + 1);
        throw FormatoNonValido("formato " + a_utf8(estensione) + " non supportato \u2014 salvalo come PDF o DOCX");
    }
    const bool pdf = finisce_con(nome, U".pdf");
    const bool docx = finisce_con(nome, U".docx");
    const bool xlsx = finisce_con(nome, U".xlsx") || finisce_con(nome, U".xlsm");
    const bool immagine = finisce_con_una(nome, IMMAGINI);
    if (!pdf && !docx && !xlsx && !immagine) return decodifica(dati);
    try {
        if (pdf) return estrai_pdf(dati);
        if (docx) return estrai_docx(dati);
        if (xlsx) return estrai_xlsx(dati);
        return ocr::testo(dati);
    } catch (const FormatoNonValido&) {
        throw;
    } catch (const TestoTroppoLungo&) {
        throw FormatoNonValido(testo_troppo_lungo());
    } catch (const std::exception& e) {
        throw FormatoNonValido("documento illeggibile o corrotto (" + tipo_errore(e) + ")");
    }
}

std::optional<std::string> controlla_file(std::string_view dati, std::string_view nome_file) {
    using namespace documenti;
    const Testo nome = minuscolo(da_utf8(nome_file));
    try {
        if (dati.empty()) throw FormatoNonValido("il file \u00E8 vuoto");
        if (finisce_con_una(nome, NON_SUPPORTATI)) {
            estrai_testo(dati, nome_file);  // the refusal with its advice
        } else if (finisce_con(nome, U".pdf")) {
            try {
                const pdf::Documento d = pdf::Documento::apri(std::string(dati));
                if (d.pagine() <= 0) return "il PDF non ha pagine";
            } catch (const pdf::ErrorePdf& e) {
                if (e.password()) return "PDF protetto da password \u2014 sbloccalo prima";
                throw FormatoNonValido("documento illeggibile o corrotto (" + tipo_errore(e) + ")");
            }
        } else if (finisce_con_una(nome, IMMAGINI)) {
            // Read at masking time; only what cannot be an image at all is refused here.
            if (dati.size() < 16) return "l'immagine non si può leggere (file troppo piccolo)";
        } else {
            // DOCX and workbooks are read whole (no OCR); text is decoded.
            if (solo_spazi(estrai_testo(dati, nome_file))) return "documento senza testo estraibile";
        }
    } catch (const FormatoNonValido& e) {
        return std::string(e.what());
    } catch (const std::exception& e) {
        return "documento illeggibile o corrotto (" + tipo_errore(e) + ")";
    }
    return std::nullopt;
}

namespace {

size_t occorrenze(VistaTesto testo, VistaTesto ph) {
    size_t n = 0;
    for (size_t p = testo.find(ph); p != VistaTesto::npos; p = testo.find(ph, p + ph.size())) ++n;
    return n;
}

}  // namespace

void allinea_al_documento(Risultato& r, std::string_view dati, const std::string& nome_file) {
    Testo testo;
    try {
        testo = estrai_testo(documenti::maschera_documento(dati, nome_file, r.mapping).dati, nome_file);
    } catch (const std::exception&) {
        // A package the writer refuses keeps the text's result; its download says why.
        return;
    }
    const Mappatura prima = r.mapping;
    Mappatura mapping;
    std::vector<Entita> entita;
    for (size_t i = 0; i < r.mapping.size(); ++i) {
        const size_t n = occorrenze(testo, r.mapping[i].first);
        // A value the document cannot hold as one piece (it runs across two
        // cells) is no value of this upload.
        if (!n) continue;
        mapping.push_back(r.mapping[i]);
        for (Entita& e : r.entities)
            if (e.ph == r.mapping[i].first) {
                e.count = n;
                entita.push_back(std::move(e));
                break;
            }
    }
    r.leaks.clear();
    for (const auto& [ph, valore] : prima)
        if (valore.size() >= 3)
            if (const auto re = Engine::pattern(valore); re && re->trova(testo)) r.leaks.push_back({ph, valore});
    r.mapping = std::move(mapping);
    r.entities = std::move(entita);
    r.masked_text = std::move(testo);
}

EsitoFile oscura_bytes(const Engine& engine, std::string_view dati, const std::string& nome_file,
                       std::string_view profilo, const std::vector<std::string>& esclusi,
                       const std::function<ListePersonali()>& liste, const nlohmann::json* manuali,
                       const Mappatura* base) {
    EsitoFile esito;
    Testo testo;
    try {
        testo = estrai_testo(dati, nome_file);
    } catch (const FormatoNonValido& e) {
        esito.messaggio = e.what();
        return esito;
    } catch (const std::exception& e) {
        esito.messaggio = "errore inatteso sul file (" + documenti::tipo_errore(e) + ")";
        return esito;
    }
    if (solo_spazi(testo)) {
        esito.messaggio = "documento senza testo estraibile";
        return esito;
    }
    const ListePersonali l = liste ? liste() : ListePersonali{};
    esito.risultato = engine.oscura(testo, profilo, &esclusi, &l, manuali, base);
    esito.filename = nome_file;
    if (documenti::pacchetto_riscrivibile(nome_file)) allinea_al_documento(*esito.risultato, dati, nome_file);
    return esito;
}

Mappatura con_le_altre_parti(const Engine& engine, std::string_view dati, std::string_view nome_file,
                             std::string_view profilo, const std::vector<std::string>& esclusi,
                             const ListePersonali& liste, const nlohmann::json* manuali, const Mappatura& mappa,
                             const Mappatura* base) {
    const Testo altre = documenti::testo_delle_parti(dati, nome_file);
    if (solo_spazi(altre)) return mappa;
    Mappatura tutte = mappa;
    std::set<Testo> chiavi;
    for (const auto& voce : mappa) chiavi.insert(voce.first);
    if (base)
        for (const auto& voce : *base)
            if (!chiavi.count(voce.first)) tutte.push_back(voce);
    const Risultato r = engine.oscura(altre, profilo, &esclusi, &liste, manuali, &tutte);
    Mappatura out = mappa;
    for (const auto& voce : r.mapping)
        if (chiavi.insert(voce.first).second) out.push_back(voce);
    return out;
}

}  // namespace velisca
