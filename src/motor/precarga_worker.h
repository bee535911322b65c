#pragma once
// El trabajador de precarga "estomago-precarga-worker": convierte cada
// `PeticionPrecarga` del motor en una `PistaEnRam` (la cabeza decodificada; el
// resto llega en "digestor-flac-bg") y la devuelve como `PistaPrecargada`.
// Resuelve las pistas virtuales de hoja CUE ("…#cue_NN") con la fila de la
// biblioteca, salta adelante o atrás por la biblioteca activa probando hasta
// cinco candidatas, y para cada pista de los decks A y B arranca la
// preparación de letra y guía de acordes.
//
// El motor no conoce la biblioteca: lo que necesita de ella llega como un
// `ResolutorPistas` que el arranque construye sobre el gestor de biblioteca.
// Las peticiones se atienden de una en una, en orden; ningún cerrojo de la
// biblioteca se sostiene mientras se decodifica.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comun/resultado.h"
#include "motor/motor_audio_realtime/motor_audio_realtime.h"
#include "motor/motor_audio_realtime/pista_motor.h"
#include "motor/motor_audio_realtime/precarga_canales.h"

namespace ridazer::motor {

// La parte de una fila de pista que importa a una pista de hoja CUE.
struct FilaPistaCue {
    double offset_segundos = 0.0;
    double duracion_segundos = 0.0;
};

// Una pista de la biblioteca activa, tal como la copia un salto.
struct PistaSaltable {
    std::int64_t id = 0;
    std::string ruta_archivo;
};

// Lo que el trabajador pide a la biblioteca. Cada operación toma y suelta sus
// cerrojos (gestor, luego base de datos) dentro de sí misma.
class ResolutorPistas {
public:
    virtual ~ResolutorPistas() = default;
    // Offset y duración de la pista `pista_id`; nada sin fila, si la consulta
    // falla o si el cerrojo del gestor quedó roto.
    virtual std::optional<FilaPistaCue> fila_pista(std::int64_t pista_id) = 0;
    // Copia de las pistas de la biblioteca activa, en su orden; vacía si no
    // hay biblioteca activa o si el cerrojo quedó roto.
    virtual std::vector<PistaSaltable> pistas_activas() = 0;
};

// Carga de una pista en RAM (la de precarga_ram; las pruebas ponen otra).
using CargadorPista = std::function<comun::Resultado<std::shared_ptr<PistaEnRam>>(
    const std::string& ruta, double offset_segundos, double duracion_conocida)>;

// Cuerpo del hilo "precarga-acordes-espanol" (letra, traducción y guía de
// acordes de la pista y la siguiente): ruta pedida (con su sufijo), id e índice.
using PreparacionAcordes =
    std::function<void(const std::filesystem::path& ruta, std::int64_t pista_id, std::uint64_t indice)>;

struct ContextoPrecarga {
    std::shared_ptr<ResolutorPistas> resolutor;  // sin él: hojas CUE enteras, saltos sin candidatas
    CeldaIndicePista indice_pista;               // sólo se lee
    CargadorPista cargar;                        // vacío: precargar_en_ram
    PreparacionAcordes acordes;                  // vacío: no se prepara nada
};

// Lo que se decodifica para una ruta pedida.
struct PistaCueResuelta {
    std::string ruta;  // el archivo real
    double offset_segundos = 0.0;
    double duracion_segundos = 0.0;  // 0: la del archivo
};

// Una ruta sin "#cue_" se carga tal cual. Con él, el archivo es lo anterior al
// primer "#cue_" y la pista se identifica por `pista_id` (el número no se
// lee): su fila da el offset y la duración; sin fila, el archivo entero.
PistaCueResuelta resolver_pista_cue(ResolutorPistas* resolutor, const std::filesystem::path& ruta,
                                    std::int64_t pista_id);

// Posiciones que prueba un salto: (actual + k·delta) mod n, para k = 1 …
// min(n, 5), como resto euclídeo (nunca negativo).
std::vector<std::uint64_t> posiciones_salto(std::uint64_t n, std::uint64_t actual, std::int64_t delta);

// Arranca "precarga-acordes-espanol" con la preparación del contexto y vuelve
// al instante; sin preparación no hace nada. Un fallo al arrancar se ignora.
void lanzar_precarga_acordes(const ContextoPrecarga& ctx, const std::filesystem::path& ruta, std::int64_t pista_id,
                             std::uint64_t indice);

// Atiende una petición (en el hilo que llama) y deja la respuesta, si la hay,
// en `respuestas`.
void atender_peticion_precarga(const ContextoPrecarga& ctx, PeticionPrecarga peticion,
                               CanalPistasPrecargadas& respuestas);

// El cuerpo de "estomago-precarga-worker": atiende peticiones hasta que el
// buzón de peticiones esté cerrado y vacío.
void hilo_estomago_precarga(ContextoPrecarga ctx, std::shared_ptr<CanalPeticionesPrecarga> peticiones,
                            std::shared_ptr<CanalPistasPrecargadas> respuestas);

// El lanzador que el arranque da al motor: arranca el hilo desacoplado.
LanzadorPrecarga lanzador_precarga(ContextoPrecarga ctx);

}  // namespace ridazer::motor
