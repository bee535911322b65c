#pragma once
// Contexto de cada trabajador HTTP: todas las copias comparten los mismos objetos.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comun/canales.h"
#include "mensajes/cola_comandos.h"
#include "plataforma/sockets.h"
#include "remoto/acceso_analisis.h"
#include "remoto/acceso_biblioteca.h"
#include "remoto/acceso_cancionero.h"
#include "remoto/acceso_lector_cd.h"
#include "remoto/cupos_pares.h"
#include "remoto/nervio_sistema.h"

namespace ridazer::remoto {

struct EstadoTelemetria;
struct ServicioLetras;
class NombresCompartidos;

// Índice compartido de la pista activa (una palabra sin signo).
using IndicePista = std::shared_ptr<std::atomic<std::uint64_t>>;
// Bandera compartida (salida al teléfono).
using BanderaCompartida = std::shared_ptr<std::atomic<bool>>;

// Una locución pedida desde la red; la lanza el dueño de las locuciones.
struct PeticionLocucion {
    std::string texto;
    std::string voz;
    std::uint8_t motor = 1;  // voces locales
    std::string alerta;
    std::uint32_t frecuencia = 44100;  // la actual de la salida
};

// Servicios de otros subsistemas que el arranque conecta; cada uno puede faltar.
struct ServiciosRemotos {
    // Lanza el trabajo de locución (hilo propio) y vuelve en seguida.
    std::function<void(const PeticionLocucion&)> lanzar_locucion;
    // Muestras del carillón de dos tonos para una frecuencia de salida.
    std::function<std::vector<float>(std::uint32_t)> generar_chime;
    // La frecuencia actual de la salida; sin ella (o 0), 44.100 Hz.
    std::function<std::uint32_t()> frecuencia_salida;
    // JSON del estado circadiano para una hora del día (0 a 23), calculado de nuevo en cada llamada.
    std::function<std::string(std::uint8_t)> metricas_circadianas;
    // Una orden del mezclador del lounge que la página manda por "/api/comando"
    // (la acción como clave con true y sus campos), entregada como el mismo
    // mensaje del canal IPC ({"accion": ..., campos}); vacío: se descarta.
    std::function<void(const std::string& mensaje_ipc)> orden_lounge;
};

struct ContextoHttp {
    std::shared_ptr<mensajes::ColaComandos> cola_comandos;
    // El oyente que comparten los trabajadores: cada uno acepta su siguiente
    // conexión (el núcleo despierta a uno solo de los que esperan).
    std::shared_ptr<plataforma::SocketTcp> oyente;
    BanderaCompartida salida_movil;
    std::shared_ptr<AccesoBiblioteca> biblioteca;  // nulo mientras no haya biblioteca
    std::shared_ptr<AccesoAnalisisMusical> analisis;  // nulo: "/api/analisis_musical" no halla pista activa
    std::shared_ptr<AccesoCancionero> cancionero;  // nulo: las rutas del cancionero contestan su fallo
    std::shared_ptr<AccesoLectorCd> lector_cd;     // nulo sin unidad óptica: "/api/cd" contesta {}
    std::shared_ptr<ServicioLetras> letras;        // nulo: las rutas de la letra contestan su fallo
    IndicePista indice_pista;
    std::shared_ptr<EstadoTelemetria> telemetria;
    std::shared_ptr<CanalEventos> receptor_eventos;  // los avisos que vacía "/api/telemetria"
    std::shared_ptr<const ServiciosRemotos> servicios;
    std::shared_ptr<CuposPares> cupos;  // nulo: sin reparto por pares
    // Los nombres de este equipo que admite el Host; nulo: sólo "localhost" y direcciones.
    std::shared_ptr<const NombresCompartidos> nombres_equipo;
    // Ritmo mínimo de cada respuesta, desde que empieza a escribirse.
    plataforma::SocketTcp::RitmoMinimo ritmo_respuesta;
};

}  // namespace ridazer::remoto
