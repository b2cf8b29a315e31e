// Runs a fuzz harness once on each file named on the command line, or on
// every file of a named folder: the regression form of the harnesses.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n);

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> file;
    for (int i = 1; i < argc; ++i) {
        const fs::path p = argv[i];
        if (fs::is_directory(p)) {
            for (const auto& e : fs::recursive_directory_iterator(p))
                if (e.is_regular_file()) file.push_back(e.path());
        } else {
            file.push_back(p);
        }
    }
    std::sort(file.begin(), file.end());
    if (file.empty()) {
        std::fprintf(stderr, "nessun input da eseguire\n");
        return 1;
    }
    for (const auto& p : file) {
        std::ifstream in(p, std::ios::binary);
        const std::string dati((std::istreambuf_iterator<char>(in)), {});
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(dati.data()), dati.size());
    }
    std::printf("%zu input eseguiti senza errori\n", file.size());
    return 0;
}
