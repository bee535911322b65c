#pragma once
// manejar_ipc: el extremo trasero del puente de órdenes de la página. Cada
// mensaje que la página publica por el canal IPC de la vista web llega aquí,
// en el hilo principal, como un texto JSON {"accion": ..., parámetros...}.
// Se convierte en un ComandoCola empujado a ColaComandos (con su sello de
// actividad) o en una acción directa hecha en el momento. No se responde
// nada: un mensaje que no se entiende se descarta sin dejar rastro.
//
// Las subacciones nunca viajan en "accion" (que nombra la acción): el transporte
// del deck B en "accion_transporte", el loop en "accion_loop" y la preescucha
// en "accion_cue".
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comun/trabajador_serie.h"
#include "mensajes/cola_comandos.h"

namespace ridazer::nucleo {

// Lo que "sintetizar_anuncio" y "disparar_anuncio_rapido" piden a la megafonía.
struct PeticionLocucion {
    std::string texto;
    std::string voz;
    std::uint8_t motor = 1;  // MotorLocucion: 1, las voces locales
    std::string alerta;
    std::uint32_t frecuencia_hz = 0;  // la actual de la salida
};

// Servicios de otros subsistemas que usan las acciones directas. El arranque
// los rellena; uno vacío hace que su acción no haga nada. Los de biblioteca y
// cargar_alerta corren en el trabajador de las acciones; los cuerpos de hilo, en
// el hilo que manejar_ipc les lanza; el resto, en el hilo principal.
struct ServiciosIpc {
    // Abre una dirección http(s) ya validada o una carpeta existente (ruta
    // absoluta) con el programa por omisión del escritorio; no espera.
    std::function<void(const std::string&)> abrir_en_sistema;

    // Biblioteca: cada uno toma el cerrojo del gestor (esperándolo), llama a la
    // operación homónima y lo suelta; el resultado se descarta.
    std::function<void(std::int64_t id)> conmutar_favorito_pista;
    std::function<void(const std::string& id_album)> conmutar_favorito_album;
    std::function<void(const std::string& ruta)> agregar_carpeta_musica;
    std::function<void(const std::string& ruta)> eliminar_carpeta_musica;
    std::function<void()> restaurar_carpeta_musica_defecto;
    std::function<void(const std::string& ruta)> cambiar_carpeta_cancionero;
    // Copia de `directorio_cancionero` tomada bajo el cerrojo del gestor.
    std::function<std::string()> directorio_cancionero;

    // Cuerpos de hilo: manejar_ipc los lanza desacoplados.
    // "escaner-cancionero-async": escanea el cancionero bajo el cerrojo del gestor.
    std::function<void()> hilo_escaneo_cancionero;
    // Hilo sin nombre: guarda la letra en español de la pista (id >= 1, texto no vacío).
    std::function<void(std::int64_t id, std::string letra_espanol)> hilo_persistir_letra;

    // Megafonía: encola el trabajo de locución con una copia de los manejadores
    // del bus; su configuración (carpeta base ".") la arma el hilo que lo
    // atiende. Vuelve enseguida: nunca espera el cerrojo de la base.
    std::function<void(const PeticionLocucion&)> lanzar_locucion;
    // Sonido de alerta a la frecuencia dada (vacío para "ninguno"); nunca falla.
    std::function<std::vector<float>(const std::string& nombre, std::uint32_t hz)> cargar_alerta;
    // La frecuencia actual de la salida (la del sonido que hace el programa); sin
    // ella, la del dispositivo al arrancar.
    std::function<std::uint32_t()> frecuencia_salida;
    // Las seis frecuencias de cuerda de un acorde, o nada si no lo conoce.
    std::function<std::optional<std::vector<double>>(const std::string& acorde)> frecuencias_acorde;
};

// Estado del manejador IPC; lo arma el arranque y vive lo que la vista web.
struct ContextoIpc {
    std::shared_ptr<mensajes::ColaComandos> cola_comandos;
    std::uint32_t frecuencia_dispositivo_hz = 0;  // del dispositivo de salida al arrancar
    ServiciosIpc servicios;
    // "ridazer-acciones-ipc": las acciones de biblioteca y "tocar_chime_hifi"
    // esperan aquí su turno, en el orden de llegada, así manejar_ipc vuelve
    // enseguida aunque un reescaneo tenga el cerrojo del gestor. Nulo: se hacen
    // en el momento.
    std::shared_ptr<comun::TrabajadorSerie> acciones;
};

// El trabajador de las acciones directas que esperan.
std::shared_ptr<comun::TrabajadorSerie> crear_trabajador_acciones_ipc();

// Atiende un mensaje de la página. Sólo en el hilo principal, de uno en uno;
// nunca espera el cerrojo del gestor.
void manejar_ipc(ContextoIpc& contexto, std::string_view mensaje);

// Los nombres de acción que se atienden (67), en el orden de la tabla.
const std::vector<std::string_view>& acciones_ipc_conocidas();

}  // namespace ridazer::nucleo
