#pragma once
// Arranque del servidor HTTP local: un oyente TCP en todas las interfaces IPv4,
// en el primer puerto libre desde el puerto base, 16 trabajadores que aceptan
// cada uno sus conexiones de ese oyente y el hilo de la sonda de red. Todos los hilos quedan desacoplados.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "comun/resultado.h"
#include "plataforma/sockets.h"
#include "remoto/contexto_http.h"
#include "remoto/cupos_pares.h"
#include "remoto/organo_telemetria.h"
#include "remoto/sonda_red.h"

namespace ridazer::remoto {

inline constexpr std::uint16_t PUERTO_BASE = 8443;
inline constexpr unsigned INTENTOS_PUERTO = 51;  // del puerto base al base + 50
inline constexpr unsigned TRABAJADORES_HTTP = 16;
// Ritmo mínimo de cada respuesta: los primeros 10 s, el que sea; después, una
// media de 4 KiB/s desde su primer byte. La página (~1,9 MB) o un catálogo
// grande llegan enteros a un teléfono con mala cobertura, y un cliente que
// gotea suelta a su trabajador.
inline constexpr plataforma::SocketTcp::RitmoMinimo RITMO_RESPUESTA{std::chrono::seconds(10), 4096};

// Lo que el arranque recibe del servidor.
struct EstadoRemoto {
    std::string ip_lan;
    BanderaCompartida salida_movil;
    IndicePista indice_pista;
    std::shared_ptr<AccesoBiblioteca> biblioteca;
    std::shared_ptr<EstadoTelemetria> telemetria;
    std::shared_ptr<SondaCompartida> sonda;
    std::shared_ptr<CanalEventos> eventos;  // el canal de avisos que vacían los trabajadores
    std::uint16_t puerto = 0;
    bool activo = false;
};

// Lo que el arranque entrega al servidor.
struct EntradaServidorHttp {
    std::uint16_t puerto_base = PUERTO_BASE;
    std::shared_ptr<mensajes::ColaComandos> cola_comandos;  // la cola de órdenes al hilo de la interfaz
    std::shared_ptr<AccesoBiblioteca> biblioteca;  // puede faltar: esas rutas contestan su fallo
    std::shared_ptr<AccesoCancionero> cancionero;  // puede faltar, igual
    std::shared_ptr<AccesoAnalisisMusical> analisis;  // puede faltar, igual
    std::shared_ptr<AccesoLectorCd> lector_cd;     // la unidad óptica; puede faltar
    std::shared_ptr<ServicioLetras> letras;        // letras y traducción; puede faltar
    IndicePista indice_pista;                      // nulo: se crea uno propio
    std::shared_ptr<CanalEventos> eventos;         // receptor de avisos del bus; nulo: se crea uno propio
    ServiciosRemotos servicios;
    // Reparto de los trabajadores entre pares y ritmo mínimo de cada respuesta
    // (las pruebas los acortan).
    LimitesPares limites_pares;
    plataforma::SocketTcp::RitmoMinimo ritmo_respuesta = RITMO_RESPUESTA;
};

// Enlaza el oyente: del puerto base al base + 50, luego un puerto del sistema.
// Escribe las líneas de consola de cada intento. Falla sólo si ni el puerto del
// sistema se puede enlazar ("Fallo al enlazar puerto dinámico: ...").
comun::Resultado<plataforma::SocketTcp> enlazar_servidor_http(std::uint16_t puerto_base);

// Arranca el servidor. Falla (el arranque lo trata como fatal) si no se puede
// enlazar ningún puerto o no se puede lanzar algún hilo.
comun::Resultado<EstadoRemoto> iniciar_servidor_http(EntradaServidorHttp entrada);

// Cuerpos de los hilos.
void bucle_trabajador_http(ContextoHttp ctx);
void hilo_estado_red(std::shared_ptr<SondaCompartida> sonda, std::shared_ptr<EstadoTelemetria> telemetria,
                     std::shared_ptr<NombresCompartidos> nombres);

}  // namespace ridazer::remoto
