/*
 * Reads and writes per-user settings in the library database. alternar_favorito flips the favorito
 * column of an album or track and fails when the id matches no row. Settings are key/value rows in
 * configuracion_sistema. The music-folder list is stored there as a JSON array of strings, with
 * ruta_a_texto and texto_a_ruta carrying paths that are not valid UTF-8. When no valid list is
 * stored, the default folder comes from HOME, then the passwd entry, then the XDG music directory.
 */
#include "biblioteca/consultas_ajustes.h"

#include "comun/carpetas_usuario.h"
#include "comun/texto_utf8.h"

#include <fmt/format.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "biblioteca/claves_texto.h"

namespace ridazer::biblioteca {

using comun::Fallo;
using comun::Resultado;
using comun::ResultadoVacio;
using lib::sqlite::LectorFila;
namespace fs = std::filesystem;

namespace {

// Lee el favorito actual; el valor nuevo es 1 si la lectura falla o vale 0 o
// menos, y 0 si vale 1 o más.
template <class Id>
Resultado<bool> alternar_favorito(BaseDatosBiblioteca& bd, const char* tabla, const Id& id, const char* prefijo,
                                  const char* que_falta) {
    std::int64_t nuevo = 1;
    // The table name is formatted into the SQL because identifiers cannot be bound as parameters.
    // Only the literals "albumes" and "pistas" are passed in.
    if (auto s = bd.conexion.preparar(fmt::format("SELECT COALESCE(favorito, 0) FROM {} WHERE id = ?1", tabla))) {
        if (s->vincular(1, id).ok()) {
            auto p = s->paso();
            if (p.ok() && *p) {
                LectorFila l(*s);
                const std::int64_t actual = l.entero(0);
                if (l.valida() && actual >= 1) nuevo = 0;
            }
        }
    }

    // The read above and this write are two separate statements.
    auto s = bd.conexion.preparar(fmt::format("UPDATE {} SET favorito = ?1 WHERE id = ?2", tabla));
    if (!s) return Fallo(fmt::format("{}: {}", prefijo, s.error()));
    if (auto r = s->vincular(1, nuevo); !r) return Fallo(fmt::format("{}: {}", prefijo, r.error()));
    if (auto r = s->vincular(2, id); !r) return Fallo(fmt::format("{}: {}", prefijo, r.error()));
    if (auto r = s->ejecutar(); !r) return Fallo(fmt::format("{}: {}", prefijo, r.error()));
    // Un id sin fila no cambia nada: decir "favorito" sería mentir a la página.
    if (bd.conexion.filas_cambiadas() == 0) return Fallo(fmt::format("{}: {} {}", prefijo, que_falta, id));
    // Returns true when the row is now a favorite.
    return nuevo == 1;
}

// Una raíz en la lista, como texto JSON: la ruta tal cual si es UTF-8 válido
// (como siempre se guardó); si no, NUL y la ruta con cada byte que no forma
// UTF-8 y cada '%' escritos "%XX". Una ruta nunca lleva NUL, así que ningún
// texto que no sea de esta forma empieza por él.
constexpr char MARCA_BYTES = '\0';

// Paths that are valid UTF-8, even ones containing "%", are stored unchanged. For example,
// "Mús\xFFica 100%" becomes a NUL followed by "Mús%FFica 100%25". The "ú" is kept, 0xFF is escaped
// as invalid, and "%" is escaped as its byte 0x25.
std::string ruta_a_texto(std::string_view bytes) {
    if (comun::es_utf8_valido(bytes)) return std::string(bytes);
    std::string t(1, MARCA_BYTES);
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t c = 0;
        // A zero length marks a byte that begins no valid sequence, so that byte is escaped and
        // the scan moves on by one.
        const std::size_t n = comun::decodificar_utf8(bytes, i, c);
        if (n > 0 && bytes[i] != '%') {
            t.append(bytes.substr(i, n));
            i += n;
        } else {
            // Writes uppercase hex to match texto_a_ruta, whose decoder accepts only 'A'–'F'.
            t += fmt::format("%{:02X}", static_cast<unsigned char>(bytes[i]));
            ++i;
        }
    }
    return t;
}

// Text without the leading NUL, including empty text, is returned as is. A truncated escape or a
// non-hex digit gives nullopt, which makes leer_carpetas_musica reject the whole list. For
// example, "%FF" decodes to 15*16+15 = 255.
std::optional<std::string> texto_a_ruta(const std::string& texto) {
    if (texto.empty() || texto.front() != MARCA_BYTES) return texto;
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string r;
    for (std::size_t i = 1; i < texto.size(); ++i) {
        if (texto[i] != '%') {
            r += texto[i];
            continue;
        }
        // An escape needs two more characters after the "%", so i + 2 must still be inside the
        // text.
        if (i + 2 >= texto.size()) return std::nullopt;
        const int alto = hex(texto[i + 1]), bajo = hex(texto[i + 2]);
        if (alto < 0 || bajo < 0) return std::nullopt;
        r += static_cast<char>(alto * 16 + bajo);
        i += 2;
    }
    return r;
}

}  // namespace

Resultado<bool> actualizar_favorito_album(BaseDatosBiblioteca& bd, std::string_view album_id) {
    return alternar_favorito(bd, "albumes", std::string(album_id), "Error actualizando favorito de album",
                             "no existe el álbum");
}

Resultado<bool> actualizar_favorito_pista(BaseDatosBiblioteca& bd, std::int64_t pista_id) {
    return alternar_favorito(bd, "pistas", pista_id, "Error actualizando favorito de pista", "no existe la pista");
}

// The upsert keeps one row per key; writing an existing key replaces its value.
ResultadoVacio guardar_configuracion(BaseDatosBiblioteca& bd, std::string_view clave, std::string_view valor) {
    auto fallo = [&](const std::string& m) { return Fallo(fmt::format("Error fijando configuración {}: {}", clave, m)); };
    auto s = bd.conexion.preparar(
        "INSERT INTO configuracion_sistema (clave, valor) VALUES (?1, ?2) "
        "ON CONFLICT(clave) DO UPDATE SET valor = excluded.valor");
    if (!s) return fallo(s.error());
    if (auto r = s->vincular(1, clave); !r) return fallo(r.error());
    if (auto r = s->vincular(2, valor); !r) return fallo(r.error());
    if (auto r = s->ejecutar(); !r) return fallo(r.error());
    return {};
}

// A missing key and any failure both give nullopt, so callers cannot tell them apart.
std::optional<std::string> leer_configuracion(BaseDatosBiblioteca& bd, std::string_view clave) {
    auto s = bd.conexion.preparar("SELECT valor FROM configuracion_sistema WHERE clave = ?1");
    if (!s || !s->vincular(1, clave).ok()) return std::nullopt;
    auto p = s->paso();
    if (!p.ok() || !*p) return std::nullopt;
    LectorFila l(*s);
    std::string valor = l.texto(0);
    if (!l.valida()) return std::nullopt;
    return valor;
}

// Exceptions from dump are turned into the same error text that guardar_configuracion uses.
ResultadoVacio guardar_carpetas_musica(BaseDatosBiblioteca& bd, const std::vector<fs::path>& carpetas) {
    nlohmann::json lista = nlohmann::json::array();
    for (const auto& c : carpetas) lista.push_back(ruta_a_texto(c.native()));
    std::string texto;
    try {
        texto = lista.dump();
    } catch (const std::exception& e) {
        return Fallo(fmt::format("Error fijando configuración {}: {}", CLAVE_CARPETAS_MUSICA, e.what()));
    }
    return guardar_configuracion(bd, CLAVE_CARPETAS_MUSICA, texto);
}

std::optional<std::vector<fs::path>> leer_carpetas_musica(BaseDatosBiblioteca& bd) {
    const auto valor = leer_configuracion(bd, CLAVE_CARPETAS_MUSICA);
    if (!valor) return std::nullopt;
    // Parsing without exceptions returns a discarded value on malformed JSON.
    const auto j = nlohmann::json::parse(*valor, nullptr, false);
    if (j.is_discarded() || !j.is_array()) return std::nullopt;
    std::vector<fs::path> carpetas;
    // A single non-string or undecodable element rejects the whole list. An empty array gives an
    // empty vector, not nullopt.
    for (const auto& e : j) {
        if (!e.is_string()) return std::nullopt;
        auto ruta = texto_a_ruta(e.get<std::string>());
        if (!ruta) return std::nullopt;
        carpetas.emplace_back(std::move(*ruta));
    }
    return carpetas;
}

// Only a missing or unreadable list falls back to the default folder; a stored empty list stays
// empty.
std::vector<fs::path> cargar_carpetas_musica(BaseDatosBiblioteca& bd) {
    if (auto carpetas = leer_carpetas_musica(bd)) return std::move(*carpetas);
    return {carpeta_musica_predeterminada()};
}

// An empty HOME counts as unset. If neither HOME nor the passwd entry gives a home directory, the
// relative path "Music" is returned without consulting XDG.
fs::path carpeta_musica_predeterminada() {
    fs::path home;
    if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') {
        home = h;
    } else if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
        home = pw->pw_dir;
    } else {
        return "Music";
    }
    if (auto xdg = comun::carpeta_usuario_xdg("XDG_MUSIC_DIR", home)) return *xdg;
    return home / "Music";
}

}  // namespace ridazer::biblioteca
