#pragma once
// Los hilos cortos que hacen el trabajo lento de la biblioteca lejos del hilo
// de la interfaz. Cada uno hace una cosa y termina; nadie los espera ni los
// detiene. Hablan con el motor y con la página sólo por las colas que reciben.
//
// - "sincronizador-diferencial-inicio": reescanea las raíces y sincroniza el
//   cancionero sobre una copia privada del gestor (comparte sólo el asa de la
//   base); sólo imprime líneas de consola.
// - "ridazer-escaner-carpeta": cambia la carpeta activa, reescanea, pide la
//   carga de la primera pista en el deck A (por la cola, como cualquier otra
//   carga) y empuja la notificación de biblioteca.
// - "ridazer-digicom-tags": corrige en memoria los textos de una pista y empuja
//   la notificación.
// Los dos últimos tienen el cerrojo del gestor de principio a fin.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "biblioteca/gestor_biblioteca.h"
#include "mensajes/cola_comandos.h"

namespace ridazer::biblioteca {

// Cuerpo de "sincronizador-diferencial-inicio". Con pistas nuevas o cambiadas
// imprime "⚡ [Biblioteca] Sincronización diferencial de inicio: N pistas
// nuevas/actualizadas."; con canciones nuevas o cambiadas, la línea de
// "📚 [Cancionero]". Nunca empuja nada.
void hilo_sincronizacion_inicio(GestorBiblioteca copia);

// Cuerpo de "ridazer-escaner-carpeta" (`ComandoCola::CambiarCarpeta`).
// `carpeta` es la ruta, `texto_carpeta` el texto tal como llegó (el que va en
// "directorio_raiz"). Si la carpeta no es una raíz de música lo dice así en la
// consola en vez de darla por re-escaneada.
void hilo_reescaneo_biblioteca(std::shared_ptr<GestorCompartido> gestor, std::shared_ptr<mensajes::ColaComandos> cola,
                               std::filesystem::path carpeta,
                               std::string texto_carpeta);

// Cuerpo de "ridazer-digicom-tags" (`ComandoCola::GuardarDigicomTags`): corrige
// la pista de id `id` o, sin id, la de la posición `indice` de la lista activa.
void hilo_correccion_digicom(std::shared_ptr<GestorCompartido> gestor, std::shared_ptr<mensajes::ColaComandos> cola,
                             std::uint64_t indice, std::optional<std::int64_t> id, std::string titulo,
                             std::string artista, std::string album);

// Lo que usa el ejecutor: lanza cada cuerpo en su hilo desacoplado con nombre.
// Un hilo que no se puede crear lanza std::system_error.
void lanzar_reescaneo_biblioteca(std::shared_ptr<GestorCompartido> gestor,
                                 std::shared_ptr<mensajes::ColaComandos> cola, std::filesystem::path carpeta,
                                 std::string texto_carpeta);
void lanzar_correccion_digicom(std::shared_ptr<GestorCompartido> gestor,
                               std::shared_ptr<mensajes::ColaComandos> cola, std::uint64_t indice,
                               std::optional<std::int64_t> id, std::string titulo, std::string artista,
                               std::string album);

}  // namespace ridazer::biblioteca
