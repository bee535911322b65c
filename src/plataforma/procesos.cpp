#include "plataforma/procesos.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "comun/hilos.h"

extern char** environ;

namespace ridazer::plataforma {
namespace {

// Registro fijo de hijos vivos (0: hueco libre), legible desde un manejador de señal.
constexpr std::size_t MAX_HIJOS = 64;
std::array<std::atomic<pid_t>, MAX_HIJOS> g_hijos{};

void registrar(pid_t pid) {
    for (auto& h : g_hijos) {
        pid_t libre = 0;
        if (h.compare_exchange_strong(libre, pid)) return;
    }
}

void olvidar(pid_t pid) {
    for (auto& h : g_hijos) {
        pid_t esperado = pid;
        if (h.compare_exchange_strong(esperado, 0)) return;
    }
}

// Espera al hijo sin bloquear más de 50 ms seguidos; pasado el plazo lo mata.
void vigilar(pid_t pid, std::chrono::milliseconds plazo) {
    const auto limite = std::chrono::steady_clock::now() + plazo;
    bool matado = false;
    for (;;) {
        int estado = 0;
        const pid_t r = ::waitpid(pid, &estado, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) break;
        if (!matado && std::chrono::steady_clock::now() >= limite) {
            ::kill(pid, SIGKILL);
            matado = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    olvidar(pid);
}

// Lanza con la máscara vacía y las señales por omisión; con `acciones` se
// redirigen sus descriptores.
comun::Resultado<pid_t> lanzar_con(const std::string& programa, const std::vector<std::string>& argumentos,
                                   const posix_spawn_file_actions_t* acciones) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(programa.c_str()));
    for (const auto& a : argumentos) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t vacia, todas;
    sigemptyset(&vacia);
    sigfillset(&todas);
    posix_spawnattr_setsigmask(&attr, &vacia);
    posix_spawnattr_setsigdefault(&attr, &todas);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int r = ::posix_spawnp(&pid, programa.c_str(), acciones, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (r != 0) return comun::Fallo("No se pudo lanzar " + programa + ": " + std::strerror(r));
    registrar(pid);
    return pid;
}

// Espera al hijo hasta el plazo (mientras, lo que escriba en `fd` se añade a
// `salida` hasta `tope`); pasado el plazo lo mata. Devuelve su código.
int esperar_hijo(pid_t pid, std::chrono::milliseconds plazo, int fd, std::string* salida, std::size_t tope) {
    const auto limite = std::chrono::steady_clock::now() + plazo;
    bool matado = false;
    int estado = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid, &estado, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) {
            estado = 0;
            break;
        }
        if (!matado && std::chrono::steady_clock::now() >= limite) {
            ::kill(pid, SIGKILL);
            matado = true;
        }
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) {
                char buf[4096];
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n > 0 && salida->size() < tope)
                    salida->append(buf, std::min(static_cast<std::size_t>(n), tope - salida->size()));
                if (n == 0) {
                    ::close(fd);
                    fd = -1;
                }
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Lo que quede en la tubería tras el final, sin esperar a nadie más.
    if (fd >= 0) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            if (salida->size() < tope)
                salida->append(buf, std::min(static_cast<std::size_t>(n), tope - salida->size()));
        }
        ::close(fd);
    }
    olvidar(pid);
    if (WIFEXITED(estado)) return WEXITSTATUS(estado);
    if (WIFSIGNALED(estado)) return 128 + WTERMSIG(estado);
    return -1;
}

}  // namespace

comun::Resultado<int> ejecutar_y_esperar(const std::string& programa, const std::vector<std::string>& argumentos,
                                         std::chrono::milliseconds plazo) {
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_addopen(&acciones, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&acciones, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&acciones, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    auto pid = lanzar_con(programa, argumentos, &acciones);
    posix_spawn_file_actions_destroy(&acciones);
    if (!pid) return comun::Fallo(pid.error());
    return esperar_hijo(*pid, plazo, -1, nullptr, 0);
}

comun::Resultado<std::string> ejecutar_y_leer_salida(const std::string& programa,
                                                     const std::vector<std::string>& argumentos,
                                                     std::chrono::milliseconds plazo, std::size_t tope) {
    int tubo[2];
    if (::pipe2(tubo, O_CLOEXEC) != 0) return comun::Fallo(std::string("No se pudo crear la tubería: ") + std::strerror(errno));
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_addopen(&acciones, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&acciones, tubo[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&acciones, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    auto pid = lanzar_con(programa, argumentos, &acciones);
    posix_spawn_file_actions_destroy(&acciones);
    ::close(tubo[1]);
    if (!pid) {
        ::close(tubo[0]);
        return comun::Fallo(pid.error());
    }
    std::string salida;
    esperar_hijo(*pid, plazo, tubo[0], &salida, tope);
    return salida;
}

comun::Resultado<int> lanzar_proceso(const std::string& programa, const std::vector<std::string>& argumentos,
                                     std::chrono::milliseconds plazo) {
    auto pid = lanzar_con(programa, argumentos, nullptr);
    if (!pid) return comun::Fallo(pid.error());
    const pid_t p = *pid;
    try {
        comun::lanzar_hilo_desacoplado("vigia-proceso-hijo", [p, plazo] { vigilar(p, plazo); });
    } catch (const std::exception&) {
        // Sin vigía el hijo queda registrado y muere al salir el reproductor.
    }
    return static_cast<int>(p);
}

comun::Resultado<int> abrir_con_escritorio(const std::string& destino) {
    return lanzar_proceso("xdg-open", {destino});
}

void terminar_procesos_hijos() {
    for (auto& h : g_hijos) {
        const pid_t pid = h.load();
        if (pid > 0) ::kill(pid, SIGTERM);
    }
}

}  // namespace ridazer::plataforma
