#include "remoto/vertebra_remoto.h"

#include <chrono>
#include <exception>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "comun/consola.h"
#include "comun/hilos.h"
#include "remoto/enrutador_http.h"

namespace ridazer::remoto {
namespace {

// Lanza un hilo sin nombre y desacoplado; su cuerpo no deja escapar fallos.
void lanzar_sin_nombre(std::function<void()> cuerpo) {
    std::thread([cuerpo = std::move(cuerpo)] {
        try {
            cuerpo();
        } catch (const std::exception& e) {
            comun::aviso("💥", "Servidor HTTP", std::string("Un hilo del servidor terminó por un fallo: ") + e.what());
        } catch (...) {
            comun::aviso("💥", "Servidor HTTP", "Un hilo del servidor terminó por un fallo desconocido");
        }
    }).detach();
}

// Las opciones de cada conexión (TCP_NODELAY, plazos de recepción y de envío) se
// ponen una vez en el oyente: las conexiones aceptadas las heredan, sin tres
// llamadas al sistema por petición.
void opciones_de_conexion(plataforma::SocketTcp& escucha) {
    escucha.sin_retardo();
    escucha.plazo_recepcion(PLAZO_RECEPCION);
    escucha.plazo_envio(PLAZO_ENVIO);
}

}  // namespace

comun::Resultado<plataforma::SocketTcp> enlazar_servidor_http(std::uint16_t puerto_base) {
    for (unsigned i = 0; i < INTENTOS_PUERTO; ++i) {
        unsigned p = static_cast<unsigned>(puerto_base) + i;
        if (p > 65535) break;
        auto escucha = plataforma::escuchar_tcp("0.0.0.0", static_cast<std::uint16_t>(p));
        if (escucha) {
            opciones_de_conexion(*escucha);
            std::uint16_t real = escucha->puerto_local();
            comun::linea_salida(
                fmt::format("🌐 [Servidor HTTP] Enlazado exitosamente en http://127.0.0.1:{}", real ? real : p));
            return std::move(escucha).valor();
        }
        comun::linea_error(fmt::format("Aviso: Puerto {} ocupado ({}), intentando siguiente...", p, escucha.error()));
    }
    comun::linea_error("Aviso: Rango de puertos saturado. Enlazando puerto dinámico del sistema...");
    auto escucha = plataforma::escuchar_tcp("0.0.0.0", 0);
    if (!escucha) return comun::Fallo("Fallo al enlazar puerto dinámico: " + escucha.error());
    opciones_de_conexion(*escucha);
    comun::linea_salida(
        fmt::format("🌐 [Servidor HTTP] Enlazado en puerto dinámico http://127.0.0.1:{}", escucha->puerto_local()));
    return std::move(escucha).valor();
}

comun::Resultado<EstadoRemoto> iniciar_servidor_http(EntradaServidorHttp entrada) {
    // 1-2. Sonda de red (un sondeo síncrono) y la dirección de la red local.
    auto sonda = std::make_shared<SondaCompartida>();
    sonda->sonda = crear_sonda_red();
    // 3-5. Bandera del teléfono y telemetría, que muestra la red sondeada desde
    // la primera lectura (no los valores por defecto hasta el primer ciclo).
    auto salida_movil = std::make_shared<std::atomic<bool>>(false);
    auto telemetria = crear_estado_telemetria();
    std::string ip_lan;
    std::string nombre_mostrado;
    {
        std::lock_guard<std::mutex> g(sonda->mutex);
        ip_lan = sonda->sonda.ip_lan;
        nombre_mostrado = sonda->sonda.nombre_equipo;
        copiar_sonda_a_telemetria(sonda->sonda, *telemetria);
    }
    // Los nombres que admite el Host, verdaderos desde la primera petición.
    auto nombres = std::make_shared<NombresCompartidos>(nombres_equipo_del_sistema(nombre_mostrado));
    // Enlace.
    auto escucha = enlazar_servidor_http(entrada.puerto_base);
    if (!escucha) return comun::Fallo(escucha.error());
    const std::uint16_t puerto = escucha->puerto_local();
    // El oyente, compartido por los trabajadores.
    auto oyente = std::make_shared<plataforma::SocketTcp>(std::move(escucha).valor());
    IndicePista indice = entrada.indice_pista ? entrada.indice_pista : std::make_shared<std::atomic<std::uint64_t>>(0);
    auto cola = entrada.cola_comandos ? entrada.cola_comandos : mensajes::crear_cola_comandos();
    auto servicios = std::make_shared<const ServiciosRemotos>(std::move(entrada.servicios));
    auto eventos = entrada.eventos ? entrada.eventos : std::make_shared<CanalEventos>();
    auto cupos = std::make_shared<CuposPares>(entrada.limites_pares);
    // Trabajadores.
    try {
        for (unsigned i = 0; i < TRABAJADORES_HTTP; ++i) {
            ContextoHttp ctx;
            ctx.cola_comandos = cola;
            ctx.oyente = oyente;
            ctx.salida_movil = salida_movil;
            ctx.biblioteca = entrada.biblioteca;
            ctx.cancionero = entrada.cancionero;
            ctx.analisis = entrada.analisis;
            ctx.letras = entrada.letras;
            ctx.lector_cd = entrada.lector_cd;
            ctx.indice_pista = indice;
            ctx.telemetria = telemetria;
            ctx.servicios = servicios;
            ctx.receptor_eventos = eventos;
            ctx.cupos = cupos;
            ctx.nombres_equipo = nombres;
            ctx.ritmo_respuesta = entrada.ritmo_respuesta;
            comun::lanzar_hilo_desacoplado("ridazer-http-worker-" + std::to_string(i),
                                           [ctx = std::move(ctx)]() mutable { bucle_trabajador_http(std::move(ctx)); });
        }
    } catch (const std::system_error& e) {
        return comun::Fallo(std::string("Fallo al spawnear worker HTTP de Do Zevovav: ") + e.what());
    }
    // 10. Sonda.
    try {
        lanzar_sin_nombre([sonda, telemetria, nombres] { hilo_estado_red(sonda, telemetria, nombres); });
    } catch (const std::system_error& e) {
        return comun::Fallo(std::string("Fallo al lanzar un hilo del servidor HTTP: ") + e.what());
    }
    // 11.
    EstadoRemoto estado;
    estado.ip_lan = ip_lan;
    estado.salida_movil = salida_movil;
    estado.indice_pista = indice;
    estado.biblioteca = entrada.biblioteca;
    estado.telemetria = telemetria;
    estado.sonda = sonda;
    estado.eventos = eventos;
    estado.puerto = puerto;
    estado.activo = true;
    return estado;
}

namespace {

void servir_conexion(plataforma::SocketTcp& conexion, ContextoHttp& ctx, std::string& buffer) {
    try {
        atender_conexion_http(conexion, ctx, buffer);
    } catch (const std::exception& e) {
        comun::aviso("⚠️", "Servidor HTTP", std::string("Fallo atendiendo una petición: ") + e.what());
    } catch (...) {
        comun::aviso("⚠️", "Servidor HTTP", "Fallo desconocido atendiendo una petición");
    }
    conexion.cerrar();
}

}  // namespace

void bucle_trabajador_http(ContextoHttp ctx) {
    std::string buffer;
    buffer.reserve(TAMANO_PETICION);
    // Cada trabajador libre espera en el oyente: una conexión nueva va directa
    // a uno que no hace nada, sin hilo aceptador ni cola entre los dos.
    for (;;) {
        auto conexion = plataforma::aceptar(*ctx.oyente);
        if (!conexion) {
            // Sin descriptores libres, aceptar falla de inmediato: se cede un momento.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (!ctx.cupos) {
            servir_conexion(*conexion, ctx, buffer);
            continue;
        }
        // Con su par en el cupo, la conexión queda aparcada y el trabajador sigue;
        // al soltar un cupo, atiende la aparcada que ahora quepa.
        auto turno = ctx.cupos->entrar(std::move(*conexion));
        while (turno) {
            const std::uint32_t par = turno->par_ipv4();
            servir_conexion(*turno, ctx, buffer);
            turno = ctx.cupos->salir(par);
        }
    }
}

void hilo_estado_red(std::shared_ptr<SondaCompartida> sonda, std::shared_ptr<EstadoTelemetria> telemetria,
                     std::shared_ptr<NombresCompartidos> nombres) {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        ciclo_sonda(*sonda, *telemetria);
        // El nombre del equipo y sus dominios de búsqueda cambian con la red (DHCP).
        if (nombres) {
            std::string mostrado;
            {
                std::lock_guard<std::mutex> g(sonda->mutex);
                mostrado = sonda->sonda.nombre_equipo;
            }
            nombres->escribir(nombres_equipo_del_sistema(mostrado));
        }
    }
}

}  // namespace ridazer::remoto
