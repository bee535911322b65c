// La lectura de una petición HTTP tal como llega de la red: la decisión de si
// está completa, la línea de petición, las cabeceras que mira el enrutador, la
// comprobación de origen y las funciones de texto de los manejadores.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "comun/texto_ascii.h"
#include "remoto/enrutador_http.h"
#include "remoto/organo_protocolo_http.h"

namespace r = ridazer::remoto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    const std::string_view texto(reinterpret_cast<const char*>(datos), tamano);
    const r::EstadoLectura estado = r::evaluar_lectura(texto);
    if (estado.estado == r::Completitud::Completa && estado.total_esperado > tamano) __builtin_trap();
    if (auto peticion = r::parsear_linea_peticion(texto)) {
        // Las cuatro vistas caen dentro del texto recibido.
        for (std::string_view v : {peticion->metodo, peticion->objetivo, peticion->ruta, peticion->cuerpo})
            if (!v.empty() && (v.data() < texto.data() || v.data() + v.size() > texto.data() + texto.size()))
                __builtin_trap();
        (void)r::forma_fallo_de(peticion->ruta);
        const r::ServidorPropio propio{[] { return std::uint16_t{8443}; }, [] { return std::string("equipo"); }};
        (void)r::peticion_admitida(texto, peticion->ruta, propio);
        (void)r::decodificar_url(peticion->objetivo);
        (void)r::valor_parametro(peticion->objetivo, "angulo=", "\"angulo\":");
    }
    (void)r::valor_cabecera(texto, "Host");
    (void)r::valor_cabecera(texto, "Content-Length");
    (void)r::colapsar_barras_dobles(texto);
    (void)r::leer_doble(texto);
    (void)r::leer_flotante(ridazer::comun::prefijo_numerico(texto));
    (void)r::buscar_sin_mayusculas(texto, "content-length:");
    return 0;
}
