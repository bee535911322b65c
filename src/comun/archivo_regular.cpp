#include "comun/archivo_regular.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace ridazer::comun {

std::optional<ArchivoRegular> abrir_archivo_regular(const std::filesystem::path& ruta) {
    // O_NONBLOCK: abrir una tubería con nombre sin escritor no espera. En un
    // archivo regular la bandera no cambia nada (sus lecturas esperan al disco
    // igual), así que se queda puesta: quitarla eran dos llamadas al sistema
    // por archivo en cada escaneo.
    DescriptorArchivo d(::open(ruta.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!d.abierto()) return std::nullopt;
    struct stat st {};
    if (::fstat(d.fd(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return ArchivoRegular{std::move(d), static_cast<std::uint64_t>(st.st_size),
                          st.st_mtim.tv_sec > 0 ? static_cast<std::int64_t>(st.st_mtim.tv_sec) : 0};
}

bool es_archivo_regular(const std::filesystem::path& ruta) {
    struct stat st {};
    return ::stat(ruta.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool leer_exacto(int fd, std::uint64_t pos, void* destino, std::size_t n) {
    auto* d = static_cast<char*>(destino);
    std::size_t hecho = 0;
    while (hecho < n) {
        const ssize_t r = ::pread(fd, d + hecho, n - hecho, static_cast<off_t>(pos + hecho));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        hecho += static_cast<std::size_t>(r);
    }
    return true;
}

namespace {

// Lee hasta `tope` bytes desde el principio; `completo` dice si llegó al final.
std::optional<std::string> leer_hasta(const std::filesystem::path& ruta, std::size_t tope, bool& completo) {
    auto a = abrir_archivo_regular(ruta);
    if (!a) return std::nullopt;
    std::string datos;
    datos.resize(static_cast<std::size_t>(std::min<std::uint64_t>(a->tamano, tope)));
    std::size_t hecho = 0;
    while (true) {
        if (hecho == datos.size()) {
            if (datos.size() >= tope) break;
            // El archivo creció desde fstat: se sigue leyendo a pedazos.
            datos.resize(std::min(tope, datos.size() + 65536));
        }
        const ssize_t r = ::read(a->descriptor.fd(), datos.data() + hecho, datos.size() - hecho);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return std::nullopt;
        if (r == 0) {
            datos.resize(hecho);
            completo = true;
            return datos;
        }
        hecho += static_cast<std::size_t>(r);
    }
    char sobra;
    ssize_t r;
    do {
        r = ::read(a->descriptor.fd(), &sobra, 1);
    } while (r < 0 && errno == EINTR);
    completo = r == 0;
    return datos;
}

}  // namespace

std::optional<std::string> leer_archivo_regular(const std::filesystem::path& ruta, std::size_t tope) {
    bool completo = false;
    auto datos = leer_hasta(ruta, tope, completo);
    if (!datos || !completo) return std::nullopt;
    return datos;
}

std::optional<std::string> leer_prefijo_archivo_regular(const std::filesystem::path& ruta, std::size_t tope) {
    bool completo = false;
    return leer_hasta(ruta, tope, completo);
}

bool escribir_archivo_atomico(const std::filesystem::path& destino, std::string_view bytes) {
    std::string plantilla = destino.native() + ".XXXXXX";
    DescriptorArchivo d(::mkostemp(plantilla.data(), O_CLOEXEC));
    if (!d.abierto()) return false;
    std::size_t hecho = 0;
    bool bien = true;
    while (hecho < bytes.size()) {
        const ssize_t r = ::write(d.fd(), bytes.data() + hecho, bytes.size() - hecho);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            bien = false;
            break;
        }
        hecho += static_cast<std::size_t>(r);
    }
    // mkstemp crea con 0600; el archivo final lleva los permisos corrientes.
    bien = bien && ::fchmod(d.fd(), 0644) == 0;
    const int fd = d.soltar();
    bien = ::close(fd) == 0 && bien;
    if (!bien || ::rename(plantilla.c_str(), destino.c_str()) != 0) {
        ::unlink(plantilla.c_str());
        return false;
    }
    return true;
}

}  // namespace ridazer::comun
