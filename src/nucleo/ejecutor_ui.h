#pragma once
// El ejecutor de la interfaz: el manejador de eventos del bucle de la ventana
// en el hilo principal y el único consumidor de ColaComandos. Cada orden del
// usuario, venga de donde venga (IPC de la página, HTTP de un teléfono, el
// arranque, los trabajadores, las locuciones, el propio ejecutor), se ejecuta
// aquí: un ComandoMotor al hilo del motor, una celda compartida, el micrófono
// del afinador, un hilo trabajador de la biblioteca, la unidad de CD, la
// ventana, un acorde sintetizado o una llamada a la página. Tras vaciar la
// cola corren el latido y el gobernador de carga, como mucho cada 16 ms.
//
// Habla con el motor sólo por su canal (`CanalMotor`, enviar nunca espera) y
// su estado publicado (`EstadoMotorAudio`), y con la biblioteca sólo con un
// intento de cerrojo (`BibliotecaUi`).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "comun/canales.h"
#include "comun/resultado.h"
#include "comun/trabajador_serie.h"
#include "mensajes/comando_cola.h"
#include "mensajes/comando_motor.h"
#include "motor/motor_audio_realtime/motor_audio_realtime.h"
#include "motor/salida_audio.h"
#include "motor/salida_audio_microfono.h"
#include "musica/vertebra_afinador.h"
#include "nucleo/biblioteca_ui.h"
#include "nucleo/celdas_bucle_ui.h"
#include "nucleo/gobernador_carga.h"
#include "nucleo/latido_pasos.h"
#include "nucleo/lector_cd_ui.h"
#include "nucleo/maquina_beta.h"
#include "nucleo/reloj_dac_ui.h"
#include "nucleo/ventana_ui.h"
#include "remoto/nervio_sistema.h"
#include "remoto/organo_telemetria.h"

namespace ridazer::nucleo {

inline constexpr auto PERIODO_EJECUTOR = std::chrono::milliseconds(16);
// Órdenes que una pasada ejecuta además de las que había al empezar (las que
// empuja el propio vaciado, como el sonido de un acorde): una avalancha de
// órdenes no retiene el hilo de la interfaz.
inline constexpr std::uint64_t ORDENES_EXTRA_POR_PASADA = 64;
inline constexpr std::size_t MUESTRAS_BUFFER_AFINADOR = 2048;
// Acordes que esperan su rasgueo (sin contar el que se está rasgueando): uno
// más desplaza al más viejo de los que esperan, así una ráfaga de pulsaciones
// de la página suena con las últimas y no con una fila de acordes ya pasados,
// y la memoria no crece con ella.
inline constexpr std::size_t ACORDES_EN_ESPERA_MAXIMOS = 4;
// El trabajador de los rasgueos, con ese tope.
std::shared_ptr<comun::TrabajadorSerie> crear_trabajador_rasgueos();

// Lo que el ejecutor pide a otros subsistemas. El arranque los rellena; uno
// vacío hace que su orden no haga nada.
struct ServiciosEjecutor {
    // Cuerpo del hilo "ridazer-escaner-carpeta": reescanea la carpeta e informa
    // por el bus (ruta, texto de la orden).
    std::function<void(std::string ruta, std::string texto)> hilo_reescaneo;
    // Cuerpo del hilo "ridazer-digicom-tags": corrige las etiquetas de la pista.
    std::function<void(std::uint64_t indice, std::optional<std::int64_t> id, std::string titulo,
                       std::string artista, std::string album)>
        hilo_correccion_digicom;
    // Unidad óptica: las unidades ("D"…), expulsar, y el estado del lector ya
    // en JSON (nada si no se pudo serializar). Corren en el hilo del lector de
    // CD, nunca en el de la interfaz.
    std::function<std::vector<char>()> detectar_unidades_cd;
    std::function<void(char letra)> expulsar_bandeja_cd;
    std::function<std::optional<std::string>()> estado_lector_cd_json;
    // Rasgueo de un acorde: muestras mono (frecuencias, segundos, rasgueo en ms,
    // frecuencia de muestreo, articulación, perfil de cuerpo).
    std::function<std::vector<float>(const std::vector<double>& frecuencias, double segundos, float rasgueo_ms,
                                     std::uint32_t frecuencia, std::uint8_t articulacion, std::uint8_t perfil)>
        rasguear_acorde;
    // Abre la entrada por defecto en el registro del afinador: el nombre del
    // dispositivo o el texto del error.
    std::function<comun::Resultado<std::string>(motor::EntradaMicrofono&)> abrir_microfono;
    // Frecuencia de muestreo que declara el archivo (su cabecera), o nada. Abre
    // el archivo: corre en un hilo aparte, nunca en el de la interfaz.
    std::function<std::optional<std::uint32_t>(const std::string& ruta)> frecuencia_de_archivo;
};

// La frecuencia leída de la cabecera de un archivo en un hilo aparte, para la
// carga del deck A número `carga`.
struct FrecuenciaSondeada {
    std::uint64_t carga = 0;
    std::uint32_t frecuencia = 0;
};

// El estado del manejador; lo arma el arranque y lo posee el bucle.
struct ContextoBucleUi {
    GobernadorCarga gobernador;
    std::shared_ptr<VentanaUi> ventana;  // nula sin pantalla
    CeldasBucleUi celdas;
    std::chrono::steady_clock::time_point ultima_ejecucion;
    // Lo que el latido guarda entre pasadas: la última pista avisada a la
    // página, el contador y la estimación de La4 de la grabación, el bloque
    // visual y el último análisis.
    EstadoLatido latido;
    std::shared_ptr<BibliotecaUi> biblioteca;  // nula sin biblioteca
    std::shared_ptr<motor::EstadoMotorAudio> estado_motor;
    std::unique_ptr<MaquinaBeta> maquina_beta;
    std::unique_ptr<musica::EstadoAfinador> afinador;
    std::shared_ptr<std::atomic<bool>> salida_movil;
    std::shared_ptr<remoto::EstadoTelemetria> telemetria;
    std::vector<float> buffer_afinador = std::vector<float>(MUESTRAS_BUFFER_AFINADOR, 0.0f);
    std::optional<motor::SalidaAudio> salida;
    motor::EntradaMicrofono entrada_afinador;
    remoto::NervioSistema nervio;
    std::shared_ptr<mensajes::CanalMotor> motor;
    bool afinador_activo = false;
    ServiciosEjecutor servicios;
    // El hilo de la unidad óptica, lanzado con la primera orden de CD.
    std::unique_ptr<TrabajadorLectorCd> lector_cd;
    // "ridazer-rasgueo-acordes": un acorde pedido se rasguea aquí, fuera del
    // hilo de la interfaz (doce cuerdas a 192 kHz son decenas de ms), y su
    // sonido vuelve a la cola. Nulo: se rasguea en el momento.
    std::shared_ptr<comun::TrabajadorSerie> rasgueos;
    // Cargas del deck A hechas hasta ahora, y las frecuencias que traen los
    // sondeos de cabecera (sólo cuenta la de la última carga).
    std::uint64_t cargas_deck_a = 0;
    std::shared_ptr<comun::Canal<FrecuenciaSondeada>> frecuencias_sondeadas =
        std::make_shared<comun::Canal<FrecuenciaSondeada>>();
    // Mientras el hilo del reloj reconstruye los streams a otra frecuencia no
    // corre ninguna orden más (quedan en la cola, o aquí si llegan por
    // ejecutar_comando): al acabar salen la frecuencia, la carga que la pidió
    // (nada si la pidió la cabecera sondeada tras la carga) y las demás, en su orden.
    struct CargaTrasReloj {
        std::uint32_t hz = 0;
        std::optional<mensajes::ComandoMotor::CargarDeckA> carga;
    };
    std::optional<CargaTrasReloj> carga_tras_reloj;
    std::deque<mensajes::ComandoCola> ordenes_retenidas;
    // Después de `salida`: se destruye antes y espera a la conmutación en
    // curso, que la usa. El contexto no se mueve con una conmutación en curso.
    std::unique_ptr<TrabajadorRelojDac> reloj_dac;
};

// Un contexto con todo a sus valores de partida (para el arranque y las pruebas).
ContextoBucleUi crear_contexto_bucle_ui(remoto::NervioSistema nervio, std::shared_ptr<mensajes::CanalMotor> motor,
                                        std::shared_ptr<motor::EstadoMotorAudio> estado_motor);

// Eventos del bucle de la ventana.
struct EventoUi {
    struct AntesDeEsperar {};
    struct Redimensionada {
        std::uint32_t ancho = 0, alto = 0;  // píxeles físicos
    };
    struct CierrePedido {};
    struct Otro {};
    std::variant<AntesDeEsperar, Redimensionada, CierrePedido, Otro> tipo;
    std::optional<std::uint64_t> ventana;  // evento de ventana: su id
};

// Lo que el manejador pide al bucle.
struct ControlBucle {
    bool salir = false;
    std::optional<std::chrono::steady_clock::time_point> despertar;
};

void manejar_evento_ui(ContextoBucleUi& ctx, const EventoUi& evento, ControlBucle& control);
// Lo mismo con un instante dado (pruebas).
void manejar_evento_ui_en(ContextoBucleUi& ctx, const EventoUi& evento, ControlBucle& control,
                          std::chrono::steady_clock::time_point ahora);

// Vacía la cola: ejecuta las órdenes en el orden en que se empujaron, las que
// había al empezar y como mucho ORDENES_EXTRA_POR_PASADA más. Devuelve cuántas.
// Antes recoge la conmutación del reloj si acabó; con una en curso se para.
std::size_t vaciar_cola(ContextoBucleUi& ctx);

// Si la conmutación del reloj en curso acabó, envía al motor la frecuencia
// (si el dispositivo corre a ella) y la carga que esperaba. true: no queda
// ninguna en curso.
bool recoger_conmutacion_reloj(ContextoBucleUi& ctx);

// Entrega a la página el estado del lector de CD que el hilo de la unidad
// dejó en su buzón. Devuelve cuántos entregó.
std::size_t entregar_estado_cd(ContextoBucleUi& ctx);

// Ejecuta una orden (se la queda). Con una conmutación del reloj en curso la
// retiene, en orden, hasta que acabe.
void ejecutar_comando(ContextoBucleUi& ctx, mensajes::ComandoCola comando);

// Busca en la lista activa con un intento de cerrojo (nada si está ocupada).
std::optional<PistaResuelta> resolver_pista_biblioteca(ContextoBucleUi& ctx, std::optional<std::int64_t> id,
                                                       std::uint64_t indice);

// La frecuencia de una pista dada por su ruta, si la guarda la biblioteca (con
// un intento de cerrojo); 0 si no se sabe.
std::uint32_t frecuencia_de_ruta(ContextoBucleUi& ctx, const std::string& ruta);

// Aplica las frecuencias que han traído los sondeos de cabecera (la de la
// última carga del deck A: conmuta el reloj y la envía al motor). No espera.
// Devuelve cuántas llegaron. Cada pasada del ejecutor la llama.
std::size_t aplicar_frecuencias_sondeadas(ContextoBucleUi& ctx);

}  // namespace ridazer::nucleo
