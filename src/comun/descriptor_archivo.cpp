/*
 * Closes the owned descriptor on destruction, on move-assignment and on cerrar. Moving sets the
 * source to -1, so each descriptor is closed at most once.
 */
#include "comun/descriptor_archivo.h"

#include <unistd.h>

namespace ridazer::comun {

DescriptorArchivo::~DescriptorArchivo() {
    if (fd_ >= 0) ::close(fd_);
}

DescriptorArchivo::DescriptorArchivo(DescriptorArchivo&& otro) noexcept : fd_(std::exchange(otro.fd_, -1)) {}

DescriptorArchivo& DescriptorArchivo::operator=(DescriptorArchivo&& otro) noexcept {
    if (this != &otro) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(otro.fd_, -1);
    }
    return *this;
}

void DescriptorArchivo::cerrar() {
    if (fd_ >= 0) ::close(fd_);
    // Set to -1 even when nothing was open, so a second call does nothing.
    fd_ = -1;
}

}  // namespace ridazer::comun
