#pragma once
// El reproductor de verdad (build/ridazer) como proceso hijo de una prueba, en
// un entorno aislado: HOME, XDG, carpeta de trabajo y ejecutable propios, sin
// servidor de sonido salvo que la prueba dé uno, y sin pantalla salvo que la
// prueba dé una, y con una carpeta de dispositivos vacía (ningún lector óptico
// del equipo). Nada del usuario se toca. La salida del programa (stdout y
// stderr juntos) se lee en un hilo y se puede esperar por texto.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ridazer::pruebas {

// Generoso: WebKit y el programa entero arrancan despacio en un CI cargado.
inline constexpr std::chrono::seconds PLAZO_PROGRAMA{120};

struct EntornoPrograma {
    std::filesystem::path raiz, run, home, trabajo, dispositivos, binario;
    std::optional<std::string> pantalla;  // DISPLAY del hijo; sin ella, ninguna
    std::optional<std::string> sonido;    // PULSE_SERVER del hijo; sin él, ninguno
    // La orden que arranca el programa en lugar del ejecutable (un lanzador
    // de entradas de escritorio, un espacio de montaje propio…), con los
    // argumentos de la prueba detrás; vacía: el ejecutable mismo.
    std::vector<std::string> lanzador;

    // `nombre` distingue la carpeta temporal de cada prueba. El ejecutable se
    // enlaza en ella porque la base de la biblioteca vive junto a él.
    explicit EntornoPrograma(const std::string& nombre) {
        namespace fs = std::filesystem;
        const char* tmp = std::getenv("TMPDIR");
        raiz = fs::path(tmp && *tmp ? tmp : "/tmp") / ("ridazer_" + nombre + "_" + std::to_string(::getpid()));
        fs::remove_all(raiz);
        run = raiz / "run";
        home = raiz / "home";
        trabajo = raiz / "trabajo";
        dispositivos = raiz / "dispositivos";
        for (const auto& p : {run, home, trabajo, dispositivos, raiz / "bin"}) fs::create_directories(p);
        fs::permissions(run, fs::perms::owner_all);
        binario = raiz / "bin" / "ridazer";
        const fs::path original = fs::path(RIDAZER_DIR_BINARIO) / "ridazer";
        std::error_code ec;
        fs::create_hard_link(original, binario, ec);
        if (ec) fs::copy_file(original, binario);
    }
    ~EntornoPrograma() {
        std::error_code ec;
        std::filesystem::remove_all(raiz, ec);
    }
    EntornoPrograma(const EntornoPrograma&) = delete;
    EntornoPrograma& operator=(const EntornoPrograma&) = delete;

    std::vector<std::string> variables() const {
        std::vector<std::string> v{
            "HOME=" + home.string(),
            "XDG_RUNTIME_DIR=" + run.string(),
            "XDG_CONFIG_HOME=" + (home / ".config").string(),
            "XDG_DATA_HOME=" + (home / ".local/share").string(),
            "XDG_CACHE_HOME=" + (home / ".cache").string(),
            // Sin servidor propio, ninguno: ni el del usuario ni uno lanzado a demanda.
            "PULSE_SERVER=" + sonido.value_or("unix:" + (raiz / "sin-servidor-de-sonido").string()),
            "TMPDIR=" + raiz.string(),
            "RIDAZER_CARPETA_DISPOSITIVOS=" + dispositivos.string(),
        };
        if (const char* path = std::getenv("PATH")) v.push_back(std::string("PATH=") + path);
        // Una compilación con sanitizadores: el programa lleva las mismas opciones (supresiones).
        for (const char* clave : {"TSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* dado = std::getenv(clave)) v.push_back(std::string(clave) + "=" + dado);
        // Ningún servicio web de fuera (el enriquecedor pregunta solo, en cuanto hay calma): cada
        // dirección base y cada proxy a un puerto cerrado del bucle local.
        for (const char* servicio : {"LRCLIB", "LETRAS_TEXTO", "TRADUCTOR", "ITUNES", "DEEZER", "MUSICBRAINZ",
                                     "COVERART", "WIKIPEDIA_ES", "WIKIPEDIA_EN", "RADIOS", "VOZ_OPENAI",
                                     "VOZ_ELEVENLABS", "VOZ_LECTURA"}) {
            const std::string clave = std::string("RIDAZER_URL_") + servicio;
            const char* dado = std::getenv(clave.c_str());
            v.push_back(clave + "=" + (dado && *dado ? dado : "http://127.0.0.1:9"));
        }
        for (const char* clave : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"})
            v.push_back(std::string(clave) + "=http://127.0.0.1:9");
        v.push_back("no_proxy=127.0.0.1,localhost,::1");
        v.push_back("NO_PROXY=127.0.0.1,localhost,::1");
        if (pantalla) {
            v.push_back("DISPLAY=" + *pantalla);
            v.push_back("NO_AT_BRIDGE=1");
        }
        return v;
    }
};

// Lanza el programa en la carpeta de trabajo del entorno, con su stdout y su
// stderr en los descriptores dados. Devuelve el pid, o -1.
inline pid_t lanzar_programa(const EntornoPrograma& entorno, std::vector<std::string> argumentos, int fd_salida,
                             int fd_error) {
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_adddup2(&acciones, fd_salida, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&acciones, fd_error, STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&acciones, entorno.trabajo.c_str());
    if (entorno.lanzador.empty()) argumentos.insert(argumentos.begin(), entorno.binario.string());
    else argumentos.insert(argumentos.begin(), entorno.lanzador.begin(), entorno.lanzador.end());
    std::vector<char*> argv;
    for (auto& a : argumentos) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto vars = entorno.variables();
    std::vector<char*> envp;
    for (auto& e : vars) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int r = entorno.lanzador.empty()
                      ? ::posix_spawn(&pid, entorno.binario.c_str(), &acciones, nullptr, argv.data(), envp.data())
                      : ::posix_spawnp(&pid, argv[0], &acciones, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&acciones);
    return r == 0 ? pid : -1;
}

class ProcesoPrograma {
public:
    ProcesoPrograma(const EntornoPrograma& entorno, std::vector<std::string> argumentos) {
        int tubo[2];
        if (::pipe2(tubo, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        pid_ = lanzar_programa(entorno, std::move(argumentos), tubo[1], tubo[1]);
        ::close(tubo[1]);
        if (pid_ < 0) {
            ::close(tubo[0]);
            throw std::runtime_error("posix_spawn");
        }
        lector_ = std::thread([this, fd = tubo[0]] {
            char buf[4096];
            for (;;) {
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                std::lock_guard<std::mutex> g(m_);
                salida_.append(buf, static_cast<std::size_t>(n));
                cv_.notify_all();
            }
            ::close(fd);
            std::lock_guard<std::mutex> g(m_);
            cerrada_ = true;
            cv_.notify_all();
        });
    }
    ~ProcesoPrograma() {
        if (!codigo_) {
            ::kill(pid_, SIGKILL);
            esperar_fin(std::chrono::seconds(30));
        }
        if (lector_.joinable()) lector_.join();
    }
    ProcesoPrograma(const ProcesoPrograma&) = delete;
    ProcesoPrograma& operator=(const ProcesoPrograma&) = delete;

    // ¿Apareció el texto en la salida dentro del plazo?
    bool esperar_texto(const std::string& texto, std::chrono::seconds plazo = PLAZO_PROGRAMA) {
        std::unique_lock<std::mutex> g(m_);
        return cv_.wait_for(g, plazo, [&] { return salida_.find(texto) != std::string::npos || cerrada_; }) &&
               salida_.find(texto) != std::string::npos;
    }
    std::string salida() {
        std::lock_guard<std::mutex> g(m_);
        return salida_;
    }
    void senal(int s) { ::kill(pid_, s); }
    pid_t pid() const { return pid_; }
    bool vivo() { return !esperar_fin(std::chrono::seconds(0)); }
    // El código de salida (o 128 + la señal que lo mató); nada si no terminó a tiempo.
    std::optional<int> esperar_fin(std::chrono::seconds plazo = PLAZO_PROGRAMA) {
        const auto limite = std::chrono::steady_clock::now() + plazo;
        while (!codigo_) {
            int estado = 0;
            if (::waitpid(pid_, &estado, WNOHANG) == pid_) {
                codigo_ = WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado);
                // Lo último que escribió puede estar aún en la tubería: el
                // lector lo recoge hasta el final (acotado, por si un hijo
                // suyo la heredó).
                std::unique_lock<std::mutex> g(m_);
                cv_.wait_for(g, std::chrono::seconds(5), [&] { return cerrada_; });
                break;
            }
            if (std::chrono::steady_clock::now() >= limite) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return codigo_;
    }

private:
    pid_t pid_ = -1;
    std::thread lector_;
    std::mutex m_;
    std::condition_variable cv_;
    std::string salida_;
    bool cerrada_ = false;
    std::optional<int> codigo_;
};

// Una ejecución corta del programa hasta su final, con stdout y stderr por
// separado. Pasado el plazo se mata (el código queda vacío).
struct FinPrograma {
    std::optional<int> codigo;
    std::string salida, error;
};

inline FinPrograma ejecutar_programa(const EntornoPrograma& entorno, std::vector<std::string> argumentos,
                                     std::chrono::seconds plazo = PLAZO_PROGRAMA) {
    int tubo_salida[2], tubo_error[2];
    if (::pipe2(tubo_salida, O_CLOEXEC) != 0 || ::pipe2(tubo_error, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const pid_t pid = lanzar_programa(entorno, std::move(argumentos), tubo_salida[1], tubo_error[1]);
    ::close(tubo_salida[1]);
    ::close(tubo_error[1]);
    if (pid < 0) {
        ::close(tubo_salida[0]);
        ::close(tubo_error[0]);
        throw std::runtime_error("posix_spawn");
    }
    FinPrograma fin;
    const auto limite = std::chrono::steady_clock::now() + plazo;
    pollfd fds[2] = {{tubo_salida[0], POLLIN, 0}, {tubo_error[0], POLLIN, 0}};
    std::string* destinos[2] = {&fin.salida, &fin.error};
    bool vencido = false;
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now());
        if (resta.count() <= 0) {
            vencido = true;
            break;
        }
        if (::poll(fds, 2, static_cast<int>(resta.count())) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[4096];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                destinos[i]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) ::close(f.fd);
    if (vencido) ::kill(pid, SIGKILL);
    int estado = 0;
    while (::waitpid(pid, &estado, 0) < 0 && errno == EINTR) {
    }
    if (!vencido) fin.codigo = WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado);
    return fin;
}

// El puerto que el programa anunció al enlazar su servidor.
inline std::optional<int> puerto_anunciado(const std::string& salida) {
    const std::string marca = "Enlazado exitosamente en http://127.0.0.1:";
    const auto i = salida.find(marca);
    if (i == std::string::npos) return std::nullopt;
    return std::atoi(salida.c_str() + i + marca.size());
}

// Valor numérico de una clave de la telemetría ("clave": valor; true y false
// como 1 y 0).
inline std::optional<double> valor_telemetria(const std::string& json, const std::string& clave) {
    const std::string marca = "\"" + clave + "\": ";
    const auto i = json.find(marca);
    if (i == std::string::npos) return std::nullopt;
    const char* p = json.c_str() + i + marca.size();
    if (std::strncmp(p, "true", 4) == 0) return 1.0;
    if (std::strncmp(p, "false", 5) == 0) return 0.0;
    return std::strtod(p, nullptr);
}

// Una petición al programa por el bucle local (GET sin cuerpo, o POST con
// uno); el cuerpo de la respuesta o vacío. Desde `origen`: otra dirección del
// bucle local (127.0.0.2, …) es para el programa un equipo de la red.
inline std::string pedir_programa(int puerto, const std::string& ruta, const std::string& cuerpo_post = "",
                                  const std::string& origen = "127.0.0.1") {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return {};
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, origen.c_str(), &local.sin_addr);
    sockaddr_in dir{};
    dir.sin_family = AF_INET;
    dir.sin_port = htons(static_cast<std::uint16_t>(puerto));
    dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval plazo{60, 0};  // un programa colgado no cuelga la prueba
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &plazo, sizeof plazo);
    std::string r;
    if (::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        ::connect(s, reinterpret_cast<sockaddr*>(&dir), sizeof dir) == 0) {
        const std::string peticion =
            cuerpo_post.empty()
                ? "GET " + ruta + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"
                : "POST " + ruta + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: application/json\r\n" +
                      "Content-Length: " + std::to_string(cuerpo_post.size()) + "\r\n\r\n" + cuerpo_post;
        if (::send(s, peticion.data(), peticion.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(peticion.size())) {
            char buf[8192];
            for (ssize_t n; (n = ::recv(s, buf, sizeof buf, 0)) > 0;) r.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(s);
    const auto cuerpo = r.find("\r\n\r\n");
    return cuerpo == std::string::npos ? std::string{} : r.substr(cuerpo + 4);
}

}  // namespace ridazer::pruebas
