/*
 * Pure string routines for LRC lyrics. Every other routine here splits text with
 * dividir_lineas_letra. largo_marca_tiempo is a hand-written scanner, and segundos_de_marca relies
 * on it to validate digits before parsing them unchecked. The file also assigns synthetic times
 * and splits lines into marker and text for translation.
 */
#include "musica/letras/texto_lrc.h"

#include <cmath>

#include <fmt/format.h>

#include "comun/texto_utf8.h"

namespace ridazer::musica {

namespace {

constexpr std::string_view BOM_UTF8 = "\xEF\xBB\xBF";

bool es_cifra(char c) { return c >= '0' && c <= '9'; }

// Cuántas cifras seguidas hay desde `i` (como mucho `tope + 1`, para saber si pasan).
std::size_t cifras(std::string_view t, std::size_t i, std::size_t tope) {
    std::size_t n = 0;
    while (i + n < t.size() && es_cifra(t[i + n]) && n <= tope) ++n;
    return n;
}

std::string unir(const std::vector<std::string>& lineas) {
    std::string r;
    for (std::size_t i = 0; i < lineas.size(); ++i) {
        if (i) r += '\n';
        r += lineas[i];
    }
    return r;
}

}  // namespace

std::vector<std::string_view> dividir_lineas_letra(std::string_view texto) {
    std::vector<std::string_view> r;
    std::size_t inicio = 0;
    // Ending when inicio reaches the size means a trailing "\n" opens no empty line, and empty
    // text yields no lines. For example, "a\r\nb\n" gives "a" and "b".
    while (inicio < texto.size()) {
        std::size_t fin = texto.find('\n', inicio);
        const bool con_salto = fin != std::string_view::npos;
        if (!con_salto) fin = texto.size();
        std::string_view linea = texto.substr(inicio, fin - inicio);
        // A "\r" is removed only when a "\n" follows it, so a final "\r" with no "\n" after it
        // stays.
        if (con_salto && linea.ends_with('\r')) linea.remove_suffix(1);
        r.push_back(linea);
        inicio = fin + 1;
    }
    return r;
}

std::string limpiar_linea_letra(std::string_view linea) {
    const std::size_t cierre = linea.find(']');
    if (cierre != std::string_view::npos) linea.remove_prefix(cierre + 1);
    return std::string(comun::recortar_espacios_unicode(linea));
}

std::string texto_llano_de_letra(std::string_view marcada) {
    std::string r;
    bool primera = true;
    for (std::string_view linea : dividir_lineas_letra(marcada)) {
        if (!primera) r += '\n';
        primera = false;
        r += limpiar_linea_letra(linea);
    }
    return r;
}

std::size_t largo_marca_tiempo(std::string_view t) {
    if (t.empty() || t[0] != '[') return 0;
    std::size_t i = 1;
    const std::size_t min = cifras(t, i, 3);
    if (min == 0 || min > 3) return 0;
    i += min;
    if (i >= t.size() || t[i] != ':') return 0;
    ++i;
    // Exactly two seconds digits are required, and a first digit above '5' is rejected, which
    // keeps seconds within 00 to 59.
    if (cifras(t, i, 2) != 2 || t[i] > '5') return 0;
    i += 2;
    // The fraction is optional. For example, "[1:05]" returns 6, while "[01:02.345]" reaches its
    // "]" at index 10 and returns 11.
    if (i < t.size() && (t[i] == '.' || t[i] == ':')) {
        ++i;
        const std::size_t fr = cifras(t, i, 3);
        if (fr == 0 || fr > 3) return 0;
        i += fr;
    }
    if (i >= t.size() || t[i] != ']') return 0;
    return i + 1;
}

std::optional<double> segundos_de_marca(std::string_view marca) {
    const std::size_t largo = largo_marca_tiempo(marca);
    // The marker must fill the whole string, so "[00:01] hi" is rejected here.
    if (largo == 0 || largo != marca.size()) return std::nullopt;
    double minutos = 0, segundos = 0, fraccion = 0, escala = 1;
    std::size_t i = 1;
    // No checks are needed here because largo_marca_tiempo already validated every digit and
    // separator. For example, "[01:02.5]" gives 60 + 2 + 0.5 = 62.5, and ".05" gives 0.05.
    for (; marca[i] != ':'; ++i) minutos = minutos * 10 + (marca[i] - '0');
    ++i;
    segundos = (marca[i] - '0') * 10 + (marca[i + 1] - '0');
    i += 2;
    if (marca[i] != ']')
        for (++i; marca[i] != ']'; ++i) {
            escala /= 10;
            fraccion += (marca[i] - '0') * escala;
        }
    return minutos * 60 + segundos + fraccion;
}

bool tiene_marcas_tiempo(std::string_view texto) {
    // Only the very start is stripped, so only the first line can lose a byte-order mark.
    if (texto.starts_with(BOM_UTF8)) texto.remove_prefix(BOM_UTF8.size());
    for (std::string_view linea : dividir_lineas_letra(texto))
        if (largo_marca_tiempo(comun::recortar_espacios_unicode_inicio(linea)) > 0) return true;
    return false;
}

LetraHallada letra_de_texto(std::string texto, bool sincronizada) {
    LetraHallada l;
    l.sincronizada = sincronizada;
    if (sincronizada) {
        l.llana = texto_llano_de_letra(texto);
        l.marcada = std::move(texto);
    } else {
        l.llana = std::move(texto);
    }
    return l;
}

LetraHallada estampar_letra_sintetica(std::string_view texto) {
    std::vector<std::string> marcadas, llanas;
    // The time advances only for kept lines, and the fraction is always written as ".00". For
    // example, three lines get 8.0, 11.8 and 15.6 seconds, which print as "[00:08.00]",
    // "[00:11.00]" and "[00:15.00]".
    float t = 8.0f;
    for (std::string_view bruta : dividir_lineas_letra(texto)) {
        const std::string_view linea = comun::recortar_espacios_unicode(bruta);
        if (linea.empty() || linea.starts_with("Paroles de")) continue;
        const float minutos = std::floor(t / 60.0f);
        const float segundos = std::floor(std::fmod(t, 60.0f));
        // Only positive floats are cast, so any other value becomes 0.
        const auto m = minutos > 0.0f ? static_cast<unsigned>(minutos) : 0u;
        const auto s = segundos > 0.0f ? static_cast<unsigned>(segundos) : 0u;
        marcadas.push_back(fmt::format("[{:02}:{:02}.00] {}", m, s, linea));
        llanas.emplace_back(linea);
        t += 3.8f;
    }
    // Fields in order: marked text, plain text, synchronized.
    return LetraHallada{unir(marcadas), unir(llanas), true};
}

std::vector<LineaLrc> partir_lineas_lrc(std::string_view letra) {
    std::vector<LineaLrc> r;
    for (std::string_view bruta : dividir_lineas_letra(letra)) {
        std::string_view linea = comun::recortar_espacios_unicode(bruta);
        LineaLrc l;
        // Only a line that starts with "[" after trimming gets a marker. A "[" with no "]" leaves
        // the whole line as text, and an empty line gives empty text with no marker.
        if (linea.starts_with('[')) {
            const std::size_t cierre = linea.find(']');
            if (cierre != std::string_view::npos) {
                l.marca = std::string(linea.substr(0, cierre + 1));
                linea = comun::recortar_espacios_unicode(linea.substr(cierre + 1));
            }
        }
        l.texto = std::string(linea);
        r.push_back(std::move(l));
    }
    return r;
}

}  // namespace ridazer::musica
