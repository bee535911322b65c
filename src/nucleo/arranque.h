#pragma once
// Arranque del reproductor: lee la línea de órdenes, asegura una sola
// instancia, prepara el proceso, construye cada parte de larga vida en un
// orden fijo (salida de audio, biblioteca, bus, servidor HTTP, motor), entrega
// a cada una lo compartido que necesita y da el hilo principal al bucle de la
// interfaz, donde corre el ejecutor hasta el cierre.
//
// Sin pantalla (y mientras no haya ventana) el mismo ejecutor corre en un
// bucle simple de 16 ms y la página se sirve por HTTP; SIGINT o SIGTERM lo
// terminan limpiamente con código 0.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "mensajes/cola_comandos.h"
#include "nucleo/ejecutor_ui.h"
#include "nucleo/linea_comandos.h"
#include "nucleo/manejar_ipc.h"
#include "remoto/nervio_sistema.h"

namespace ridazer::nucleo {

// Devuelve el código de salida del proceso (0 en todo final ordenado).
int arrancar(int argc, char** argv);

// El lenguaje de intenciones para la línea de órdenes: cada llamada usa un
// córtex nuevo (su agenda y su modo viven sólo en esa ejecución).
CortexIntenciones crear_cortex_intenciones();

// Paso del archivo de la línea de órdenes: con archivo, imprime la línea de
// reproducción solicitada y encola (cada empuje con su sello de actividad)
// ComandoCola::Pista sin id, índice 0 y la ruta tal cual, y luego
// ComandoCola::Transporte "play". Sin archivo no encola nada.
void encolar_archivo_inicial(mensajes::ColaComandos& cola, const std::optional<std::string>& archivo);

// El contexto del bucle (crearlo pone la actividad a cero) y después el archivo
// de la línea de órdenes: su reproducción cuenta como actividad del usuario.
ContextoBucleUi crear_bucle_con_archivo(remoto::NervioSistema nervio, std::shared_ptr<mensajes::CanalMotor> motor,
                                        const std::optional<std::string>& archivo);

// La frecuencia de muestreo que declara la cabecera de un archivo de audio (de
// una pista de hoja CUE, la del archivo de su hoja).
std::optional<std::uint32_t> frecuencia_cabecera_archivo(const std::string& ruta);

// El contexto del manejador IPC de la vista web, con sus servicios: abrir en
// el escritorio con "xdg-open" (lista de argumentos, sin shell).
ContextoIpc crear_contexto_ipc(const remoto::NervioSistema& nervio, std::uint32_t frecuencia_dispositivo);

// SIGINT y SIGTERM ya no terminan el proceso en seco: sólo se anotan, y el
// bucle de la interfaz (con o sin ventana) termina en su siguiente pasada.
void instalar_senales_de_salida();
// La señal de salida recibida, o 0.
int senal_de_salida();

// El bucle sin ventana: el ejecutor cada 16 ms hasta una señal de salida.
// Devuelve la señal recibida.
int correr_bucle_sin_pantalla(ContextoBucleUi& ctx);

}  // namespace ridazer::nucleo
