#pragma once
// La unidad óptica vista desde la biblioteca: qué unidades hay, el estado del
// lector con la tabla de contenidos (TOC) del disco de la primera, su forma
// JSON y la expulsión de la bandeja.
//
// Sin unidad, o con un disco que no se puede leer, el estado lleva un disco
// virtual de demostración: la vista del CD siempre tiene un disco que mostrar.
// Nada se guarda entre llamadas; cualquier hilo puede llamar a la vez (cada
// operación abre la unidad por su cuenta).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "comun/resultado.h"
#include "plataforma/unidades_opticas.h"

namespace ridazer::biblioteca {

struct PistaCd {
    std::uint8_t numero = 0;
    bool es_audio = true;
    std::uint32_t lba_inicio = 0;
    std::uint32_t lba_fin = 0;  // comienzo de la entrada siguiente
    float duracion_segundos = 0.0f;
    std::string titulo;
    std::string artista;
    std::optional<std::string> isrc;
};

struct TocCd {
    char letra_unidad = 'D';
    std::uint8_t primer_track = 0;
    std::uint8_t ultimo_track = 0;
    std::vector<PistaCd> pistas;
    float duracion_total_segundos = 0.0f;  // suma de las duraciones
    std::string disco_titulo;
    std::string disco_artista;
};

struct EstadoLectorCd {
    std::vector<char> unidades_detectadas;
    std::optional<char> unidad_activa;
    bool disco_presente = false;
    bool bandeja_abierta = false;  // siempre falso
    std::optional<TocCd> toc;
    std::string mensaje;
};

inline constexpr std::string_view MENSAJE_LECTOR_VIRTUAL = "Lector Óptico Virtual Activo (Modo Bit-Perfect Red Book)";

// Las letras de las unidades ópticas, en orden.
std::vector<char> detectar_unidades_cd(plataforma::UnidadesOpticas& unidades);

// El estado de la primera unidad (o del lector virtual si no hay ninguna).
// Nunca falla.
EstadoLectorCd leer_estado_lector_cd(plataforma::UnidadesOpticas& unidades);

// Las pistas de una TOC leída de la unidad `letra`. Pura.
TocCd recorrer_toc(char letra, const plataforma::BufferToc& toc);

// El disco virtual de ocho pistas bajo la letra dada.
TocCd toc_disco_virtual(char letra);

// Expulsa la bandeja: "No se pudo acceder a la unidad {L}:" o
// "Fallo al enviar comando de expulsión a {L}:" si no se pudo.
comun::ResultadoVacio expulsar_bandeja_cd(plataforma::UnidadesOpticas& unidades, char letra);

// JSON compacto, claves en el orden de los campos, letras como textos de un
// carácter, ausentes como null, los f32 en su forma más corta (212.0).
std::string serializar_estado_cd(const EstadoLectorCd& estado);

}  // namespace ridazer::biblioteca
