#include "plataforma/procesos.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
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

// ---------------------------------------------------------------------------
// El lanzamiento. El hijo nace con vfork, como lo hace posix_spawn (sin
// copiar la memoria: el hilo del motor no paga fallos de página por copia en
// escritura), y entre el nacimiento y el exec pide al
// núcleo que lo mate si muere su padre (PR_SET_PDEATHSIG), cosa que
// posix_spawn no sabe hacer. Ese «padre» es el hilo que lo lanzó, no el
// proceso: por eso todos los hijos nacen en un único hilo que no termina
// nunca, "ridazer-lanzador", y así mueren sólo cuando muere el reproductor
// (también por SIGKILL o por una señal fatal, donde ningún código nuestro
// llega a correr).

// Qué recibe cada descriptor estándar del hijo.
constexpr int HEREDADO = -1;
constexpr int NULO = -2;

// Lo que el hijo necesita, preparado antes de nacer: en el hijo sólo corren
// llamadas directas al núcleo (ni reservas, ni cerrojos, ni los interceptores
// de los sanitizadores, que comparten memoria con el padre).
struct Orden {
    const char* const* rutas = nullptr;  // candidatas, en el orden de PATH; termina en nulo
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    std::array<int, 3> estandar{HEREDADO, HEREDADO, HEREDADO};
    bool desacoplado = false;  // sesión propia y sin señal a la muerte del padre
    pid_t padre = 0;
    int aviso = -1;  // extremo de escritura (O_CLOEXEC): el errno si no llega al exec
};

// Conjunto de señales vacío y acción por omisión, en el formato del núcleo (un
// bloque de ceros vale igual en todas las arquitecturas).
constexpr unsigned long CEROS[8] = {};
constexpr long BYTES_SIGSET = _NSIG / 8;

#define RIDAZER_SIN_SANITIZAR __attribute__((no_sanitize("address", "thread", "undefined")))

[[noreturn]] RIDAZER_SIN_SANITIZAR void salir_hijo(const Orden* o, int error) {
    ::syscall(SYS_write, o->aviso, &error, sizeof error);
    for (;;) ::syscall(SYS_exit, 127);
}

// Corre en el hijo, sobre la pila del hilo lanzador (que espera): nunca vuelve.
[[noreturn]] RIDAZER_SIN_SANITIZAR void cuerpo_hijo(const Orden* o) {
    // Las señales llegaron bloqueadas; los manejadores del padre no deben
    // correr aquí (compartimos su memoria): todas por omisión antes de abrir.
    for (int s = 1; s < _NSIG; ++s) {
        if (s == SIGKILL || s == SIGSTOP) continue;
        ::syscall(SYS_rt_sigaction, s, CEROS, nullptr, BYTES_SIGSET);
    }
    if (o->desacoplado) {
        ::syscall(SYS_setsid);
    } else {
        ::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        // El reproductor pudo morir antes de que la señal quedara pedida.
        if (::syscall(SYS_getppid) != o->padre) salir_hijo(o, ESRCH);
    }
    for (int i = 0; i < 3; ++i) {
        int fd = o->estandar[i];
        if (fd == HEREDADO) continue;
        const bool nulo = fd == NULO;
        if (nulo) {
            fd = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, "/dev/null", i == 0 ? O_RDONLY : O_WRONLY));
            if (fd < 0) salir_hijo(o, errno);
        }
        if (fd == i) {
            // Ya está en su sitio: sólo hay que conservarlo tras el exec.
            ::syscall(SYS_fcntl, fd, F_SETFD, 0);
            continue;
        }
        if (::syscall(SYS_dup3, fd, i, 0) < 0) salir_hijo(o, errno);
        if (nulo) ::syscall(SYS_close, fd);
    }
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, CEROS, nullptr, BYTES_SIGSET);
    // Como execvp: se sigue con la carpeta siguiente mientras el programa no
    // esté; un permiso negado se recuerda si ninguna otra lo tiene.
    bool negado = false;
    for (const char* const* r = o->rutas; *r != nullptr; ++r) {
        ::syscall(SYS_execve, *r, o->argv, o->envp);
        const int error = errno;
        if (error == EACCES) negado = true;
        else if (error != ENOENT && error != ENOTDIR && error != ESTALE && error != ENODEV && error != ETIMEDOUT)
            salir_hijo(o, error);
    }
    salir_hijo(o, negado ? EACCES : ENOENT);
}

// Las rutas en que probar `programa`: él mismo si lleva "/", si no cada
// carpeta de PATH (una vacía es la actual).
std::vector<std::string> rutas_candidatas(const std::string& programa) {
    if (programa.find('/') != std::string::npos) return {programa};
    const char* path = std::getenv("PATH");
    const std::string carpetas = path != nullptr ? path : "/bin:/usr/bin";
    std::vector<std::string> rutas;
    std::size_t inicio = 0;
    for (;;) {
        const std::size_t fin = carpetas.find(':', inicio);
        std::string carpeta = carpetas.substr(inicio, fin == std::string::npos ? std::string::npos : fin - inicio);
        if (carpeta.empty()) carpeta = ".";
        rutas.push_back(carpeta + "/" + programa);
        if (fin == std::string::npos) break;
        inicio = fin + 1;
    }
    return rutas;
}

// Aparte, para que nada del que llama quede a medias en la pila compartida.
__attribute__((noinline)) pid_t vfork_con(const Orden* o) {
    const pid_t pid = ::vfork();
    if (pid == 0) cuerpo_hijo(o);
    return pid;
}

// Un descriptor por encima de los estándar (el hijo los reescribe).
int sobre_estandar(int fd) {
    if (fd > STDERR_FILENO) return fd;
    const int otro = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    return otro;
}

// Corre en el hilo lanzador: hace nacer al hijo y vuelve con su pid.
comun::Resultado<pid_t> nacer(const std::string& programa, const std::vector<std::string>& argumentos,
                              const std::array<int, 3>& estandar, bool desacoplado) {
    const std::vector<std::string> rutas = rutas_candidatas(programa);
    std::vector<const char*> punteros_rutas;
    for (const auto& r : rutas) punteros_rutas.push_back(r.c_str());
    punteros_rutas.push_back(nullptr);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(programa.c_str()));
    for (const auto& a : argumentos) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    Orden o;
    o.rutas = punteros_rutas.data();
    o.argv = argv.data();
    o.envp = environ;
    o.estandar = estandar;
    o.desacoplado = desacoplado;
    o.padre = ::getpid();
    // El hijo dice por esta tubería por qué no llegó al exec; si llega, se
    // cierra sola. (Vale también si vfork copiara la memoria, como hace
    // ThreadSanitizer.)
    int tubo[2];
    if (::pipe2(tubo, O_CLOEXEC) != 0)
        return comun::Fallo("No se pudo lanzar " + programa + ": " + std::strerror(errno));
    tubo[0] = sobre_estandar(tubo[0]);
    tubo[1] = sobre_estandar(tubo[1]);
    if (tubo[0] < 0 || tubo[1] < 0) {
        const int e = errno;
        for (int fd : tubo)
            if (fd >= 0) ::close(fd);
        return comun::Fallo("No se pudo lanzar " + programa + ": " + std::strerror(e));
    }
    o.aviso = tubo[1];

    // Con todas las señales bloqueadas: ningún manejador corre en el hijo
    // antes de que las ponga por omisión.
    sigset_t todas, anterior;
    sigfillset(&todas);
    ::pthread_sigmask(SIG_SETMASK, &todas, &anterior);
    const pid_t pid = vfork_con(&o);
    const int error_vfork = errno;
    ::pthread_sigmask(SIG_SETMASK, &anterior, nullptr);
    ::close(tubo[1]);

    int error = 0;
    if (pid < 0) {
        error = error_vfork;
    } else {
        ssize_t n;
        while ((n = ::read(tubo[0], &error, sizeof error)) < 0 && errno == EINTR) {
        }
        if (n != static_cast<ssize_t>(sizeof error)) error = 0;
    }
    ::close(tubo[0]);
    if (error != 0) {
        // No llegó al exec y ya termina: se recoge.
        if (pid > 0)
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        return comun::Fallo("No se pudo lanzar " + programa + ": " + std::strerror(error));
    }
    if (!desacoplado) registrar(pid);
    return pid;
}

// El hilo lanzador: atiende los pedidos de uno en uno y no termina nunca.
struct Lanzador {
    std::mutex m;
    std::condition_variable hay;
    std::deque<std::function<void()>> pedidos;
};

std::mutex g_m_lanzador;
Lanzador* g_lanzador = nullptr;  // nunca se libera: su hilo vive lo que el proceso

void bucle_lanzador(Lanzador* l) {
    for (;;) {
        std::function<void()> pedido;
        {
            std::unique_lock bloqueo(l->m);
            l->hay.wait(bloqueo, [&] { return !l->pedidos.empty(); });
            pedido = std::move(l->pedidos.front());
            l->pedidos.pop_front();
        }
        pedido();
    }
}

// Tras un fork, el hijo no tiene el hilo lanzador ni los hijos del padre.
void tras_fork_en_hijo() {
    g_lanzador = nullptr;
    for (auto& h : g_hijos) h.store(0);
}

Lanzador* lanzador() {
    std::lock_guard bloqueo(g_m_lanzador);
    if (g_lanzador == nullptr) {
        static const bool registrado = [] {
            ::pthread_atfork(nullptr, nullptr, tras_fork_en_hijo);
            return true;
        }();
        (void)registrado;
        auto* l = new Lanzador;
        try {
            comun::lanzar_hilo_desacoplado("ridazer-lanzador", [l] { bucle_lanzador(l); });
        } catch (const std::exception&) {
            delete l;
            return nullptr;
        }
        g_lanzador = l;
    }
    return g_lanzador;
}

// Hace nacer al hijo en el hilo lanzador y espera su pid.
comun::Resultado<pid_t> lanzar_con(const std::string& programa, const std::vector<std::string>& argumentos,
                                   const std::array<int, 3>& estandar, bool desacoplado) {
    Lanzador* l = lanzador();
    if (l == nullptr) return comun::Fallo("No se pudo lanzar " + programa + ": no hay hilo lanzador");
    // La promesa vive con el pedido: quien espera puede irse en cuanto tiene el valor.
    auto promesa = std::make_shared<std::promise<comun::Resultado<pid_t>>>();
    auto futuro = promesa->get_future();
    {
        std::lock_guard bloqueo(l->m);
        l->pedidos.emplace_back(
            [&, promesa] { promesa->set_value(nacer(programa, argumentos, estandar, desacoplado)); });
    }
    l->hay.notify_one();
    return futuro.get();
}

// ---------------------------------------------------------------------------

// Espera al hijo sin bloquear más de 50 ms seguidos; pasado el plazo (si lo
// hay) lo mata.
void vigilar(pid_t pid, std::optional<std::chrono::milliseconds> plazo) {
    const auto inicio = std::chrono::steady_clock::now();
    bool matado = false;
    for (;;) {
        int estado = 0;
        const pid_t r = ::waitpid(pid, &estado, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) break;
        if (plazo && !matado && std::chrono::steady_clock::now() - inicio >= *plazo) {
            ::kill(pid, SIGKILL);
            matado = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    olvidar(pid);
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
    auto pid = lanzar_con(programa, argumentos, {NULO, NULO, NULO}, false);
    if (!pid) return comun::Fallo(pid.error());
    return esperar_hijo(*pid, plazo, -1, nullptr, 0);
}

comun::Resultado<std::string> ejecutar_y_leer_salida(const std::string& programa,
                                                     const std::vector<std::string>& argumentos,
                                                     std::chrono::milliseconds plazo, std::size_t tope) {
    int tubo[2];
    if (::pipe2(tubo, O_CLOEXEC) != 0) return comun::Fallo(std::string("No se pudo crear la tubería: ") + std::strerror(errno));
    auto pid = lanzar_con(programa, argumentos, {NULO, tubo[1], NULO}, false);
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
    auto pid = lanzar_con(programa, argumentos, {HEREDADO, HEREDADO, HEREDADO}, false);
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
    // El navegador o el gestor de archivos que abra es del usuario: en su
    // propia sesión, sin plazo, y no muere con el reproductor.
    auto pid = lanzar_con("xdg-open", {destino}, {HEREDADO, HEREDADO, HEREDADO}, true);
    if (!pid) return comun::Fallo(pid.error());
    const pid_t p = *pid;
    try {
        comun::lanzar_hilo_desacoplado("vigia-proceso-hijo", [p] { vigilar(p, std::nullopt); });
    } catch (const std::exception&) {
        // Sin vigía queda sin recoger hasta que termine el reproductor.
    }
    return static_cast<int>(p);
}

void terminar_procesos_hijos() {
    for (auto& h : g_hijos) {
        const pid_t pid = h.load();
        if (pid > 0) ::kill(pid, SIGTERM);
    }
}

}  // namespace ridazer::plataforma
