// The program as a user and a script meet it: whole processes started from
// the executable, timed from exec to the answer. `velisca --help`, `velisca
// serve` up to its first /api/health 200, `velisca restore` of a short text;
// and, as counters, what an idle service holds (resident memory, threads,
// shared libraries) and its resident memory once a 1 MB masking has settled.
//
// VELISCA_BENCH_PROGRAMMA names another executable to measure (an older
// build, for a before/after comparison).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/supporto/documento_realistico.h"
#include "comune/comune.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Orologio = std::chrono::steady_clock;

std::string programma() {
    const char* v = std::getenv("VELISCA_BENCH_PROGRAMMA");
    return v && *v ? v : VELISCA_BENCH_ESEGUIBILE;
}

// A program folder and a home of the benchmark's own, so that no user data
// and no network take part: the model and the update come from a closed port.
struct Ambiente {
    fs::path radice;
    Ambiente() {
        char modello[] = "/tmp/velisca-bench-XXXXXX";
        radice = ::mkdtemp(modello);
        fs::create_directories(radice / "programma" / "static");
        fs::create_directories(radice / "home");
        std::ofstream(radice / "programma" / "index.html") << "<!doctype html><title>banco</title>\n";
        std::ofstream(radice / "programma" / "VERSION") << "1.0.0\n";
        ::setenv("HOME", (radice / "home").c_str(), 1);
        ::setenv("VELISCA_MANIFEST_URL", "http://127.0.0.1:9/version.json", 1);
        ::setenv("VELISCA_MODEL_ONNX_URL", "http://127.0.0.1:9/model-onnx.tar", 1);
    }
    ~Ambiente() {
        std::error_code ec;
        fs::remove_all(radice, ec);
    }
};

Ambiente& ambiente() {
    static Ambiente a;
    return a;
}

// Starts argv with stdin from `ingresso` (or /dev/null) and stdout/stderr on /dev/null.
pid_t avvia(const std::vector<std::string>& argv, const fs::path& ingresso = "/dev/null") {
    posix_spawn_file_actions_t azioni;
    posix_spawn_file_actions_init(&azioni);
    posix_spawn_file_actions_addopen(&azioni, 0, ingresso.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&azioni, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&azioni, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> a;
    for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, a[0], &azioni, nullptr, a.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&azioni);
    return pid;
}

int attendi(pid_t pid) {
    int stato = 0;
    ::waitpid(pid, &stato, 0);
    return stato;
}

// A running `velisca serve` on a port of its choice, stopped on destruction.
struct Servizio {
    pid_t pid = -1;
    int porta = 0;

    // Starts it and waits for the first /api/health 200; false after 20 s.
    bool avvia_e_attendi() {
        const fs::path file_porta = ambiente().radice / "porta";
        fs::remove(file_porta);
        pid = avvia({programma(), "serve", "--porta", "0", "--file-porta", file_porta.string(), "--cartella",
                     (ambiente().radice / "programma").string()});
        if (pid < 0) return false;
        const auto fine = Orologio::now() + 20s;
        while (Orologio::now() < fine) {
            if (porta == 0) {
                std::ifstream f(file_porta);
                if (!(f >> porta)) porta = 0;
            }
            if (porta != 0) {
                httplib::Client c("127.0.0.1", porta);
                c.set_connection_timeout(0, 100000);
                if (auto r = c.Get("/api/health"); r && r->status == 200) return true;
            }
            std::this_thread::sleep_for(200us);
        }
        return false;
    }

    ~Servizio() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            attendi(pid);
        }
    }
};

// A field of /proc/<pid>/status ("VmRSS", "Threads"), as its number.
long stato_processo(pid_t pid, const std::string& campo) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string riga;
    while (std::getline(f, riga))
        if (riga.rfind(campo + ":", 0) == 0) return std::strtol(riga.c_str() + campo.size() + 1, nullptr, 10);
    return -1;
}

// Shared libraries mapped into the process.
long librerie(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> viste;
    std::string riga;
    while (std::getline(f, riga)) {
        const size_t barra = riga.find('/');
        if (barra == std::string::npos) continue;
        const std::string percorso = riga.substr(barra);
        if (percorso.find(".so") != std::string::npos) viste.insert(percorso);
    }
    return static_cast<long>(viste.size());
}

// Waits until the resident memory has stayed within 1 MB for a second (at
// most `massimo`); the resident memory then, in kB.
long rss_assestato(pid_t pid, std::chrono::seconds massimo) {
    const auto fine = Orologio::now() + massimo;
    long prima = stato_processo(pid, "VmRSS");
    while (Orologio::now() < fine) {
        std::this_thread::sleep_for(1s);
        const long ora = stato_processo(pid, "VmRSS");
        if (std::labs(ora - prima) < 1024) return ora;
        prima = ora;
    }
    return prima;
}

// Times one run of `argv` to its end, stdin from `ingresso`, per iteration.
void misura_comando(benchmark::State& state, const std::vector<std::string>& argv, const fs::path& ingresso) {
    for (auto _ : state) {
        const pid_t pid = avvia(argv, ingresso);
        if (pid < 0 || attendi(pid) != 0) {
            state.SkipWithError((argv[1] + " non è riuscito").c_str());
            return;
        }
    }
}

void BM_Aiuto(benchmark::State& state) { misura_comando(state, {programma(), "--help"}, "/dev/null"); }
BENCHMARK(BM_Aiuto)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20)->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_PrimaSalute(benchmark::State& state) {
    for (auto _ : state) {
        auto s = std::make_unique<Servizio>();
        if (!s->avvia_e_attendi()) {
            state.SkipWithError("velisca serve non ha risposto");
            return;
        }
        state.PauseTiming();
        s.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PrimaSalute)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_Ripristina(benchmark::State& state) {
    const fs::path mappa = ambiente().radice / "breve.map.json";
    const fs::path testo = ambiente().radice / "breve.txt";
    std::ofstream(mappa) << R"({"[NOME_1]": "Mario Rossi", "[CF_1]": "RSSMRA80A01H501U"})";
    std::ofstream(testo) << "Gentile [NOME_1], il codice fiscale [CF_1] risulta corretto.\n";
    misura_comando(state, {programma(), "restore", "--map", mappa.string(), "--cartella", (ambiente().radice / "programma").string()},
                   testo);
}
BENCHMARK(BM_Ripristina)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20)->Repetitions(5)
    ->ReportAggregatesOnly(true);

// One service: idle figures after it has settled, then the same after
// masking a realistic 1 MB text (kB, threads, libraries).
void BM_Memoria(benchmark::State& state) {
    for (auto _ : state) {
        Servizio s;
        if (!s.avvia_e_attendi()) {
            state.SkipWithError("velisca serve non ha risposto");
            return;
        }
        state.counters["rss_riposo_kB"] = double(rss_assestato(s.pid, 10s));
        state.counters["thread_riposo"] = double(stato_processo(s.pid, "Threads"));
        state.counters["librerie"] = double(librerie(s.pid));
        const std::string corpo =
            nlohmann::json{{"text", velisca::a_utf8(velisca::banco::documento_realistico(1 << 20))},
                           {"profile", "persona"}}
                .dump();
        httplib::Client c("127.0.0.1", s.porta);
        c.set_read_timeout(120, 0);
        // The user's token, which the service wrote into its data folder.
        std::string gettone;
        std::ifstream(ambiente().radice / "programma" / "gettone") >> gettone;
        c.set_default_headers({{"X-Velisca-Token", gettone}});
        auto r = c.Post("/api/mask", corpo, "application/json");
        if (!r || r->status != 200) {
            state.SkipWithError("POST /api/mask non è riuscito");
            return;
        }
        state.counters["rss_dopo_1MB_kB"] = double(rss_assestato(s.pid, 20s));
        state.counters["rss_picco_kB"] = double(stato_processo(s.pid, "VmHWM"));
        state.counters["thread_dopo"] = double(stato_processo(s.pid, "Threads"));
    }
}
BENCHMARK(BM_Memoria)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
