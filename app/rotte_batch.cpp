// POST /api/mask_batch: several documents masked in one request, answered as
// one ZIP built in memory. A document that fails is written into the summary
// and the next one follows.
#include <archive.h>
#include <archive_entry.h>
#include <httplib.h>

#include <ctime>
#include <memory>
#include <mutex>
#include <set>

#include "app/interno.h"
#include "documenti/documenti.h"
#include "redact/redact.h"

namespace velisca::app {

namespace {

// A ZIP archive written into a string: deflate, UTF-8 names with the format's
// UTF-8 flag, entries 0600 stamped with the local time of writing.
class ZipInMemoria {
public:
    ZipInMemoria() : a_(archive_write_new(), archive_write_free) {
        if (!a_) throw ErroreZip("archivio ZIP: memoria insufficiente");
        controlla(archive_write_set_format_zip(a_.get()));
        controlla(archive_write_set_options(a_.get(), "zip:compression=deflate,zip:hdrcharset=UTF-8"));
        // No blocking: the archive ends where its last record ends.
        controlla(archive_write_set_bytes_per_block(a_.get(), 0));
        controlla(archive_write_open(a_.get(), this, nullptr, &ZipInMemoria::scrivi, nullptr));
    }

    void aggiungi(const std::string& nome_utf8, std::string_view dati) {
        std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(archive_entry_new(), archive_entry_free);
        if (!e) throw ErroreZip("archivio ZIP: memoria insufficiente");
        archive_entry_set_pathname_utf8(e.get(), nome_utf8.c_str());
        archive_entry_set_filetype(e.get(), AE_IFREG);
        archive_entry_set_perm(e.get(), 0600);
        archive_entry_set_size(e.get(), static_cast<la_int64_t>(dati.size()));
        archive_entry_set_mtime(e.get(), std::time(nullptr), 0);
        controlla(archive_write_header(a_.get(), e.get()));
        size_t scritti = 0;
        while (scritti < dati.size()) {
            const la_ssize_t n = archive_write_data(a_.get(), dati.data() + scritti, dati.size() - scritti);
            if (n <= 0) controlla(ARCHIVE_FATAL);
            scritti += static_cast<size_t>(n);
        }
        controlla(archive_write_finish_entry(a_.get()));
    }

    std::string chiudi() {
        controlla(archive_write_close(a_.get()));
        return std::move(dati_);
    }

private:
    static la_ssize_t scrivi(struct archive*, void* io, const void* buf, size_t n) {
        static_cast<ZipInMemoria*>(io)->dati_.append(static_cast<const char*>(buf), n);
        return static_cast<la_ssize_t>(n);
    }

    void controlla(int esito) {
        if (esito >= ARCHIVE_WARN) return;
        const char* msg = archive_error_string(a_.get());
        throw ErroreZip(std::string("archivio ZIP: ") + (msg ? msg : "errore di scrittura"));
    }

    std::unique_ptr<struct archive, int (*)(struct archive*)> a_;
    std::string dati_;
};

// A file's failure as the single-file routes word it: a message written for
// the user as it stands, any other failure by its kind only (what() may be a
// library's English, or name a folder).
std::string errore_del_file(const std::exception& e) {
    if (dynamic_cast<const FormatoNonValido*>(&e) || dynamic_cast<const RichiestaNonValida*>(&e) ||
        dynamic_cast<const ErroreDisco*>(&e) || dynamic_cast<const ErroreRegex*>(&e) ||
        dynamic_cast<const RiconoscitoreNonValido*>(&e))
        return e.what();
    return "errore inatteso sul file (" + documenti::tipo_errore(e) + ")";
}

bool finisce_pdf(const std::string& nome) {
    return finisce_con(minuscolo(da_utf8(nome)), U".pdf");
}

}  // namespace

// The upload's name less any folder part; "documento" when it has none.
std::string nome_base(const std::string& filename) {
    const size_t barra = filename.find_last_of("/\\");
    std::string n = barra == std::string::npos ? filename : filename.substr(barra + 1);
    return n.empty() ? "documento" : n;
}

// Less the last extension: a last dot that is neither the first nor the last
// character starts it (".env" and "notes." are their own stems).
std::string stem(const std::string& nome) {
    const size_t punto = nome.rfind('.');
    if (punto == std::string::npos || punto == 0 || punto + 1 == nome.size()) return nome;
    return nome.substr(0, punto);
}

std::string stem_oscurato(const std::string& s, const Mappatura& m) {
    Testo t = da_utf8(s);
    std::vector<const std::pair<Testo, Testo>*> voci;
    for (const auto& voce : m)
        if (strip(voce.second).size() >= 2) voci.push_back(&voce);
    std::stable_sort(voci.begin(), voci.end(), [](const auto* a, const auto* b) { return a->second.size() > b->second.size(); });
    for (const auto* voce : voci) {
        const std::vector<Testo> pezzi = dividi_spazi(voce->second);
        if (pezzi.empty()) continue;
        // Not inside a longer word of the name, whatever separates the words.
        Testo sorgente = U"(?<![\\p{L}\\p{Nd}])";
        for (size_t i = 0; i < pezzi.size(); ++i) {
            if (i) sorgente += U"[\\s_.\\-]+";
            sorgente += escape_regex(pezzi[i]);
        }
        sorgente += U"(?![\\p{L}\\p{Nd}])";
        t = Regex(sorgente, Regex::IGNORA_MAIUSCOLE | Regex::SENZA_JIT).sostituisci(t, voce->first);
    }
    return a_utf8(t);
}

std::string nome_oscurato(const std::string& nome, const Mappatura& m) {
    const std::string s = stem(nome);
    return stem_oscurato(s, m) + nome.substr(s.size());
}

std::string stem_libero(const std::string& s, std::set<std::string>& usati) {
    std::string scelto = s;
    for (int n = 2; usati.count(scelto); ++n) scelto = s + "-" + std::to_string(n);
    usati.insert(scelto);
    return scelto;
}

// Two uploads of one batch with names that give the same map file name would
// be saved under one name within the same second, the later replacing the
// earlier: the repeat is saved under its name with "-2", "-3"... before the
// extension, so that the archive folder keeps both mappings.
std::string nome_per_archivio(const std::string& nome, std::set<std::string>& salvati) {
    std::string candidato = nome;
    const std::string s = stem(nome), ext = nome.substr(s.size());
    for (int n = 2; salvati.count(nome_sicuro(candidato)); ++n) candidato = s + "-" + std::to_string(n) + ext;
    salvati.insert(nome_sicuro(candidato));
    return candidato;
}

Lotto maschera_lotto(Stato& st, const std::vector<DocumentoLotto>& caricati, const std::string& profilo,
                     const std::vector<std::string>& esclusi,
                     const std::function<void(size_t, const std::string&)>& avanzamento,
                     const redact::Avanzamento& pagine, const std::optional<std::string>& pratica, bool oscurati) {
    ZipInMemoria zip;
    std::optional<ZipInMemoria> solo;
    if (oscurati) solo.emplace();
    // A masked file goes into both archives.
    const auto aggiungi = [&](const std::string& nome, std::string_view dati) {
        zip.aggiungi(nome, dati);
        if (solo) solo->aggiungi(nome, dati);
    };
    nlohmann::ordered_json riepilogo = nlohmann::ordered_json::array();
    std::set<std::string> stems_usati, salvati;
    for (size_t k = 0; k < caricati.size(); ++k) {
        const DocumentoLotto& f = caricati[k];
        const std::string nome = nome_base(f.filename);
        if (avanzamento) avanzamento(k, nome);
        try {
            nlohmann::json resoconto;
            // The redaction and the masked document are made before the map
            // is saved (and the pratica changed). A redaction that fails
            // keeps the map out of the archive, but the text and its map go
            // into the ZIP, so the pratica keeps what they use.
            std::optional<redact::Redazione> red;
            std::optional<std::string> redazione_fallita;
            std::optional<DocumentoLottoMascherato> documento;
            std::string scelto;  // taken by a document that could be masked
            const auto salva = [&](const Risultato& r) -> std::optional<std::string> {
                // Named without the values they hide: the entries go to the assistant.
                scelto = stem_libero(stem_oscurato(stem(nome), r.mapping), stems_usati);
                if (finisce_pdf(nome) && !r.mapping.empty()) {
                    try {
                        red = redact::redigi_pdf(f.dati, r.mapping, nullptr, pagine);
                    } catch (const std::exception& e) {
                        // Worded as POST /api/redact words it.
                        redazione_fallita = "PDF non redigibile (" + documenti::tipo_errore(e) + ")";
                        return std::nullopt;
                    }
                }
                // A DOCX or workbook also in its own format, masked.
                documento = maschera_per_lotto(nome, scelto, f.dati, r.mapping);
                if (r.mapping.empty()) return std::nullopt;
                return salva_in_archivio(st.archivio, nome_per_archivio(nome, salvati), r.mapping, r.masked_text);
            };
            // A value only a chart or a property of a DOCX holds is masked and counted here too.
            const EsitoFile esito = oscura_file(st, f.dati, nome, profilo, esclusi, nullptr, pratica, &resoconto, salva,
                                                nullptr, con_altre_parti(st, f.dati, nome, profilo, esclusi, nullptr));
            if (esito.messaggio) {
                riepilogo.push_back({{"file", nome}, {"errore", *esito.messaggio}});
                continue;
            }
            const Risultato& r = *esito.risultato;
            aggiungi(scelto + ".masked.txt", a_utf8(r.masked_text));
            zip.aggiungi(scelto + ".map.json", json_file(mappatura_json(r.mapping)));
            if (redazione_fallita) {
                riepilogo.push_back({{"file", nome}, {"errore", *redazione_fallita}});
                continue;
            }
            nlohmann::ordered_json residui = nullptr;
            if (red) {
                aggiungi(scelto + ".redatto.pdf", red->pdf);
                residui = red->residui.size();
            }
            if (documento && documento->documento) aggiungi(documento->nome, documento->documento->dati);
            riepilogo.push_back({{"file", nome},
                                 {"entita", r.mapping.size()},
                                 {"leaks", r.leaks.size()},
                                 {"residui_pdf", residui}});
            if (documento && documento->documento) {
                riepilogo.back()["residui_documento"] = documento->documento->residui.size();
                riepilogo.back()["immagini"] = documento->documento->immagini;
            } else if (documento) {
                riepilogo.back()["errore_documento"] = documento->errore;
            }
            if (!r.riconoscitori_saltati.empty())
                riepilogo.back()["riconoscitori_saltati"] =
                    nlohmann::ordered_json::parse(saltati_json(r.riconoscitori_saltati).dump());
            if (pratica) {
                riepilogo.back()["nuovi"] = resoconto["nuovi"];
                riepilogo.back()["noti"] = resoconto["noti"];
            }
        } catch (const std::exception& e) {
            riepilogo.push_back({{"file", nome}, {"errore", errore_del_file(e)}});
        }
    }
    zip.aggiungi("riepilogo.json", json_file(riepilogo));
    return {zip.chiudi(), solo ? solo->chiudi() : std::string(), std::move(riepilogo)};
}

void registra_rotte_batch(httplib::Server& s, Stato& st) {
    s.Post("/api/mask_batch", [&st](const httplib::Request& req, httplib::Response& res) {
        const auto campo_profilo = req.files.find("profile");
        const std::string profilo = campo_profilo != req.files.end() ? campo_profilo->second.content : "persona";
        std::vector<std::string> esclusi;
        for (auto [i, fine] = req.files.equal_range("exclude_tags"); i != fine; ++i) esclusi.push_back(i->second.content);
        // Parts of one name keep the order in which they were sent.
        std::vector<DocumentoLotto> files;
        for (auto [i, fine] = req.files.equal_range("files"); i != fine; ++i)
            files.push_back({i->second.filename, i->second.content});
        if (files.empty()) {
            rispondi_errore(res, 400, "nessun file");
            return;
        }
        const auto campo_p = campo_modulo(req, "pratica");
        const auto pratica = campo_p ? pratica_facoltativa(*campo_p) : std::nullopt;

        // The page can follow the files and pages as they are worked on (GET /api/progress).
        const Seguito seguito(st.avanzamenti, campo_modulo(req, "avanzamento").value_or(std::string()));
        std::function<void(size_t, const std::string&)> su_file;
        redact::Avanzamento su_pagine;
        nlohmann::json corrente;  // written by the request's thread, then by the page threads one at a time
        std::mutex m;
        if (seguito.attivo()) {
            su_file = [&, n = files.size()](size_t k, const std::string& nome) {
                std::lock_guard<std::mutex> g(m);
                corrente = {{"fase", "lotto"}, {"file", nome}, {"indice", k + 1}, {"file_totali", n}};
                seguito.imposta(corrente);
            };
            su_pagine = [&](size_t fatte, size_t pagine) {
                std::lock_guard<std::mutex> g(m);
                corrente["pagine_fatte"] = fatte;
                corrente["pagine"] = pagine;
                seguito.imposta(corrente);
            };
            seguito.imposta({{"fase", "lotto"}, {"file_totali", files.size()}});
        }
        Lotto lotto = maschera_lotto(st, files, profilo, esclusi, su_file, su_pagine, pratica);

        res.status = 200;
        res.body = std::move(lotto.zip);
        res.set_header("Content-Type", "application/zip");
        res.set_header("Content-Disposition", "attachment; filename=\"velisca-" + stampa_ora_locale() + ".zip\"");
    });
}

}  // namespace velisca::app
