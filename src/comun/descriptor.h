#pragma once
// Un descriptor de archivo con dueño único: se cierra al salir del ámbito.
#include <unistd.h>

namespace ridazer::comun {

class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(Descriptor&& otro) noexcept : fd_(otro.fd_) { otro.fd_ = -1; }
    Descriptor& operator=(Descriptor&& otro) noexcept {
        if (this != &otro) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = otro.fd_;
            otro.fd_ = -1;
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    bool valido() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace ridazer::comun
