// El main de los arneses cuando no se compilan con libFuzzer: pasa por el arnés
// cada archivo de las carpetas (o archivos) que recibe, una vez, en orden de
// nombre. Los argumentos que empiezan por '-' (opciones de libFuzzer) se ignoran.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano);

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    std::vector<fs::path> entradas;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.starts_with("-")) continue;
        if (fs::is_directory(arg)) {
            for (const auto& e : fs::directory_iterator(arg))
                if (e.is_regular_file()) entradas.push_back(e.path());
        } else {
            entradas.emplace_back(arg);
        }
    }
    std::sort(entradas.begin(), entradas.end());
    for (const auto& ruta : entradas) {
        std::ifstream f(ruta, std::ios::binary);
        if (!f) {
            std::fprintf(stderr, "❌ [Fuzz] No se puede leer %s\n", ruta.c_str());
            return 1;
        }
        const std::string bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("✅ [Fuzz] %zu entradas pasadas por el arnés\n", entradas.size());
    return 0;
}
