#include "plataforma/procesos.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace

comun::Resultado<int> lanzar_proceso(const std::string& programa, const std::vector<std::string>& argumentos,
                                     std::chrono::milliseconds plazo) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(programa.c_str()));
    for (const auto& a : argumentos) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // El hijo empieza con la máscara vacía y las señales por omisión, sea cual
    // sea el estado del hilo que lo lanza.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t vacia, todas;
    sigemptyset(&vacia);
    sigfillset(&todas);
    posix_spawnattr_setsigmask(&attr, &vacia);
    posix_spawnattr_setsigdefault(&attr, &todas);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int r = ::posix_spawnp(&pid, programa.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (r != 0) return comun::Fallo("No se pudo lanzar " + programa + ": " + std::strerror(r));

    registrar(pid);
    try {
        comun::lanzar_hilo_desacoplado("vigia-proceso-hijo", [pid, plazo] { vigilar(pid, plazo); });
    } catch (const std::exception&) {
        // Sin vigía el hijo queda registrado y muere al salir el reproductor.
    }
    return static_cast<int>(pid);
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
