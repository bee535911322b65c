#pragma once
// Líneas de consola del reproductor: un emoji, una etiqueta entre corchetes y el
// mensaje en español. El progreso va a stdout; avisos y errores, a stderr.
// Cada línea se escribe entera (varios hilos no se mezclan a mitad de línea).
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ridazer::comun {

enum class Flujo { Salida, Error };

// "🎧 [Motor] Mensaje" en stdout.
void progreso(std::string_view emoji, std::string_view etiqueta, std::string_view mensaje);
// La misma forma en stderr.
void aviso(std::string_view emoji, std::string_view etiqueta, std::string_view mensaje);
// Una línea ya compuesta (banners, marcos), sin añadir nada salvo el salto de línea.
void linea(Flujo flujo, std::string_view texto);
inline void linea_salida(std::string_view t) { linea(Flujo::Salida, t); }
inline void linea_error(std::string_view t) { linea(Flujo::Error, t); }

// Para las pruebas: mientras vive, cada línea se guarda además en memoria.
struct LineaCapturada {
    Flujo flujo;
    std::string texto;
    std::thread::id hilo;  // el hilo que la escribió
};
class CapturaConsola {
public:
    CapturaConsola();
    ~CapturaConsola();
    CapturaConsola(const CapturaConsola&) = delete;
    CapturaConsola& operator=(const CapturaConsola&) = delete;
    std::vector<LineaCapturada> lineas() const;
    // ¿Alguna línea del flujo dado contiene el fragmento?
    bool contiene(std::string_view fragmento) const;
    bool contiene(Flujo flujo, std::string_view fragmento) const;
    std::string todo() const;
};

}  // namespace ridazer::comun
