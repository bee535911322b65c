/*
 * Builds a fresh ConfiguracionMegafonia with the fixed default voice, the cache and voices folders
 * under the given base (created on the way), the four built-in announcements, and cloud
 * credentials read through the optional settings reader. anuncio_rapido separately maps an
 * announcement id to an alert name and a text for quick announcements.
 */
#include "locucion/configuracion_megafonia.h"

#include <system_error>

namespace ridazer::locucion {

namespace {

std::optional<std::string> credencial(const LectorAjustes& ajustes, std::string_view clave) {
    // An empty reader function, a missing value and an empty value all leave the credential
    // absent.
    if (!ajustes) return std::nullopt;
    auto v = ajustes(clave);
    if (!v || v->empty()) return std::nullopt;
    return v;
}

}  // namespace

ConfiguracionMegafonia crear_configuracion_megafonia(const std::filesystem::path& base, const LectorAjustes& ajustes) {
    ConfiguracionMegafonia c;
    c.voz_defecto = std::string(VOZ_MEGAFONIA);
    c.carpeta_cache = base / "cache_anuncios";
    c.carpeta_voces = base / "voces_locales";
    // The error_code overload never throws, and ec is never checked, so the configuration is
    // returned even when a folder could not be created.
    std::error_code ec;
    std::filesystem::create_directories(c.carpeta_cache, ec);
    std::filesystem::create_directories(c.carpeta_voces, ec);
    c.anuncios = {
        {"aviso_cocina", "Aviso de Cocina",
         "Estimados comensales, la cocina tomará los últimos pedidos en 15 minutos. Muchas gracias.",
         "aviso_cocina.wav", 5.2f},
        {"bienvenida", "Bienvenida al Salón",
         "Bienvenidos a Do Zevovav. Les deseamos una velada inolvidable con la mejor música y gastronomía.",
         "bienvenida.wav", 6.8f},
        {"degustacion", "Degustación de Vinos",
         "Comienza en este momento el servicio especial de degustación en el salón principal.", "degustacion.wav",
         5.0f},
        {"despedida", "Despedida y Cierre",
         "Agradecemos su grata visita y les deseamos un excelente descanso. ¡Hasta muy pronto!", "despedida.wav",
         5.6f},
    };
    c.clave_elevenlabs = credencial(ajustes, AJUSTE_CLAVE_ELEVENLABS);
    c.clave_openai = credencial(ajustes, AJUSTE_CLAVE_OPENAI);
    c.token_lectura = credencial(ajustes, AJUSTE_TOKEN_LECTURA);
    return c;
}

// The returned views point to string literals, so they stay valid after return; "" or any unknown
// id gives the chime_tubular row.
AnuncioRapido anuncio_rapido(std::string_view id) {
    if (id == "aviso_cocina")
        return {"campana_cena",
                "Estimados comensales, la cocina tomará los últimos pedidos en 15 minutos. Muchas gracias."};
    if (id == "bienvenida")
        return {"timbre_recepcion",
                "Bienvenidos a Do Zevovav. Les deseamos una velada inolvidable con la mejor música."};
    if (id == "degustacion")
        return {"gong_ceremonial",
                "Comienza en este momento el servicio especial de degustación en el salón principal."};
    if (id == "despedida")
        return {"chime_aeropuerto",
                "Agradecemos su grata visita y les deseamos un excelente descanso. ¡Hasta muy pronto!"};
    return {"chime_tubular", "Aviso del salón principal."};
}

}  // namespace ridazer::locucion
