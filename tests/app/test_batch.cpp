// POST /api/mask_batch on the real service: the ZIP's entries, their order,
// stems, summary and error records, the ZIP's own format (deflate, times,
// modes, UTF-8 names) and the map files left in the archive folder.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <ctime>
#include <thread>
#include <regex>
#include <set>

#include <nlohmann/json.hpp>

#include "documenti/documenti.h"
#include "tests/dati/fabbrica.h"
#include "tests/dati/parti_prova.h"
#include "tests/redact/pdf_prova.h"
#include "tests/supporto/prova.h"
#include "tests/supporto/suite.h"

namespace velisca {
namespace {

using nlohmann::json;
using prova::ServizioDiProva;
using prova_pdf::crea_pdf;
using prova_pdf::PaginaProva;
using prova_pdf::Scritta;

// Holds exactly one personal value, the address. Tests that put this line in a PDF expect an
// entity count of 1 and a map with the single key [EMAIL_1], so a second value here would break
// them.
const std::string EMAIL = "Per informazioni scrivere a mario.rossi@example.com entro fine mese.";

// One entry as the central directory describes it, with its content.
struct Voce {
    std::string nome;
    // The numeric fields are the raw words of the central directory, still packed: versione_da
    // carries the host system in its high byte, attributi the Unix mode in its high 16 bits, ora
    // and data the DOS bit fields. FormatoDelloZip unpacks them.
    uint16_t versione_da = 0, flag = 0, metodo = 0, ora = 0, data = 0;
    uint32_t attributi = 0;
    std::string dati;
};

// ZIP numbers are little-endian. The cast to uint8_t keeps a byte of 0x80 or more from being
// sign-extended and spilling ones into the high byte. The caller must make sure that o + 1 lies
// inside the string.
uint16_t le16(const std::string& s, size_t o) { return uint16_t(uint8_t(s[o]) | (uint8_t(s[o + 1]) << 8)); }
// The low word comes first: the bytes 50 4B 01 02 give 0x4B50 and 0x0201, joined as 0x02014B50,
// the signature that leggi_zip expects on each directory record.
uint32_t le32(const std::string& s, size_t o) { return le16(s, o) | (uint32_t(le16(s, o + 2)) << 16); }

// Reads the archive twice: first the central directory by hand, for the flags, times and modes
// that a reader library would interpret or hide, then the contents through libarchive. Entries are
// paired by position, so both passes must give the same names in the same order.
std::vector<Voce> leggi_zip(const std::string& z) {
    std::vector<Voce> out;
    // The end record is searched from the back because it closes the file, and the same four bytes
    // could turn up earlier in compressed data. The explicit length 4 builds the string from
    // exactly those bytes.
    const size_t fine = z.rfind(std::string("PK\x05\x06", 4));
    if (fine == std::string::npos) {
        ADD_FAILURE() << "non è uno ZIP";
        return out;
    }
    // In the end record, offset 16 holds the start of the central directory and offset 10 the
    // total number of entries.
    size_t o = le32(z, fine + 16);
    for (uint16_t k = 0, n = le16(z, fine + 10); k < n; ++k) {
        EXPECT_EQ(le32(z, o), 0x02014b50u);
        Voce v;
        v.versione_da = le16(z, o + 4);
        v.flag = le16(z, o + 8);
        v.metodo = le16(z, o + 10);
        v.ora = le16(z, o + 12);
        v.data = le16(z, o + 14);
        v.attributi = le32(z, o + 38);
        const uint16_t nl = le16(z, o + 28), el = le16(z, o + 30), cl = le16(z, o + 32);
        v.nome = z.substr(o + 46, nl);
        out.push_back(std::move(v));
        // A record is 46 fixed bytes followed by name, extra field and comment, each of variable
        // length. All three lengths must be added, or the next signature check lands in the middle
        // of a record.
        o += 46 + nl + el + cl;
    }
    // The contents, through an ordinary ZIP reader in a UTF-8 locale (names
    // flagged UTF-8 are converted to the locale's character set).
    const std::string locale = std::setlocale(LC_CTYPE, nullptr);
    // The previous locale name was copied into a string first, because the pointer setlocale
    // returns may be overwritten by this second call. The locale is global to the process, so it
    // has to be put back for the tests that follow.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    struct Ripristina {
        std::string l;
        // Running in a destructor, the restore also happens when the loop below breaks out early.
        ~Ripristina() { std::setlocale(LC_CTYPE, l.c_str()); }
    } ripristina{locale};
    std::unique_ptr<archive, int (*)(archive*)> a(archive_read_new(), archive_read_free);
    archive_read_support_format_zip(a.get());
    EXPECT_EQ(archive_read_open_memory(a.get(), z.data(), z.size()), ARCHIVE_OK);
    archive_entry* e = nullptr;
    for (size_t i = 0; archive_read_next_header(a.get(), &e) == ARCHIVE_OK; ++i) {
        EXPECT_LT(i, out.size());
        // EXPECT_LT records the failure but does not stop the function, so this break is what
        // prevents indexing past the entries found in the directory.
        if (i >= out.size()) break;
        const char* nome = archive_entry_pathname_utf8(e);
        EXPECT_EQ(std::string(nome ? nome : ""), out[i].nome);
        char buf[65536];
        la_ssize_t n;
        while ((n = archive_read_data(a.get(), buf, sizeof buf)) > 0) out[i].dati.append(buf, size_t(n));
        // archive_read_data gives 0 at the end of an entry and a negative code on an error, so
        // this check catches an entry whose data cannot be decompressed in full.
        EXPECT_EQ(n, 0);
    }
    return out;
}

std::vector<std::string> nomi(const std::vector<Voce>& v) {
    std::vector<std::string> out;
    for (const auto& x : v) out.push_back(x.nome);
    return out;
}

// Returns the first entry with that exact name, or nullptr when there is none. The pointer refers
// into `v` and is valid only as long as that vector lives unchanged.
const Voce* voce(const std::vector<Voce>& v, const std::string& nome) {
    for (const auto& x : v)
        if (x.nome == nome) return &x;
    return nullptr;
}

// The summary must be the last entry, so each test that parses it through here also checks its
// position. The array has one record per upload, failed ones included, in upload order.
json riepilogo(const std::vector<Voce>& v) {
    EXPECT_FALSE(v.empty());
    EXPECT_EQ(v.back().nome, "riepilogo.json");
    return json::parse(v.back().dati);
}

// The arguments are in the opposite order to the struct, which takes field name, content, file
// name and content type. The type is the same generic one for PDF, DOCX and text, so it tells the
// service nothing about the format.
httplib::MultipartFormData parte(const std::string& nome, const std::string& dati) {
    return {"files", dati, nome, "application/octet-stream"};
}

// One page with `riga` and a fixed second line that holds no personal data, so the entity count
// depends on `riga` alone: 1 with EMAIL, 0 with a neutral sentence.
std::string pdf_con(const std::string& riga) {
    PaginaProva p;
    p.scritte = {{riga, 72, 760, 11}, {"Il presente documento riporta le condizioni generali.", 72, 740, 11}};
    return crea_pdf({p});
}

class Batch : public prova::ConServizio<Batch> {
protected:
    // Several tests count the map files or demand that there be none, so each must start from an
    // empty archive folder.
    void SetUp() override { svuota_archivio(); }
    // Posts the parts and returns the parsed ZIP. It returns a value, so it cannot use ASSERT: a
    // missing answer is recorded as a failure and gives an empty vector, while a status other than
    // 200 is recorded and the body is still handed to leggi_zip. Headers are copied only when the
    // caller passes a place for them.
    static std::vector<Voce> invia(const httplib::MultipartFormDataItems& parti, httplib::Headers* intestazioni = nullptr) {
        auto r = s().client().Post("/api/mask_batch", parti);
        EXPECT_TRUE(r);
        if (!r) return {};
        EXPECT_EQ(r->status, 200) << r->body;
        if (intestazioni) *intestazioni = r->headers;
        return leggi_zip(r->body);
    }
};

TEST_F(Batch, SenzaFileNessunArchivio) {
    // The upload here is in the field `file`, while the batch route reads `files`, so it counts as
    // no file at all. The second request, which is not multipart, must get the same 400 and the
    // same JSON error.
    auto r = s().client().Post("/api/mask_batch",
                               httplib::MultipartFormDataItems{{"profile", "persona", "", ""}, {"file", "x", "a.txt", ""}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(json::parse(r->body), json({{"error", "nessun file"}}));
    r = s().client().Post("/api/mask_batch", "", "text/plain");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(json::parse(r->body), json({{"error", "nessun file"}}));
    EXPECT_TRUE(prova::file_mappa(s().archivio()).empty());
}

TEST_F(Batch, VociOrdineEStems) {
    const auto v = invia({parte("a.pdf", pdf_con(EMAIL)),
                          parte("a.docx", fabbrica::docx(fabbrica::paragrafo("Contatto: anna.verdi@example.org"))),
                          parte("cartella/a.txt", "Telefono mobile 347 123 4567, mail luca@example.net")});
    // All three uploads reduce to the stem `a`, so the second and third become a-2 and a-3. Within
    // one upload the order is masked text, map, then the document in its own format; plain text
    // has no third entry.
    EXPECT_EQ(nomi(v), (std::vector<std::string>{"a.masked.txt", "a.map.json", "a.redatto.pdf", "a-2.masked.txt",
                                                 "a-2.map.json", "a-2.masked.docx", "a-3.masked.txt", "a-3.map.json",
                                                 "riepilogo.json"}));
    const json r = riepilogo(v);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0]["file"], "a.pdf");
    EXPECT_EQ(r[1]["file"], "a.docx");
    EXPECT_EQ(r[2]["file"], "a.txt");  // no folder part
    // The key is present in all three records, but it is a number only for the PDF and null for
    // the others. The residue of a DOCX has a key of its own, which the PDF record must not
    // contain.
    EXPECT_TRUE(r[0]["residui_pdf"].is_number_integer());
    EXPECT_TRUE(r[1]["residui_pdf"].is_null());
    EXPECT_TRUE(r[2]["residui_pdf"].is_null());
    // The DOCX also comes masked in its own format, read back clean.
    EXPECT_EQ(r[1]["residui_documento"], 0);
    EXPECT_EQ(r[1]["immagini"], 0);
    EXPECT_FALSE(r[0].contains("residui_documento"));
    EXPECT_EQ(a_utf8(estrai_testo(voce(v, "a-2.masked.docx")->dati, "a.docx")), "Contatto: [EMAIL_1]");
    EXPECT_EQ(r[0]["entita"], 1);
    EXPECT_EQ(r[0]["leaks"], 0);
    // Entries hold the masked text, the mapping and the redacted document.
    EXPECT_EQ(voce(v, "a.masked.txt")->dati.find("mario.rossi@"), std::string::npos);
    EXPECT_NE(voce(v, "a.masked.txt")->dati.find("[EMAIL_1]"), std::string::npos);
    EXPECT_EQ(json::parse(voce(v, "a.map.json")->dati), json({{"[EMAIL_1]", "mario.rossi@example.com"}}));
    // The redacted PDF keeps its page but has no characters left in it, so the address cannot be
    // extracted as text.
    const pdf::Documento red = pdf::Documento::apri(voce(v, "a.redatto.pdf")->dati);
    EXPECT_EQ(red.pagine(), 1);
    EXPECT_EQ(red.pagina(0).caratteri(), 0);
    // Every non-empty mapping is in the archive folder too.
    EXPECT_EQ(prova::file_mappa(s().archivio()).size(), 3u);
}

TEST_F(Batch, StemsGiaUsati) {
    struct Caso {
        std::vector<std::pair<std::string, std::string>> file;
        std::vector<std::string> stems;
    };
    const std::string t = "mail luca@example.net";
    // In the first row x.pdf takes `x`, x.txt becomes `x-2`, and x-2.txt, finding its own stem
    // taken, gets the suffix on top of it: `x-2-2`. In the last row a leading or a trailing dot
    // does not start an extension, and only the last extension is dropped, so archivio.tar.gz
    // gives archivio.tar.
    const Caso casi[] = {
        {{{"x.pdf", pdf_con("Nessun dato personale in questa pagina di prova.")}, {"x.txt", t}, {"x-2.txt", t}},
         {"x", "x-2", "x-2-2"}},
        {{{"A.txt", t}, {"a.txt", t}}, {"A", "a"}},  // case counts
        {{{".env", t}, {"notes.", t}, {"archivio.tar.gz", t}}, {".env", "notes.", "archivio.tar"}},
    };
    for (const Caso& c : casi) {
        httplib::MultipartFormDataItems parti;
        for (const auto& [n, d] : c.file) parti.push_back(parte(n, d));
        const auto v = invia(parti);
        // Two entries per upload are enough because no case yields a third: the text files never
        // have one, and the one PDF holds no personal value, so no redacted copy is made of it.
        std::vector<std::string> attesi;
        for (const auto& st : c.stems) {
            attesi.push_back(st + ".masked.txt");
            attesi.push_back(st + ".map.json");
        }
        attesi.push_back("riepilogo.json");
        EXPECT_EQ(nomi(v), attesi) << c.stems[0];
    }
}

// Entries go to the assistant: their names hide the values of their own
// document's mapping; the summary, for the page, keeps the real names.
TEST_F(Batch, NomiDelleVociSenzaIValori) {
    // The same sentence goes into the DOCX and the PDF, so both mappings hold both people. The
    // PDF's file name joins first name and surname with an underscore and must still be recognised
    // as the value, giving [NOME_2].
    const std::string testo = "Il signor Mario Rossi, codice fiscale RSSMRA80A01H501U, firma con Anna Bianchi.";
    const auto v = invia({parte("contratto tra Mario Rossi e Anna Bianchi.docx", fabbrica::docx(fabbrica::paragrafo(testo))),
                          parte("Mario_Rossi.pdf", pdf_con(testo)), parte("Luca Neri.txt", "mail luca@example.net")});
    EXPECT_EQ(nomi(v), (std::vector<std::string>{
                           "contratto tra [NOME_2] e [NOME_1].masked.txt", "contratto tra [NOME_2] e [NOME_1].map.json",
                           "contratto tra [NOME_2] e [NOME_1].masked.docx", "[NOME_2].masked.txt", "[NOME_2].map.json",
                           "[NOME_2].redatto.pdf",
                           // A name its own document does not hold stays as it is.
                           "Luca Neri.masked.txt", "Luca Neri.map.json", "riepilogo.json"}));
    const json r = riepilogo(v);
    EXPECT_EQ(r[0]["file"], "contratto tra Mario Rossi e Anna Bianchi.docx");
    // The archive's own map names stay as they are.
    std::set<std::string> archiviate;
    for (const auto& f : prova::file_mappa(s().archivio())) archiviate.insert(f.filename().string());
    // Both surnames must be found in a single archived name, which only the map of the first
    // upload can satisfy.
    EXPECT_TRUE(std::any_of(archiviate.begin(), archiviate.end(), [](const std::string& n) {
        return n.find("Mario") != std::string::npos && n.find("Bianchi") != std::string::npos;
    }));
}

// a.txt is empty and fails, so the stem `a` is still free and the DOCX gets `a` rather than `a-2`.
// Comparing whole records also proves that a failed upload carries only its name and the error.
TEST_F(Batch, UnFileCheFallisceNonPrendeLoStem) {
    const auto v = invia({parte("a.txt", ""), parte("a.docx", fabbrica::docx(fabbrica::paragrafo("mail luca@example.net"))),
                          parte("b.doc", "vecchio formato")});
    EXPECT_EQ(nomi(v), (std::vector<std::string>{"a.masked.txt", "a.map.json", "a.masked.docx", "riepilogo.json"}));
    const json r = riepilogo(v);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0], json({{"file", "a.txt"}, {"errore", "il file è vuoto"}}));
    EXPECT_EQ(r[1]["file"], "a.docx");
    EXPECT_EQ(r[2], json({{"file", "b.doc"}, {"errore", "formato doc non supportato — salvalo come PDF o DOCX"}}));
}

// Even with nothing to deliver the answer is a 200 with a valid ZIP. The three uploads fail for
// different reasons: no bytes, bytes that are not a PDF, and a text made only of white space.
TEST_F(Batch, TuttiFallisconoSoloIlRiepilogo) {
    const auto v = invia({parte("uno.txt", ""), parte("due.pdf", "non un pdf"), parte("tre.txt", "   \n  ")});
    EXPECT_EQ(nomi(v), std::vector<std::string>{"riepilogo.json"});
    const json r = riepilogo(v);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0]["errore"], "il file è vuoto");
    EXPECT_EQ(r[1]["errore"], "documento illeggibile o corrotto (PDF non leggibile)");
    EXPECT_EQ(r[2]["errore"], "documento senza testo estraibile");
    EXPECT_TRUE(prova::file_mappa(s().archivio()).empty());
}

TEST_F(Batch, PdfSenzaNullaESenzaNome) {
    // The second part is built by hand because its file name is empty; the service then uses
    // `documento` for the stem, the summary and the archived map. The PDF without values still
    // gets its text and an empty map, but no redacted copy, and its residue is null rather than 0.
    const auto v = invia({parte("vuoto.pdf", pdf_con("Nessun dato personale in questa pagina di prova.")),
                          {"files", "mail luca@example.net", "", ""}});
    EXPECT_EQ(nomi(v), (std::vector<std::string>{"vuoto.masked.txt", "vuoto.map.json", "documento.masked.txt",
                                                 "documento.map.json", "riepilogo.json"}));
    EXPECT_EQ(voce(v, "vuoto.map.json")->dati, "{}");
    const json r = riepilogo(v);
    EXPECT_EQ(r[0], json({{"file", "vuoto.pdf"}, {"entita", 0}, {"leaks", 0}, {"residui_pdf", nullptr}}));
    EXPECT_EQ(r[1]["file"], "documento");
    // Only the mapping that holds something reaches the archive folder.
    const auto mappe = prova::file_mappa(s().archivio());
    ASSERT_EQ(mappe.size(), 1u);
    EXPECT_NE(mappe[0].filename().string().find("_documento.map.json"), std::string::npos);
}

TEST_F(Batch, RedazioneFallitaLasciaTestoEMappa) {
    // A page too large to be rendered: its text is extracted and masked, the
    // redaction fails; the next upload is still processed.
    PaginaProva enorme;
    enorme.larghezza = enorme.altezza = 14400;
    enorme.scritte = {{EMAIL, 72, 14000, 11}};
    const auto v = invia({parte("enorme.pdf", crea_pdf({enorme})), parte("dopo.txt", "mail luca@example.net")});
    // The text and the map of the failed PDF are delivered and only a.redatto.pdf's counterpart is
    // absent, yet the summary shows an error with no entity count, and the map does not reach the
    // archive.
    EXPECT_EQ(nomi(v), (std::vector<std::string>{"enorme.masked.txt", "enorme.map.json", "dopo.masked.txt",
                                                 "dopo.map.json", "riepilogo.json"}));
    const json r = riepilogo(v);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0]["file"], "enorme.pdf");
    // Worded as POST /api/redact words it, without the library's own text.
    EXPECT_EQ(r[0]["errore"], "PDF non redigibile (PDF non leggibile)");
    EXPECT_FALSE(r[0].contains("entita"));
    EXPECT_EQ(r[1]["entita"], 1);
    const auto mappe = prova::file_mappa(s().archivio());
    ASSERT_EQ(mappe.size(), 1u);  // only the one that succeeded
    // Archived maps keep the upload's full name, extension included, unlike the ZIP entries, which
    // drop it.
    EXPECT_NE(mappe[0].filename().string().find("_dopo.txt.map.json"), std::string::npos);
}

TEST_F(Batch, FormatoDelloZip) {
    httplib::Headers h;
    // This time and the one taken after the request bracket the moment the ZIP was written, and
    // the entry times are checked against both.
    const std::time_t prima = std::time(nullptr);
    const auto v = invia({parte("città.txt", "Scrivere a mario.rossi@example.com, grazie."), parte("vuoto.txt", "")},
                         &h);
    const std::time_t dopo = std::time(nullptr);
    ASSERT_EQ(h.count("Content-Disposition"), 1u);
    EXPECT_EQ(h.find("Content-Type")->second, "application/zip");
    EXPECT_TRUE(std::regex_match(h.find("Content-Disposition")->second,
                                 std::regex(R"(attachment; filename="velisca-\d{8}-\d{6}\.zip")")))
        << h.find("Content-Disposition")->second;
    ASSERT_EQ(nomi(v), (std::vector<std::string>{"città.masked.txt", "città.map.json", "riepilogo.json"}));
    for (const Voce& x : v) {
        EXPECT_EQ(x.metodo, 8) << x.nome;                         // deflate
        EXPECT_EQ(x.versione_da >> 8, 3) << x.nome;               // Unix attributes
        EXPECT_EQ(x.attributi >> 16, 0100600u) << x.nome;         // regular file, 0600
        EXPECT_EQ(bool(x.flag & 0x0800), x.nome != "riepilogo.json") << x.nome;  // UTF-8 flag on non-ASCII names
        // DOS times are packed. The year counts from 1980 while tm_year counts from 1900, hence
        // 80; the month starts at 1, hence the minus 1; seconds are stored in units of two. A time
        // word of 29817 gives 14 hours, 35 minutes and 25 units, that is 14:35:50.
        std::tm tm{};
        tm.tm_year = (x.data >> 9) + 80;
        tm.tm_mon = ((x.data >> 5) & 15) - 1;
        tm.tm_mday = x.data & 31;
        tm.tm_hour = x.ora >> 11;
        tm.tm_min = (x.ora >> 5) & 63;
        tm.tm_sec = (x.ora & 31) * 2;
        // With -1 mktime decides by itself whether daylight saving applies; a fixed 0 would shift
        // the result by an hour in summer.
        tm.tm_isdst = -1;
        const std::time_t t = std::mktime(&tm);  // local time
        // The two seconds of slack cover the format's resolution: an entry written at an odd
        // second can be stored as the even one before it, earlier than `prima`.
        EXPECT_GE(t, prima - 2) << x.nome;
        EXPECT_LE(t, dopo + 2) << x.nome;
    }
    EXPECT_EQ(voce(v, "città.masked.txt")->dati, "Scrivere a [EMAIL_1], grazie.");
    EXPECT_EQ(voce(v, "città.map.json")->dati, "{\n  \"[EMAIL_1]\": \"mario.rossi@example.com\"\n}");
    // Compared as text, because parsing would lose what matters here: the order of the keys, the
    // two-space indent and the accented letter written as UTF-8 rather than as an escape.
    EXPECT_EQ(v.back().dati,
              "[\n"
              "  {\n"
              "    \"file\": \"città.txt\",\n"
              "    \"entita\": 1,\n"
              "    \"leaks\": 0,\n"
              "    \"residui_pdf\": null\n"
              "  },\n"
              "  {\n"
              "    \"file\": \"vuoto.txt\",\n"
              "    \"errore\": \"il file è vuoto\"\n"
              "  }\n"
              "]");
}

TEST_F(Batch, ProfiloETagEsclusi) {
    const std::string testo = "Contatto mario.rossi@example.com, cellulare 347 123 4567.";
    // The first run shows that the text does hold two values, the address and the phone number.
    // Without it, the 0 of the second run would not prove that the exclusions work. Repeating the
    // field `exclude_tags` adds tags, so both exclusions must count.
    const auto tutti = invia({parte("a.txt", testo)});
    EXPECT_EQ(riepilogo(tutti)[0]["entita"], 2);
    const auto senza = invia({{"profile", "persona", "", ""},
                              {"exclude_tags", "EMAIL", "", ""},
                              {"exclude_tags", "TEL", "", ""},
                              parte("a.txt", testo)});
    EXPECT_EQ(riepilogo(senza)[0]["entita"], 0);
    EXPECT_EQ(voce(senza, "a.masked.txt")->dati, testo);
}

TEST_F(Batch, DueCaricamentiConLoStessoNomeTengonoEntrambeLeMappe) {
    const auto v = invia({parte("nota.txt", "mail luca@example.net"), parte("nota.txt", "mail anna@example.org")});
    EXPECT_EQ(nomi(v), (std::vector<std::string>{"nota.masked.txt", "nota.map.json", "nota-2.masked.txt",
                                                 "nota-2.map.json", "riepilogo.json"}));
    // The values are gathered from all the archived maps together: had the second map overwritten
    // the first of the same name, one address would be missing from the set.
    std::set<std::string> valori;
    for (const auto& p : prova::file_mappa(s().archivio())) {
        const json m = json::parse(prova::mappa_archiviata(leggi_file(p)));
        for (const auto& [k, val] : m.items()) valori.insert(val.get<std::string>());
    }
    EXPECT_EQ(valori, (std::set<std::string>{"luca@example.net", "anna@example.org"}));
}

TEST_F(Batch, AvanzamentoPerFileEPagina) {
    PaginaProva p;
    p.scritte = {{EMAIL, 72, 760, 11}, {"Il presente documento riporta le condizioni generali.", 72, 740, 11}};
    // Six pages keep each PDF in progress long enough for the polling below to see it, and give a
    // page total that can be checked.
    const std::string pdf = crea_pdf(std::vector<PaginaProva>(6, p));
    const std::vector<std::string> nomi_file = {"primo.pdf", "nota.txt", "secondo.pdf"};
    const std::string id = "lotto-1";
    std::atomic<bool> finito{false};
    std::vector<Voce> v;
    std::thread lotto([&] {
        v = invia({parte(nomi_file[0], pdf), parte(nomi_file[1], "mail luca@example.net"), parte(nomi_file[2], pdf),
                   {"avanzamento", id, "", ""}});
        // Set only after invia has returned, so the polling covers the whole request. `v` belongs
        // to this thread until the join and is read only after it.
        finito = true;
    });
    std::set<std::string> file_visti;
    bool pagine_viste = false;
    while (!finito.load()) {
        auto r = s().client().Get("/api/progress?id=" + id);
        ASSERT_TRUE(r);
        const json a = json::parse(r->body);
        // A poll may arrive before the job is registered or before its first file begins; such
        // answers are skipped instead of failing.
        if (a["attivo"] == true && a.contains("file")) {
            EXPECT_EQ(a["fase"], "lotto");
            EXPECT_EQ(a["file_totali"], 3);
            const int k = a["indice"].get<int>();
            ASSERT_TRUE(k >= 1 && k <= 3) << a.dump();
            // `indice` counts from 1, so 1 must go with primo.pdf and 3 with secondo.pdf.
            EXPECT_EQ(a["file"], nomi_file[size_t(k - 1)]) << a.dump();
            file_visti.insert(a["file"].get<std::string>());
            if (a.contains("pagine")) {
                EXPECT_EQ(a["pagine"], 6) << a.dump();
                EXPECT_NE(k, 2) << "il testo non ha pagine: " << a.dump();
                pagine_viste = true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    lotto.join();
    EXPECT_TRUE(pagine_viste);
    EXPECT_TRUE(file_visti.count("secondo.pdf")) << "l'ultimo file non è mai stato mostrato";
    const json r = riepilogo(v);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0]["residui_pdf"], 0);
    EXPECT_EQ(r[2]["residui_pdf"], 0);
    // Once the batch is over, its id reports nothing but that it is not active: no file name
    // lingers.
    auto dopo = s().client().Get("/api/progress?id=" + id);
    ASSERT_TRUE(dopo);
    EXPECT_EQ(json::parse(dopo->body), json({{"attivo", false}}));
}

// Whether `zip` holds the person of parti_prova.h in any part, in any case.
bool con_la_persona(const std::string& zip) {
    for (const auto& [nome, dati] : parti::apri(zip)) {
        std::string basso = dati;
        for (char& c : basso) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (basso.find(parti::TRACCIA) != std::string::npos) return true;
    }
    return false;
}

// A person that only a chart or a custom property of a DOCX holds is found
// there, as the masked-document route finds it: masked in the DOCX of the
// ZIP, in its map and in the archive's, and counted; alone in a pratica,
// numbered after the pratica's values.
TEST_F(Batch, PersonaSoloFuoriDalTesto) {
    for (const parti::Caso& caso : parti::persona_fuori_dal_testo()) {
        SCOPED_TRACE(caso.parte);
        ASSERT_TRUE(con_la_persona(caso.pacchetto));  // or the row proves nothing
        // Emptied for each row, not just for each test, because every row expects exactly one
        // archived map.
        svuota_archivio();
        const auto v = invia({parte("contratto.docx", caso.pacchetto)});
        ASSERT_NE(voce(v, "contratto.masked.docx"), nullptr) << json(nomi(v));
        EXPECT_FALSE(con_la_persona(voce(v, "contratto.masked.docx")->dati));
        std::set<std::string> valori;
        const json mappa = json::parse(voce(v, "contratto.map.json")->dati);
        for (const auto& [ph, val] : mappa.items()) valori.insert(val);
        EXPECT_TRUE(valori.count(parti::NOME)) << voce(v, "contratto.map.json")->dati;
        const json r = riepilogo(v);
        // The count must equal the number of distinct values in the map, so a person repeated in
        // several parts is counted once.
        EXPECT_EQ(r[0]["entita"], valori.size());
        EXPECT_EQ(r[0]["residui_documento"], 0);
        // The text the ZIP holds is the document's, the person nowhere.
        EXPECT_EQ(voce(v, "contratto.masked.txt")->dati, "Contratto di fornitura tra le parti.");
        const auto archiviate = prova::file_mappa(s().archivio());
        ASSERT_EQ(archiviate.size(), 1u);
        EXPECT_NE(leggi_file(archiviate[0]).find(parti::NOME), std::string::npos);
    }
    // In a pratica that already numbers a person, the new one takes the next number.
    auto r = s().client().Post("/api/mask", json{{"text", "Il sig. Mario Rossi firma."}, {"pratica", "Fornitura"}}.dump(),
                               "application/json");
    ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "");
    ASSERT_EQ(json::parse(r->body)["mapping"], json({{"[NOME_1]", "Mario Rossi"}}));
    const auto v = invia({parte("contratto.docx", parti::persona_fuori_dal_testo()[1].pacchetto),
                          {"pratica", "Fornitura", "", ""}});
    EXPECT_EQ(json::parse(voce(v, "contratto.map.json")->dati), json({{"[NOME_2]", parti::NOME}}));
    // `nuovi` counts what this document added to the pratica: the person already numbered is not
    // in this document, and the one found outside the text is the single new value.
    EXPECT_EQ(riepilogo(v)[0]["nuovi"], 1);
    r = s().client().Get("/api/pratiche/Fornitura");
    ASSERT_TRUE(r && r->status == 200);
    EXPECT_EQ(json::parse(r->body)["mappa"], json({{"[NOME_1]", "Mario Rossi"}, {"[NOME_2]", parti::NOME}}));
}

// `zip` with the compressed bytes of entry `nome` overwritten halfway (its
// sizes and offset read from the central directory).
std::string con_voce_danneggiata(std::string zip, const std::string& nome) {
    const size_t fine = zip.rfind(std::string("PK\x05\x06", 4));
    size_t o = le32(zip, fine + 16);
    for (uint16_t k = 0, n = le16(zip, fine + 10); k < n; ++k) {
        const uint16_t nl = le16(zip, o + 28);
        if (zip.substr(o + 46, nl) == nome) {
            const size_t testa = le32(zip, o + 42), compressi = le32(zip, o + 20);
            // The data starts after the local header: 30 fixed bytes plus its name and extra
            // field. The lengths come from the local header itself because its extra field may
            // differ in size from the one in the central directory.
            const size_t dati = testa + 30 + le16(zip, testa + 26) + le16(zip, testa + 28);
            // With 400 compressed bytes this overwrites those from 100 to 200 inclusive. The + 1
            // guarantees that at least one byte is hit even when the entry is tiny.
            for (size_t i = dati + compressi / 4; i < dati + compressi / 2 + 1; ++i) zip[i] = char(0xFF);
            return zip;
        }
        o += 46 + nl + le16(zip, o + 30) + le16(zip, o + 32);
    }
    // A wrong entry name stops the test here instead of letting an intact document pass for a
    // damaged one.
    throw std::runtime_error("voce mancante: " + nome);
}

// A damaged DOCX in a batch: its record says what the single-file route
// says of the same file, in plain Italian (no library text, no class), and
// the next file is still masked.
TEST_F(Batch, DocumentiDanneggiatiComeNelleRotteDiUnFile) {
    const std::string grafico = parti::persona_fuori_dal_testo()[0].pacchetto;
    const std::string buono = fabbrica::docx(fabbrica::paragrafo("mail luca@example.net"));
    // Three depths of damage: cut in half, the package loses the central directory at its end; a
    // damaged document.xml hits the main text; a damaged chart leaves the main text readable and
    // hits only a part outside it.
    const std::pair<const char*, std::string> casi[] = {
        {"troncato", buono.substr(0, buono.size() / 2)},
        {"testo danneggiato", con_voce_danneggiata(buono, "word/document.xml")},
        {"grafico danneggiato", con_voce_danneggiata(grafico, "word/charts/chart1.xml")},
    };
    for (const auto& [cosa, docx] : casi) {
        SCOPED_TRACE(cosa);
        auto singolo = s().client().Post("/api/mask_document", httplib::MultipartFormDataItems{{"file", docx, "a.docx", ""}});
        ASSERT_TRUE(singolo);
        ASSERT_EQ(singolo->status, 400) << singolo->body;
        // The expected message comes from the single-file route at run time, so the two routes are
        // held to the same wording; only its opening is fixed here, by the rfind at position 0.
        const std::string atteso = json::parse(singolo->body)["error"];
        EXPECT_EQ(atteso.rfind("documento illeggibile o corrotto (", 0), 0u) << atteso;
        const auto v = invia({parte("a.docx", docx), parte("b.txt", "mail anna@example.org")});
        const json r = riepilogo(v);
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0], json({{"file", "a.docx"}, {"errore", atteso}}));
        EXPECT_EQ(r[1]["entita"], 1);
    }
}

TEST(BatchSenzaOcr, OgniPdfRedattoHaUnResiduo) {
    prova::OpzioniServizio o;
    // This setting needs a service of its own. With it the redacted PDF is still delivered but the
    // summary reports one residue, while the shared service reports 0 for pages holding the same
    // address line.
    o.ambiente["PII_OCR"] = "vision";
    ServizioDiProva s(o);
    auto r = s.client().Post("/api/mask_batch", httplib::MultipartFormDataItems{parte("a.pdf", pdf_con(EMAIL))});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    const auto v = leggi_zip(r->body);
    EXPECT_EQ(riepilogo(v)[0]["residui_pdf"], 1);
    EXPECT_NE(voce(v, "a.redatto.pdf"), nullptr);
}

}  // namespace
}  // namespace velisca
