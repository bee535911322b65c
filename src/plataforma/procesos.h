#pragma once
// Procesos hijos: se lanzan con una lista de argumentos (nunca una shell),
// buscados en PATH, con las señales por omisión y un plazo tras el que se
// matan. Nacen todos en un hilo que vive lo que el proceso ("ridazer-lanzador")
// con PR_SET_PDEATHSIG: el núcleo los mata con SIGKILL cuando muere el
// reproductor, también si lo matan o cae por una señal fatal; al salir en
// orden reciben además SIGTERM. El abridor del escritorio es la excepción.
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

// Abre una dirección o una carpeta con el programa del escritorio ("xdg-open"):
// en una sesión propia, sin plazo, y nunca se mata (lo que abre es del
// usuario y sigue abierto cuando el reproductor termina). Devuelve el pid.
comun::Resultado<int> abrir_con_escritorio(const std::string& destino);

// Envía SIGTERM a todo hijo lanzado aquí que siga vivo. Segura dentro de un
// manejador de señal (sin reservas ni cerrojos).
void terminar_procesos_hijos();

}  // namespace ridazer::plataforma
