// Rutas cuyo servicio aún no está en este servidor: contestan la forma de
// fallo de su ruta. Quien escribe un manejador de verdad borra aquí su línea.
#include "remoto/manejadores_rutas.h"

namespace ridazer::remoto {
namespace {

constexpr std::string_view TEXTO_PENDIENTE = "Servicio aún no disponible en este reproductor";

void responder_pendiente(SolicitudHttp& s) {
    responder_fallo(s.conexion, forma_fallo_de(s.peticion.ruta), TEXTO_PENDIENTE);
}

}  // namespace

void api_letra(SolicitudHttp& s) { responder_pendiente(s); }
void api_traducir_letra(SolicitudHttp& s) { responder_pendiente(s); }

}  // namespace ridazer::remoto
