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

    auto s = bd.conexion.preparar(fmt::format("UPDATE {} SET favorito = ?1 WHERE id = ?2", tabla));
    if (!s) return Fallo(fmt::format("{}: {}", prefijo, s.error()));
    if (auto r = s->vincular(1, nuevo); !r) return Fallo(fmt::format("{}: {}", prefijo, r.error()));
    if (auto r = s->vincular(2, id); !r) return Fallo(fmt::format("{}: {}", prefijo, r.error()));
    if (auto r = s->ejecutar(); !r) return Fallo(fmt::format("{}: {}", prefijo, r.error()));
    // Un id sin fila no cambia nada: decir "favorito" sería mentir a la página.
    if (bd.conexion.filas_cambiadas() == 0) return Fallo(fmt::format("{}: {} {}", prefijo, que_falta, id));
    return nuevo == 1;
}

}  // namespace

Resultado<bool> actualizar_favorito_album(BaseDatosBiblioteca& bd, std::string_view album_id) {
    return alternar_favorito(bd, "albumes", std::string(album_id), "Error actualizando favorito de album",
                             "no existe el álbum");
}

Resultado<bool> actualizar_favorito_pista(BaseDatosBiblioteca& bd, std::int64_t pista_id) {
    return alternar_favorito(bd, "pistas", pista_id, "Error actualizando favorito de pista", "no existe la pista");
}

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

ResultadoVacio guardar_carpetas_musica(BaseDatosBiblioteca& bd, const std::vector<fs::path>& carpetas) {
    nlohmann::json lista = nlohmann::json::array();
    for (const auto& c : carpetas) lista.push_back(comun::utf8_con_reemplazo(c.native()));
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
    const auto j = nlohmann::json::parse(*valor, nullptr, false);
    if (j.is_discarded() || !j.is_array()) return std::nullopt;
    std::vector<fs::path> carpetas;
    for (const auto& e : j) {
        if (!e.is_string()) return std::nullopt;
        carpetas.emplace_back(e.get<std::string>());
    }
    return carpetas;
}

std::vector<fs::path> cargar_carpetas_musica(BaseDatosBiblioteca& bd) {
    if (auto carpetas = leer_carpetas_musica(bd)) return std::move(*carpetas);
    return {carpeta_musica_predeterminada()};
}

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
