#pragma once
// Una sola instancia del reproductor por usuario: un candado `flock` sobre un
// archivo en $XDG_RUNTIME_DIR (si no, en la carpeta temporal, con el uid en el
// nombre). La primera instancia lo mantiene hasta que el proceso termina y
// escribe en él el puerto que enlazó su servidor HTTP, para que una segunda
// instancia le entregue su archivo en ese puerto.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "comun/descriptor_archivo.h"

namespace ridazer::plataforma {

inline constexpr std::string_view NOMBRE_INSTANCIA = "DoZevovavMasterAudiofilo_SingleInstanceMutex";

// El candado de la primera instancia (RAII: se suelta al destruirse o al salir el proceso).
class CandadoInstancia {
public:
    CandadoInstancia() = default;
    explicit CandadoInstancia(int fd) : descriptor_(fd) {}

    bool tomado() const { return descriptor_.abierto(); }
    // Deja escrito el puerto del servidor HTTP. false si no se pudo.
    bool registrar_puerto(std::uint16_t puerto);

private:
    comun::DescriptorArchivo descriptor_;  // el archivo con el flock; cerrarlo suelta el candado
};

enum class EstadoInstancia {
    Primera,   // el candado es nuestro
    Segunda,   // otra instancia lo tiene
    SinCandado // no se pudo crear: se sigue como primera, sin candado
};

struct ResultadoInstancia {
    EstadoInstancia estado = EstadoInstancia::SinCandado;
    CandadoInstancia candado;  // tomado sólo en la primera
};

// $XDG_RUNTIME_DIR/<nombre>, o <temporal>/<nombre>-<uid>.
std::filesystem::path ruta_candado_instancia(std::string_view nombre = NOMBRE_INSTANCIA);

// Intenta tomar el candado sin esperar. La primera instancia vacía el archivo.
ResultadoInstancia tomar_instancia_unica(const std::filesystem::path& archivo);

// Puerto que dejó escrito la instancia activa; espera como mucho `plazo` a que aparezca.
std::optional<std::uint16_t> leer_puerto_instancia(const std::filesystem::path& archivo,
                                                   std::chrono::milliseconds plazo = std::chrono::milliseconds(0));

}  // namespace ridazer::plataforma
