#pragma once
// El único dueño de un descriptor del sistema (archivo, socket, tubería o
// dispositivo) en todo el programa: lo cierra al destruirse.
#include <utility>

namespace ridazer::comun {

class DescriptorArchivo {
public:
    DescriptorArchivo() = default;
    explicit DescriptorArchivo(int fd) : fd_(fd) {}
    ~DescriptorArchivo();
    DescriptorArchivo(DescriptorArchivo&& otro) noexcept;
    DescriptorArchivo& operator=(DescriptorArchivo&& otro) noexcept;
    DescriptorArchivo(const DescriptorArchivo&) = delete;
    DescriptorArchivo& operator=(const DescriptorArchivo&) = delete;

    int fd() const { return fd_; }
    bool abierto() const { return fd_ >= 0; }
    // Deja de ser dueño: devuelve el descriptor sin cerrarlo.
    int soltar() { return std::exchange(fd_, -1); }
    // Lo cierra ya (si lo tenía); queda sin descriptor.
    void cerrar();

private:
    int fd_ = -1;
};

}  // namespace ridazer::comun
