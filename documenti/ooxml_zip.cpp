// The ZIP side of DOCX and workbook packages: entries listed and inflated
// from memory within a limit checked while inflating, entry names that
// could not come from an office program refused, packages written again
// with deflate. Every libarchive object has an owner.
#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "documenti/documenti.h"
#include "documenti/ooxml_interno.h"

namespace velisca::documenti::ooxml {

namespace {

// libarchive can return a null message when it recorded none, and building a std::string from null
// is undefined, hence the fallback text.
std::string errore_di(archive* a) {
    const char* s = archive_error_string(a);
    return s ? s : "errore sconosciuto";
}

// A part's name as a message can show it: valid UTF-8, not too long.
std::string nome_mostrato(std::string_view nome) {
    // The cut is made on decoded text, not on bytes, so it can't split a multi-byte character.
    Testo t = da_utf8(nome);
    if (t.size() > 80) t = t.substr(0, 80) + U"\u2026";
    return a_utf8(t);
}

// "../", "..\" or an absolute name: an entry that would land outside the
// package if anything extracted it.
bool percorso_ammesso(std::string_view nome) {
    if (nome.empty() || nome.front() == '/' || nome.front() == '\\') return false;
    // A colon in second place marks a drive, as in "C:\x", which is absolute without a leading
    // slash.
    if (nome.size() >= 2 && nome[1] == ':') return false;
    size_t i = 0;
    // Compares whole segments, split at either slash: "a/.." gives "a", then "..", and is refused,
    // while "a..b" passes. With <=, a name ending in a slash gets one last empty segment; j then
    // equals the size, so i passes it and the loop ends.
    while (i <= nome.size()) {
        size_t j = nome.find_first_of("/\\", i);
        if (j == std::string_view::npos) j = nome.size();
        if (nome.substr(i, j - i) == "..") return false;
        i = j + 1;
    }
    return true;
}

constexpr char OLE[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

}  // namespace

void LiberaArchivio::operator()(archive* a) const noexcept {
    // A writer left in its fatal state keeps its output buffer until closed.
    if (scrittura) archive_write_close(a);
    // archive_free serves readers and writers alike, so one deleter covers both.
    archive_free(a);
}

Archivio nuovo_lettore() {
    Archivio a(archive_read_new(), LiberaArchivio{false});
    if (!a) throw std::bad_alloc();
    return a;
}

Archivio nuovo_scrittore() {
    Archivio a(archive_write_new(), LiberaArchivio{true});
    if (!a) throw std::bad_alloc();
    return a;
}

void LiberaVoceZip::operator()(archive_entry* e) const noexcept { archive_entry_free(e); }

// The allowance grows with the compressed size, is raised to the minimum for small packages, and
// is capped last, so the fixed ceiling wins over both.
uint64_t limite_decompresso(size_t compressi) {
    return std::min<uint64_t>(LIMITE_DECOMPRESSO, std::max<uint64_t>(MINIMO_DECOMPRESSO, RAPPORTO_DECOMPRESSO * compressi));
}

// Builds the exception and leaves the throw to the caller. The shift by 20 turns bytes into whole
// megabytes, rounding down: 209715200 shows as 200.
FormatoNonValido troppo_grande(const Inflati& i) {
    return FormatoNonValido("il documento si espande troppo una volta decompresso (oltre " +
                            std::to_string(i.limite >> 20) +
                            " MB): non viene aperto, per non esaurire la memoria — se è un documento vero, dividilo in "
                            "file più piccoli");
}

void rifiuta_ole(std::string_view dati) {
    if (dati.size() >= 8 && dati.substr(0, 8) == std::string_view(OLE, 8))
        throw FormatoNonValido("il documento è protetto da password o è nel vecchio formato di Office — togli la "
                               "password o salvalo come DOCX o XLSX e riprova");
}

// Calls f on each entry while the archive stands at its data, so f can read it with leggi_voce;
// false from f ends the walk. The entry and its name belong to the archive and hold only until the
// next header, so f must copy what it keeps.
void scorri_zip(std::string_view dati, const std::function<bool(archive*, archive_entry*, const char*)>& f) {
    Archivio a = nuovo_lettore();
    archive_read_support_format_zip_seekable(a.get());
    if (archive_read_open_memory(a.get(), dati.data(), dati.size()) != ARCHIVE_OK)
        throw ErroreZip("archivio ZIP non valido: " + errore_di(a.get()));
    std::set<std::string> viste;
    archive_entry* e = nullptr;
    for (;;) {
        const int r = archive_read_next_header(a.get(), &e);
        if (r == ARCHIVE_EOF) return;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) throw ErroreZip("archivio ZIP non valido: " + errore_di(a.get()));
        const char* nome = archive_entry_pathname_utf8(e);
        if (!nome) nome = archive_entry_pathname(e);
        if (!nome) continue;
        if (!percorso_ammesso(nome))
            throw FormatoNonValido("il documento contiene una parte con un percorso non ammesso (" + nome_mostrato(nome) +
                                   "): un programma di Office non la scrive così — il file è stato manipolato, "
                                   "salvalo di nuovo dal suo programma");
        // Duplicates are found by key, not by spelling, because removal in scrivi_pacchetto also
        // goes by key: one key must mean one part.
        if (!viste.insert(chiave_parte(nome)).second)
            throw FormatoNonValido("il documento contiene due parti con lo stesso nome (" + nome_mostrato(nome) +
                                   "): è danneggiato o manipolato — salvalo di nuovo dal suo programma");
        if (!f(a.get(), e, nome)) return;
    }
}

// The count in inflati carries over from one entry to the next, so the limit holds for the whole
// package and not for each part.
void leggi_voce(archive* a, Inflati& inflati, const std::function<bool(const char*, size_t)>& f) {
    char buf[64 * 1024];
    for (;;) {
        // Never more than what is left under the limit, and one byte to tell that it was passed.
        const uint64_t resto = inflati.limite - std::min(inflati.letti, inflati.limite) + 1;
        // With a limit of 100 and 90 bytes read, at most 11 are asked for; getting all 11 makes
        // 101 and throws before f sees the block. At exactly 100 one byte is still asked for, so a
        // package that ends there is accepted.
        const la_ssize_t n = archive_read_data(a, buf, size_t(std::min<uint64_t>(sizeof buf, resto)));
        if (n < 0) throw ErroreZip("dati compressi danneggiati: " + errore_di(a));
        if (n == 0) return;
        inflati.letti += uint64_t(n);
        if (inflati.letti > inflati.limite) throw troppo_grande(inflati);
        if (!f(buf, size_t(n))) return;
    }
}

std::vector<Voce> leggi_pacchetto(std::string_view dati, Inflati& inflati) {
    rifiuta_ole(dati);
    std::vector<Voce> voci;
    uint64_t dichiarati = 0;
    scorri_zip(dati, [&](archive* a, archive_entry* e, const char* n) {
        if (archive_entry_filetype(e) == AE_IFDIR || std::string_view(n).ends_with("/")) return true;
        // Sizes the headers declare are refused before anything is inflated.
        if (archive_entry_size_is_set(e)) dichiarati += uint64_t(std::max<la_int64_t>(0, archive_entry_size(e)));
        if (dichiarati > inflati.limite) throw troppo_grande(inflati);
        Voce v{n, chiave_parte(n), {}, archive_entry_mtime_is_set(e) ? archive_entry_mtime(e) : 0};
        leggi_voce(a, inflati, [&](const char* p, size_t k) {
            // Grown by doubling, but never past what the limit still allows:
            // a part that ends at the limit costs the limit, not twice it.
            if (v.dati.size() + k > v.dati.capacity()) {
                // letti already includes this block, hence the k added back below. With a limit of
                // 100, 60 bytes held at capacity 60 and a block of 20, 20 remain: doubling would
                // reserve 120, the bound gives 100.
                const uint64_t resto = inflati.limite - std::min(inflati.letti, inflati.limite);
                v.dati.reserve(size_t(std::max<uint64_t>(v.dati.size() + k,
                                                         std::min<uint64_t>(2 * v.dati.capacity(), v.dati.size() + resto + k))));
            }
            v.dati.append(p, k);
            return true;
        });
        voci.push_back(std::move(v));
        return true;
    });
    return voci;
}

std::string scrivi_pacchetto(const std::vector<Voce>& voci, const std::set<std::string>& rimosse) {
    // Declared before the writer so that it outlives it: if an error unwinds, the deleter closes
    // the archive, which may still call the callback that appends here.
    std::string out;
    Archivio a = nuovo_scrittore();
    const auto controlla = [&](int r) {
        // libarchive's codes fall as severity rises, so this accepts success and warnings and
        // throws on failed or fatal results.
        if (r >= ARCHIVE_WARN) return;
        throw ErroreZip("scrittura del pacchetto: " + errore_di(a.get()));
    };
    controlla(archive_write_set_format_zip(a.get()));
    controlla(archive_write_set_options(a.get(), "zip:compression=deflate"));
    // Zero turns blocking off, so output reaches the callback without being gathered into
    // fixed-size blocks.
    controlla(archive_write_set_bytes_per_block(a.get(), 0));
    controlla(archive_write_open(
        a.get(), &out, nullptr,
        [](archive*, void* io, const void* buf, size_t n) -> la_ssize_t {
            static_cast<std::string*>(io)->append(static_cast<const char*>(buf), n);
            return la_ssize_t(n);
        },
        nullptr));
    for (const Voce& v : voci) {
        if (rimosse.count(v.chiave)) continue;
        VoceZip e(archive_entry_new());
        if (!e) throw std::bad_alloc();
        archive_entry_set_pathname_utf8(e.get(), v.nome.c_str());
        archive_entry_set_filetype(e.get(), AE_IFREG);
        archive_entry_set_perm(e.get(), 0644);
        archive_entry_set_size(e.get(), la_int64_t(v.dati.size()));
        // Zero is also what leggi_pacchetto stores for an entry without a time.
        archive_entry_set_mtime(e.get(), v.quando ? v.quando : 315532800, 0);  // 1980-01-01, ZIP's first day
        controlla(archive_write_header(a.get(), e.get()));
        size_t scritti = 0;
        while (scritti < v.dati.size()) {
            const la_ssize_t n = archive_write_data(a.get(), v.dati.data() + scritti, v.dati.size() - scritti);
            // A zero return would loop forever and a negative one would wrap in the sum below;
            // passing the fatal code makes controlla throw for both.
            if (n <= 0) controlla(ARCHIVE_FATAL);
            scritti += size_t(n);
        }
        controlla(archive_write_finish_entry(a.get()));
    }
    // Closing writes the ZIP's central directory, without which the output can't be read as a
    // package. It is done here, not left to the deleter, so that a failure is reported and the
    // bytes are complete before they are returned.
    controlla(archive_write_close(a.get()));
    return out;
}

}  // namespace velisca::documenti::ooxml
