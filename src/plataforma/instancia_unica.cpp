/*
 * Keeps one player instance per user by taking an exclusive, non-blocking `flock` on a per-user
 * file, and uses that same file to pass the first instance's HTTP port to later ones.
 * `tomar_instancia_unica` decides the role and empties the file when it wins. The winner's
 * `CandadoInstancia` then writes the port with `registrar_puerto`. A second instance calls
 * `leer_puerto_instancia`, which polls the file until a valid port appears or the time limit runs
 * out.
 */
#include "plataforma/instancia_unica.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>
#include <thread>

namespace ridazer::plataforma {
namespace fs = std::filesystem;

bool CandadoInstancia::registrar_puerto(std::uint16_t puerto) {
    if (!descriptor_.abierto()) return false;
    std::string texto = std::to_string(puerto) + "\n";
    // Truncating first leaves the file holding exactly one line: writing "80\n" over "8080\n"
    // would otherwise leave "80\n0\n".
    if (::ftruncate(descriptor_.fd(), 0) != 0) return false;
    return ::pwrite(descriptor_.fd(), texto.data(), texto.size(), 0) == static_cast<ssize_t>(texto.size());
}

fs::path ruta_candado_instancia(std::string_view nombre) {
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg && fs::is_directory(xdg))
        return fs::path(xdg) / std::string(nombre);
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    // The uid suffix keeps users who share one temporary folder from competing for the same file.
    return tmp / (std::string(nombre) + "-" + std::to_string(::getuid()));
}

ResultadoInstancia tomar_instancia_unica(const fs::path& archivo) {
    ResultadoInstancia r;
    // O_NOFOLLOW refuses a symlink placed at this path, and mode 0600 limits a newly created file
    // to its owner.
    int fd = ::open(archivo.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return r;  // SinCandado
    // En una carpeta compartida el archivo podría ser de otro usuario: no vale.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::getuid() || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return r;
    }
    // Only an interruption by a signal is retried; any other failure is judged just below.
    int c;
    do {
        c = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (c != 0 && errno == EINTR);
    if (c == 0) {
        (void)::ftruncate(fd, 0);  // un puerto de una ejecución anterior ya no vale
        r.estado = EstadoInstancia::Primera;
        r.candado = CandadoInstancia(fd);
        return r;
    }
    int e = errno;
    ::close(fd);
    // EWOULDBLOCK means a live process holds the lock; any other error counts as having no lock.
    r.estado = e == EWOULDBLOCK ? EstadoInstancia::Segunda : EstadoInstancia::SinCandado;
    return r;
}

std::optional<std::uint16_t> leer_puerto_instancia(const fs::path& archivo, std::chrono::milliseconds plazo) {
    const auto limite = std::chrono::steady_clock::now() + plazo;
    for (;;) {
        int fd = ::open(archivo.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            char buf[32] = {};
            ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
            ::close(fd);
            if (n > 0) {
                unsigned v = 0;
                auto res = std::from_chars(buf, buf + n, v);
                // Only 1 to 65535, followed by a newline or the end of the data, is accepted:
                // "8080\n" gives 8080, while "80x" and "0" are rejected and the loop polls again,
                // as it does with an empty file.
                if (res.ec == std::errc() && res.ptr != buf && v > 0 && v <= 65535 &&
                    (res.ptr == buf + n || *res.ptr == '\n'))
                    return static_cast<std::uint16_t>(v);
            }
        }
        // With the default limit of 0 this makes exactly one attempt.
        if (std::chrono::steady_clock::now() >= limite) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

}  // namespace ridazer::plataforma
