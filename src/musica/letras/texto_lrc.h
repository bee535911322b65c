#pragma once
// Las reglas de texto de las letras: cómo se parte una letra en líneas, cómo
// se quita la marca de tiempo LRC de cada línea para dar el texto llano, cuándo
// una letra está sincronizada por su contenido y cómo recibe marcas sintéticas
// una letra que llega sin ellas. Funciones puras, sin estado ni E/S.
//
// Una letra tiene dos formas, unidas sus líneas por un solo "\n": la marcada
// ("[00:03.50] Hola") y la llana ("Hola"), con las mismas líneas en el mismo orden.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ridazer::musica {

// Las líneas del texto: se corta en cada "\n", un "\r" justo antes se quita, la
// última cuenta aunque no lleve "\n" y un "\n" final no abre otra línea.
std::vector<std::string_view> dividir_lineas_letra(std::string_view texto);

// La parte de la línea tras su primer "]", sin espacios en los extremos; sin
// "]", la línea entera sin espacios en los extremos.
std::string limpiar_linea_letra(std::string_view linea);
// Cada línea por `limpiar_linea_letra`, unidas con "\n".
std::string texto_llano_de_letra(std::string_view marcada);

// Una marca de tiempo LRC al principio del texto: "[m:ss]", "[mm:ss.c]",
// "[mm:ss.cc]", "[mm:ss.ccc]" o con ":" en lugar del punto ("[mm:ss:cc]"); de 1
// a 3 cifras de minutos, 2 de segundos (00 a 59) y de 1 a 3 de fracción.
// Devuelve el largo de la marca en bytes, o 0 si el texto no empieza por una.
// Una etiqueta ("[ar:Nombre]", "[offset:+500]") o un rótulo ("[Coro]") no es marca.
std::size_t largo_marca_tiempo(std::string_view texto);
// La marca leída, en segundos (nada si no es marca).
std::optional<double> segundos_de_marca(std::string_view marca);
// ¿Empieza alguna línea (sin los espacios del principio, y la primera también
// sin la marca de orden de bytes UTF-8) por una marca de tiempo?
bool tiene_marcas_tiempo(std::string_view texto);

// Una letra en sus dos formas y si está sincronizada.
struct LetraHallada {
    std::string marcada;  // vacía sin sincronía
    std::string llana;
    bool sincronizada = false;
};
// Con sincronía, la marcada es el texto tal cual llegó y la llana sale de
// ella; sin sincronía, la llana es el texto tal cual y la marcada queda vacía.
LetraHallada letra_de_texto(std::string texto, bool sincronizada);

// Marcas sintéticas para una letra sin tiempos: cada línea recortada; fuera
// las vacías y las que empiezan por "Paroles de"; desde 8,0 s en pasos de 3,8 s
// acumulados en coma flotante de 32 bits ("[mm:ss.00] línea"). Siempre sincronizada.
LetraHallada estampar_letra_sintetica(std::string_view texto);

// Una línea partida para traducirla: la marca es lo que va del "[" inicial al
// primer "]" (una etiqueta también); el texto, el resto recortado.
struct LineaLrc {
    std::optional<std::string> marca;
    std::string texto;
};
std::vector<LineaLrc> partir_lineas_lrc(std::string_view letra);

}  // namespace ridazer::musica
