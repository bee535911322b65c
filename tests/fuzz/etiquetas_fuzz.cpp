// Las reglas de metadatos alimentadas con mapas de etiquetas crudos: pares
// clave/valor separados por bytes 0 (clave, valor, clave, valor…), aplicados en
// orden como los daría TagLib o FFmpeg, y los textos de nombres de carpeta,
// intérpretes y claves de caché.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "biblioteca/claves_texto.h"
#include "biblioteca/extractor_metadatos.h"

namespace b = ridazer::biblioteca;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    const std::string_view texto(reinterpret_cast<const char*>(datos), tamano);
    std::vector<std::string_view> trozos;
    std::size_t inicio = 0;
    while (inicio <= texto.size()) {
        const std::size_t fin = texto.find('\0', inicio);
        const std::size_t corte = fin == std::string_view::npos ? texto.size() : fin;
        trozos.push_back(texto.substr(inicio, corte - inicio));
        inicio = corte + 1;
    }
    b::MetadatosExtraidos m;
    for (std::size_t i = 0; i + 1 < trozos.size(); i += 2) {
        std::string clave(trozos[i]);
        for (char& c : clave)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        b::mapear_etiqueta(m, clave, trozos[i + 1]);
    }
    for (std::string_view t : trozos) {
        (void)b::es_carpeta_generica(t);
        (void)b::es_carpeta_disco(t);
        (void)b::limpiar_nombre_artista(t);
        (void)b::clave_cache(t);
        (void)b::sanear_nombre_archivo(t);
        (void)b::dividir_artista_titulo(t);
        (void)b::minusculas(b::mayusculas(t));
        (void)b::decodificar_latin1(t);
    }
    return 0;
}
