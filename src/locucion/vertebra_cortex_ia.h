#pragma once
// Córtex de automatización de la emisora: un lenguaje de texto pequeño que
// programa por día de la semana y hora radios, música (por artista, álbum o
// género), mensajes hablados con su modo y los modos circadianos del día. Cada
// texto se convierte en entradas de una agenda compartida.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "comun/resultado.h"
#include "locucion/estado_circadiano.h"

namespace ridazer::locucion {

struct EventoAgenda {
    struct Radio {
        std::string emisora;
    };
    struct Musica {
        std::string criterio;  // "ARTISTA", "ALBUM", "ÁLBUM", "GENERO" o "GÉNERO"
        std::string consulta;
        std::string resuelto;
    };
    struct Mensaje {
        std::string texto;
        std::string modo;  // "DUCKING", "PAUSA" o "CIERRE"
    };
    struct Circadiano {
        std::string modo;  // "AMANECER", "TARDE_LOUNGE", "NOCHE_AUDIOPHILA", "MADRUGADA_NOCTURNA" o "AUTO"
    };
    std::variant<Radio, Musica, Mensaje, Circadiano> valor;
};

// Campos en el orden de sus claves JSON.
struct EntradaAgenda {
    std::uint64_t id = 0;
    std::string dia_semana;       // la palabra del día en mayúsculas; "TODOS" en las circadianas
    std::uint8_t dia_mask = 127;  // bit 0 lunes … bit 6 domingo
    std::string hora_str;         // tal como se escribió
    std::uint16_t minuto_dia = 0;
    EventoAgenda evento;
};

// Identificadores de entrada de todo el proceso: empiezan en 1 y nunca vuelven atrás.
extern std::atomic<std::uint64_t> CONTADOR_ID_AGENDA;

struct AgendaCompartida {
    std::mutex mutex;
    std::vector<EntradaAgenda> entradas;
};

struct CortexIa {
    std::vector<std::string> artistas;  // doce intérpretes
    std::vector<std::string> emisoras;  // nueve emisoras
    std::shared_ptr<AgendaCompartida> agenda;
    EstadoCortex estado;
};

CortexIa crear_cortex_ia();

// Las entradas que hace el texto, ordenadas por días y luego por minuto (orden
// estable); la agenda recibe una copia de cada una. El primer fallo descarta
// las de esta llamada, pero lo ya hecho queda: el modo circadiano escrito, la
// agenda vaciada y los identificadores tomados.
comun::Resultado<std::vector<EntradaAgenda>> interpretar_intencion(const CortexIa& cortex, std::string_view texto);

// Texto de ayuda del lenguaje (doce líneas, sin salto final).
std::string generar_ayuda_llm(const CortexIa& cortex);

// JSON compacto, UTF-8 sin escapar: una entrada y una lista de entradas.
std::string serializar_entrada_agenda(const EntradaAgenda& entrada);
std::string serializar_entradas_agenda(const std::vector<EntradaAgenda>& entradas);

}  // namespace ridazer::locucion
