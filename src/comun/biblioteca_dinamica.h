#pragma once
// Bibliotecas compartidas abiertas en marcha (dlopen), para lo que sólo se
// carga cuando algo lo usa de verdad. Cada biblioteca se abre con sus
// símbolos resueltos de una vez y para el resto del proceso: no se cierra.
#include <string>

namespace ridazer::comun {

// La biblioteca de ese nombre (el "soname", p. ej. "libcurl.so.4"), o nulo
// con la causa en `error`.
void* abrir_biblioteca(const std::string& nombre, std::string& error);

// La dirección del símbolo en una biblioteca abierta, o nulo con la causa en `error`.
void* simbolo_de(void* biblioteca, const char* simbolo, std::string& error);

// Pone en `funcion` (un puntero a función) el símbolo de ese nombre, salvo
// que `error` ya diga algo: así una lista de símbolos para en el primero que falte.
template <class Funcion>
void resolver_funcion(void* biblioteca, const char* simbolo, Funcion& funcion, std::string& error) {
    if (error.empty()) funcion = reinterpret_cast<Funcion>(simbolo_de(biblioteca, simbolo, error));
}

}  // namespace ridazer::comun
