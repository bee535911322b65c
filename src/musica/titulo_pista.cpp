#include "musica/titulo_pista.h"

#include "biblioteca/claves_texto.h"

namespace ridazer::musica {

namespace {

bool es_digito(char c) { return c >= '0' && c <= '9'; }

// Sin el número de pista de dos cifras y su separador.
std::string_view sin_numero(std::string_view t) {
    if (t.size() <= 2 || !es_digito(t[0]) || !es_digito(t[1])) return t;
    const std::string_view resto = t.substr(2);
    if (resto.starts_with(" - ")) return resto.substr(3);
    if (resto.starts_with(". ") || resto.starts_with("- ")) return resto.substr(2);
    // Todo el espacio que sigue (el final ya viene recortado).
    if (resto.starts_with(' ')) return biblioteca::recortar(resto);
    return t;
}

}  // namespace

std::string limpiar_titulo_pista(std::string_view titulo) {
    std::string t(sin_numero(biblioteca::recortar(titulo)));
    for (;;) {
        const std::size_t abre = t.find('[');
        if (abre == std::string::npos) break;
        const std::size_t cierra = t.find(']', abre);
        if (cierra == std::string::npos) break;
        t = t.substr(0, abre) + ' ' + t.substr(cierra + 1);
    }
    std::string r;
    for (std::string_view palabra : biblioteca::dividir_palabras(t)) {
        if (!r.empty()) r += ' ';
        r += palabra;
    }
    return r;
}

}  // namespace ridazer::musica
