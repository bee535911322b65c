#pragma once
// Fija (o quita) una variable de entorno mientras vive y deja la de antes al salir.
#include <cstdlib>
#include <optional>
#include <string>

namespace ridazer::pruebas {

class EntornoTemporal {
public:
    EntornoTemporal(const char* nombre, const std::optional<std::string>& valor) : nombre_(nombre) {
        if (const char* v = std::getenv(nombre)) antes_ = v;
        if (valor) {
            ::setenv(nombre, valor->c_str(), 1);
        } else {
            ::unsetenv(nombre);
        }
    }
    ~EntornoTemporal() {
        if (antes_) {
            ::setenv(nombre_, antes_->c_str(), 1);
        } else {
            ::unsetenv(nombre_);
        }
    }
    EntornoTemporal(const EntornoTemporal&) = delete;
    EntornoTemporal& operator=(const EntornoTemporal&) = delete;

private:
    const char* nombre_;
    std::optional<std::string> antes_;
};

}  // namespace ridazer::pruebas
