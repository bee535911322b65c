/*
 * RAII helpers for tests: one creates a unique temporary folder and deletes it with all its
 * contents on destruction, the other switches the process working directory and restores the
 * previous one when it goes out of scope.
 */
#pragma once
// Una carpeta temporal propia de cada prueba (mkdtemp), que se borra al salir.
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace ridazer::pruebas {

class CarpetaTemporal {
public:
    CarpetaTemporal() {
        std::string plantilla = (std::filesystem::temp_directory_path() / "ridazer_prueba_XXXXXX").string();
        // mkdtemp overwrites the trailing XXXXXX in the buffer in place, which is why the mutable
        // data() pointer is passed.
        char* r = ::mkdtemp(plantilla.data());
        if (r == nullptr) throw std::runtime_error("mkdtemp falló");
        ruta_ = r;
    }
    ~CarpetaTemporal() {
        // The error_code overload keeps removal failures from throwing inside the destructor.
        std::error_code ec;
        std::filesystem::remove_all(ruta_, ec);
    }
    // Copies are deleted so two objects never remove the same folder.
    CarpetaTemporal(const CarpetaTemporal&) = delete;
    CarpetaTemporal& operator=(const CarpetaTemporal&) = delete;
    const std::filesystem::path& ruta() const { return ruta_; }
    std::filesystem::path operator/(const std::string& nombre) const { return ruta_ / nombre; }

private:
    std::filesystem::path ruta_;
};

// Cambia la carpeta de trabajo del proceso mientras vive.
class DirectorioTrabajo {
public:
    // The old directory is captured in the initializer, before the change.
    explicit DirectorioTrabajo(const std::filesystem::path& p) : antes_(std::filesystem::current_path()) {
        std::filesystem::current_path(p);
    }
    ~DirectorioTrabajo() { std::filesystem::current_path(antes_); }
    DirectorioTrabajo(const DirectorioTrabajo&) = delete;
    DirectorioTrabajo& operator=(const DirectorioTrabajo&) = delete;

private:
    std::filesystem::path antes_;
};

}  // namespace ridazer::pruebas
