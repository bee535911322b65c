/*
 * Turns paths into text for the library scan by working on the native byte string and splitting at
 * '/' instead of using path's own decomposition. Names, extensions and stems that are not valid
 * UTF-8 come back empty or absent, while texto_de_ruta keeps the whole path and puts replacement
 * characters in place of invalid bytes. Lowercasing takes an ASCII shortcut when no byte is at or
 * above 0x80.
 */
#include "biblioteca/escaneo/texto.h"
#include "comun/texto_ascii.h"
#include "comun/texto_utf8.h"

namespace ridazer::biblioteca {

namespace fs = std::filesystem;

namespace {

// Always keeps at least one byte, so "/" stays "/" while "a//" becomes "a".
std::string_view quitar_separadores_finales(std::string_view s) {
    while (s.size() > 1 && s.back() == '/') s.remove_suffix(1);
    return s;
}

// Nombre de archivo tal cual (bytes tras la última barra), sin copiar.
std::string_view nombre_bruto(const fs::path& ruta) {
    std::string_view s = ruta.native();
    size_t barra = s.rfind('/');
    return barra == std::string_view::npos ? s : s.substr(barra + 1);
}

}  // namespace

std::string_view recortar_inicio(std::string_view texto) { return comun::recortar_espacios_unicode_inicio(texto); }

std::string a_minusculas(std::string_view texto) {
    // A single byte at or above 0x80 sends the whole text to the Unicode-aware minusculas;
    // otherwise the byte-wise ASCII routine gives the same result more cheaply.
    for (unsigned char c : texto)
        if (c >= 0x80) return minusculas(texto);
    return comun::minusculas_ascii(texto);
}

std::string texto_de_ruta(const fs::path& ruta) { return comun::utf8_con_reemplazo(ruta.native()); }

std::string nombre_de_ruta(const fs::path& ruta) {
    std::string_view s = quitar_separadores_finales(ruta.native());
    // After stripping, "///" has become "/" and an empty path stays empty; neither has a last
    // component.
    if (s == "/" || s.empty()) return {};
    size_t barra = s.rfind('/');
    std::string_view nombre = barra == std::string_view::npos ? s : s.substr(barra + 1);
    // "." and ".." name no real entry, and invalid UTF-8 cannot be returned as text, so all three
    // give an empty name.
    if (nombre == ".." || nombre == "." || !comun::es_utf8_valido(nombre)) return {};
    return std::string(nombre);
}

std::optional<fs::path> carpeta_padre(const fs::path& ruta) {
    std::string_view s = quitar_separadores_finales(ruta.native());
    if (s.empty() || s == "/") return std::nullopt;
    // Example: "/musica/" is stripped to "/musica", the slash is at 0 and padre is empty, which
    // becomes "/"; "musica" with no slash has no parent.
    size_t barra = s.rfind('/');
    if (barra == std::string_view::npos) return std::nullopt;
    std::string_view padre = s.substr(0, barra);
    while (padre.size() > 1 && padre.back() == '/') padre.remove_suffix(1);
    if (padre.empty()) return fs::path("/");
    return fs::path(std::string(padre));
}

std::string extension_minusculas(const fs::path& ruta) {
    std::string_view nombre = nombre_bruto(ruta);
    size_t punto = nombre.rfind('.');
    // A dot at position 0 means a hidden name such as ".lrc" with no extension; ".." is excluded
    // explicitly because rfind would find its second dot. Example: "Disco.FLAC" gives "flac".
    if (punto == std::string::npos || punto == 0 || nombre == "..") return {};
    std::string_view ext = nombre.substr(punto + 1);
    if (!comun::es_utf8_valido(ext)) return {};
    return a_minusculas(ext);
}

std::optional<std::string> tallo(const fs::path& ruta) {
    std::string_view nombre = nombre_bruto(ruta);
    if (nombre.empty() || nombre == "." || nombre == "..") return std::nullopt;
    size_t punto = nombre.rfind('.');
    // Example: "a.b.flac" gives "a.b", and ".bashrc" keeps the whole name because its only dot is
    // the first byte.
    std::string_view t = (punto == std::string::npos || punto == 0) ? nombre : nombre.substr(0, punto);
    if (!comun::es_utf8_valido(t)) return std::nullopt;
    return std::string(t);
}

std::string tallo_minusculas(const fs::path& ruta) {
    auto t = tallo(ruta);
    return t ? a_minusculas(*t) : std::string();
}

bool contiene(std::string_view texto, std::string_view fragmento) {
    return texto.find(fragmento) != std::string_view::npos;
}
bool empieza_con(std::string_view texto, std::string_view prefijo) {
    // substr clamps to the text's length, so a text shorter than the prefix just compares unequal.
    return texto.substr(0, prefijo.size()) == prefijo;
}
bool termina_con(std::string_view texto, std::string_view sufijo) {
    return texto.size() >= sufijo.size() && texto.substr(texto.size() - sufijo.size()) == sufijo;
}
bool es_digito_ascii(char c) { return c >= '0' && c <= '9'; }

}  // namespace ridazer::biblioteca
