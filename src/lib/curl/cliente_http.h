#pragma once
// Cliente HTTP de una sola petición sobre libcurl: sólo http y https (también
// en las redirecciones, como mucho 4 seguidas), un plazo para la petición
// entera, un tope para el cuerpo de la respuesta y una conexión por petición.
// Un estado final de 400 o más cuenta como fallo de la petición. Los fallos
// llegan en español y distinguen si la respuesta ya había empezado a llegar.
#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace ridazer::lib::curl {

struct PeticionHttp {
    std::string url;
    std::string metodo = "GET";  // "GET" o "POST"
    std::vector<std::pair<std::string, std::string>> cabeceras;
    std::string cuerpo;  // sólo con POST
    std::chrono::milliseconds plazo{15000};
    std::size_t tope_cuerpo = 32u << 20;
};

struct ResultadoHttp {
    enum class Estado {
        Respuesta,      // llegó entera con un estado por debajo de 400
        FalloPeticion,  // sin conexión, plazo agotado antes de la respuesta, estado >= 400, dirección mala
        FalloLectura,   // la respuesta empezó a llegar y no se pudo leer entera (o pasó del tope)
    };
    Estado estado = Estado::FalloPeticion;
    long codigo = 0;     // estado HTTP final, si llegó
    std::string cuerpo;  // con Respuesta
    std::string causa;   // con un fallo
    bool plazo_agotado = false;  // el fallo fue el plazo de la petición
    bool ok() const { return estado == Estado::Respuesta; }
};

ResultadoHttp enviar_peticion(const PeticionHttp& peticion);

}  // namespace ridazer::lib::curl
