// Letras arbitrarias: texto llano, sincronía por contenido, marcas sintéticas,
// partición para traducir, la traducción con un traductor que devuelve lo que
// recibe y la prueba de aceptación. Cada forma conserva su número de líneas.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "musica/letras/texto_lrc.h"
#include "musica/letras/traduccion.h"

namespace m = ridazer::musica;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    const std::string_view texto(reinterpret_cast<const char*>(datos), tamano);
    const std::size_t lineas = m::dividir_lineas_letra(texto).size();
    // Al volver a partir lo unido, una última línea vacía no deja rastro.
    const auto mismas = [lineas](std::string_view otro) {
        const std::size_t n = m::dividir_lineas_letra(otro).size();
        return n == lineas || n + 1 == lineas;
    };
    if (!mismas(m::texto_llano_de_letra(texto))) __builtin_trap();
    (void)m::tiene_marcas_tiempo(texto);
    if (const std::size_t n = m::largo_marca_tiempo(texto); n > 0 && !m::segundos_de_marca(texto.substr(0, n)))
        __builtin_trap();
    const m::LetraHallada s = m::estampar_letra_sintetica(texto);
    if (m::dividir_lineas_letra(s.marcada).size() != m::dividir_lineas_letra(s.llana).size()) __builtin_trap();
    if (m::partir_lineas_lrc(texto).size() != lineas) __builtin_trap();
    const std::string traducida =
        m::traducir_letra(texto, [](std::string_view t) -> std::optional<std::string> { return std::string(t); });
    if (!mismas(traducida)) __builtin_trap();
    (void)m::traduccion_aceptable(texto, traducida);
    return 0;
}
