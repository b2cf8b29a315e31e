// POST /api/mask of a realistic 1 MB text through the service's own routes,
// guards and body parser, without sockets (as tests/fuzz/fuzz_servizio.cpp
// does): JSON parsing, the engine, the answer's JSON, the map file. The parts
// of the HTTP path are timed alone beside it, and the engine alone, so that
// what the HTTP path adds can be read against what the engine costs.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "app/servizio.h"
#include "bench/documento_realistico.h"
#include "engine/engine.h"

namespace {

namespace fs = std::filesystem;
using velisca::Testo;

// 1,048,576, handed to the generator as an approximate size; rates use the length measured by
// byte_testo() instead.
constexpr size_t MEGA = 1 << 20;

// The request comes from memory; the answer is kept to be looked at.
class FlussoInMemoria : public httplib::Stream {
public:
    // Keeps a reference, not a copy, so the request string must outlive the stream. In esegui() it
    // belongs to the caller and does.
    explicit FlussoInMemoria(const std::string& dati) : dati_(dati) {}
    // Stays true even when the request has been used up; the end of the input is told by read()
    // returning 0.
    bool is_readable() const override { return true; }
    bool is_writable() const override { return true; }
    // Hands out the next bytes in order, at most n. With 10 bytes and n = 4 the calls return 4, 4,
    // 2 and then 0, which the server takes as the end of the stream. pos_ never passes
    // dati_.size(), so the unsigned subtraction cannot wrap.
    ssize_t read(char* p, size_t n) override {
        const size_t k = std::min(n, dati_.size() - pos_);
        std::copy_n(dati_.data() + pos_, k, p);
        pos_ += k;
        return static_cast<ssize_t>(k);
    }
    // Takes the whole block at once, so the server never sees a partial write and has nothing to
    // retry.
    ssize_t write(const char* p, size_t n) override {
        uscita.append(p, n);
        return static_cast<ssize_t>(n);
    }
    void get_remote_ip_and_port(std::string& ip, int& porta) const override {
        ip = "127.0.0.1";
        porta = 40000;
    }
    // The port is the same 3025 as in opzioni() and in the Host header of richiesta(); change the
    // three together.
    void get_local_ip_and_port(std::string& ip, int& porta) const override {
        ip = "127.0.0.1";
        porta = 3025;
    }
    socket_t socket() const override { return 0; }

    std::string uscita;

private:
    const std::string& dati_;
    size_t pos_ = 0;
};

// Derives from the server because process_request is protected in httplib and cannot be called
// from outside.
class ServerInMemoria : public httplib::Server {
public:
    // Serves one request from start to end on the calling thread. A new stream for each call means
    // that no answer or read position is carried over from the previous one.
    std::string esegui(const std::string& richiesta) {
        FlussoInMemoria f(richiesta);
        bool chiusa = false;
        // The true asks for the connection to be closed after this answer, as there is no second
        // request on the stream to keep it alive for.
        process_request(f, true, chiusa, [](httplib::Request&) {});
        // A member of a local object is not moved implicitly on return; without std::move the
        // whole answer would be copied inside the timed region.
        return std::move(f.uscita);
    }
};

// A program folder of its own, with its archive, for the life of the process.
struct Ambiente {
    // The order of these members matters: stato is built from cartella and engine, so both must be
    // declared before it. The server comes last and is therefore destroyed first, ahead of the
    // state its routes were configured with.
    fs::path cartella;
    velisca::Engine engine;
    velisca::app::Stato stato;
    ServerInMemoria server;

    // mkdtemp replaces the six X in place and creates the folder, so it needs a writable string,
    // and two runs at the same time get different folders. Without a folder nothing here can be
    // measured, hence the abort.
    static fs::path crea() {
        std::string modello = (fs::temp_directory_path() / "velisca-bench-XXXXXX").string();
        if (!::mkdtemp(modello.data())) std::abort();
        return modello;
    }
    static velisca::app::Opzioni opzioni(const fs::path& c) {
        velisca::app::Opzioni o;
        o.programma = c;
        // Kept under the program folder, so that the destructor's single remove_all takes it away
        // too.
        o.utente = c / "utente";
        o.porta = 3025;
        return o;
    }
    // The archive folder is created before the routes are configured, so it is there when the
    // first request arrives.
    Ambiente() : cartella(crea()), stato{opzioni(cartella), cartella / "archivio", engine} {
        fs::create_directories(stato.archivio);
        velisca::app::configura_server(server, stato);
    }
    // Uses the error_code form because an exception leaving a destructor would end the process; a
    // folder that cannot be removed is simply left behind.
    ~Ambiente() {
        std::error_code ec;
        fs::remove_all(cartella, ec);
    }
    // Empties the archive but keeps the folder itself, which the next request needs. If the folder
    // cannot be opened, the iterator equals the end and the loop does nothing.
    void svuota_archivio() {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(stato.archivio, ec)) fs::remove(e.path(), ec);
    }
};

// Built at the first call and shared by the benchmarks that need it; its destructor runs at normal
// process exit and removes the folder.
Ambiente& ambiente() {
    static Ambiente a;
    return a;
}

const Testo& testo() {
    static const Testo t = velisca::banco::documento_realistico(MEGA);
    return t;
}
// dump() escapes quotes and line breaks, so the body is somewhat longer than the text it carries.
const std::string& corpo() {
    static const std::string c = nlohmann::json{{"text", velisca::a_utf8(testo())}, {"profile", "persona"}}.dump();
    return c;
}
// Content-Length counts the bytes of the serialised body, not the characters of the text: a
// smaller number would cut the JSON short, a larger one would make the server look for bytes that
// never come.
const std::string& richiesta() {
    static const std::string r = "POST /api/mask HTTP/1.1\r\nHost: 127.0.0.1:3025\r\nContent-Type: application/json\r\n"
                                 "Content-Length: " +
                                 std::to_string(corpo().size()) + "\r\n\r\n" + corpo();
    return r;
}

// The common measure for the rates here: UTF-8 bytes of the plain text, whatever form a benchmark
// handles, so that their MB/s can be compared. It converts the whole text at each call, so call it
// outside the timed loop.
int64_t byte_testo() { return static_cast<int64_t>(velisca::a_utf8(testo()).size()); }

// The whole request, answer written.
void servizio_mask(benchmark::State& state) {
    Ambiente& a = ambiente();
    size_t risposta = 0;
    for (auto _ : state) {
        const std::string r = a.server.esegui(richiesta());
        // With position 0, rfind only tests the prefix and does not search the whole answer.
        if (r.rfind("HTTP/1.1 200", 0) != 0) {
            // Stops the benchmark with the start of the answer as its message, so that a quick
            // refusal is not reported as a fast masking.
            state.SkipWithError(("risposta inattesa: " + r.substr(0, 200)).c_str());
            return;
        }
        risposta = r.size();
        // Clearing the archive is housekeeping, so the clock is stopped for it; without it, map
        // files would pile up and later iterations would work in an ever fuller folder.
        state.PauseTiming();
        a.svuota_archivio();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * byte_testo());
    state.counters["byte_risposta"] = static_cast<double>(risposta);
}
BENCHMARK(servizio_mask)->Unit(benchmark::kMillisecond)->UseRealTime();

// The engine alone on the same text, for comparison.
void motore_oscura(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ambiente().engine.oscura(testo(), "persona"));
    state.SetBytesProcessed(state.iterations() * byte_testo());
}
BENCHMARK(motore_oscura)->Unit(benchmark::kMillisecond)->UseRealTime();

// The parts of the HTTP path.
void parti_json_lettura(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(corpo()));
    state.SetBytesProcessed(state.iterations() * byte_testo());
}
BENCHMARK(parti_json_lettura)->Unit(benchmark::kMillisecond)->UseRealTime();

void parti_da_utf8(benchmark::State& state) {
    // Encoded before the loop, so that only the decoding is timed.
    const std::string s = velisca::a_utf8(testo());
    for (auto _ : state) benchmark::DoNotOptimize(velisca::da_utf8(s));
    state.SetBytesProcessed(state.iterations() * byte_testo());
}
BENCHMARK(parti_da_utf8)->Unit(benchmark::kMillisecond)->UseRealTime();

void parti_a_utf8(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(velisca::a_utf8(testo()));
    state.SetBytesProcessed(state.iterations() * byte_testo());
}
BENCHMARK(parti_a_utf8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The answer as the route writes it, and the same bytes through a JSON value.
void parti_risposta(benchmark::State& state) {
    // Masked once outside the loop; the iterations only serialise this same result.
    const velisca::Risultato r = ambiente().engine.oscura(testo(), "persona");
    const nlohmann::json extra = {{"filename", nullptr}, {"map_saved", "20260101-000000_testo.map.json"}};
    for (auto _ : state) benchmark::DoNotOptimize(velisca::risultato_json_risposta(r, extra));
    state.SetBytesProcessed(state.iterations() * byte_testo());
}
BENCHMARK(parti_risposta)->Unit(benchmark::kMillisecond)->UseRealTime();

void parti_risposta_da_valore_json(benchmark::State& state) {
    const velisca::Risultato r = ambiente().engine.oscura(testo(), "persona");
    for (auto _ : state) {
        // The JSON value is rebuilt in each iteration on purpose: building it is part of the cost
        // that is compared with parti_risposta, which gets the same two extra fields.
        nlohmann::json j = velisca::risultato_json(r);
        j["filename"] = nullptr;
        j["map_saved"] = "20260101-000000_testo.map.json";
        benchmark::DoNotOptimize(velisca::json_risposta(j));
    }
    state.SetBytesProcessed(state.iterations() * byte_testo());
}
BENCHMARK(parti_risposta_da_valore_json)->Unit(benchmark::kMillisecond)->UseRealTime();

void parti_file_mappa(benchmark::State& state) {
    const velisca::Risultato r = ambiente().engine.oscura(testo(), "persona");
    for (auto _ : state) {
        benchmark::DoNotOptimize(velisca::app::salva_in_archivio(ambiente().stato.archivio, "testo", r.mapping));
        // Only the saving is timed; the file is removed with the clock stopped, so each iteration
        // starts from an empty archive.
        state.PauseTiming();
        ambiente().svuota_archivio();
        state.ResumeTiming();
    }
}
BENCHMARK(parti_file_mappa)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
