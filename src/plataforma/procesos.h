#pragma once
// Procesos hijos: se lanzan con posix_spawnp y una lista de argumentos (nunca
// una shell), con las señales por omisión, un plazo tras el que se matan, y
// terminan con el reproductor.
#include <chrono>
#include <string>
#include <vector>

#include "comun/resultado.h"

namespace ridazer::plataforma {

// Lanza `programa` (buscado en PATH) con sus argumentos (sin el nombre del
// programa) y no espera. Un hilo lo recoge al terminar y lo mata con SIGKILL
// si sigue vivo pasado el plazo. Devuelve el pid o el texto del fallo.
comun::Resultado<int> lanzar_proceso(const std::string& programa, const std::vector<std::string>& argumentos,
                                     std::chrono::milliseconds plazo = std::chrono::seconds(30));

// Lanza `programa` con sus argumentos y espera a que termine, sin entrada y con
// su salida y sus errores descartados. Pasado el plazo lo mata con SIGKILL y lo
// recoge. Devuelve el código de salida (128 + señal si murió por una señal) o
// el texto del fallo al lanzarlo.
comun::Resultado<int> ejecutar_y_esperar(const std::string& programa, const std::vector<std::string>& argumentos,
                                         std::chrono::milliseconds plazo);

// Igual, pero devuelve lo que escribió en su salida estándar (como mucho
// `tope` bytes; lo demás se descarta), haya terminado como haya terminado.
comun::Resultado<std::string> ejecutar_y_leer_salida(const std::string& programa,
                                                     const std::vector<std::string>& argumentos,
                                                     std::chrono::milliseconds plazo, std::size_t tope);

// Abre una dirección o una carpeta con el programa del escritorio ("xdg-open").
comun::Resultado<int> abrir_con_escritorio(const std::string& destino);

// Envía SIGTERM a todo hijo lanzado aquí que siga vivo. Segura dentro de un
// manejador de señal (sin reservas ni cerrojos).
void terminar_procesos_hijos();

}  // namespace ridazer::plataforma
