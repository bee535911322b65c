// Los procesos hijos: mueren con el reproductor (matado, al salir o por una
// señal fatal) aunque los pida un hilo que ya terminó; el abridor del
// escritorio sobrevive; las formas que esperan devuelven su código o su
// salida y respetan el plazo.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "apoyo/carpeta_temporal.h"
#include "plataforma/procesos.h"

namespace ridazer::plataforma {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Reloj = std::chrono::steady_clock;

// El pid que un hijo dejó escrito en `archivo`, cuando lo termina de escribir.
std::optional<pid_t> esperar_pid(const fs::path& archivo, std::chrono::milliseconds plazo = 5s) {
    const auto limite = Reloj::now() + plazo;
    while (Reloj::now() < limite) {
        std::ifstream f(archivo);
        std::string texto((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (!texto.empty() && texto.back() == '\n') return static_cast<pid_t>(std::stol(texto));
        std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
}

// Recoge a `pid` (hijo adoptado por esta prueba) si termina dentro del plazo.
std::optional<int> recoger(pid_t pid, std::chrono::milliseconds plazo) {
    const auto limite = Reloj::now() + plazo;
    for (;;) {
        int estado = 0;
        if (::waitpid(pid, &estado, WNOHANG) == pid) return estado;
        if (Reloj::now() >= limite) return std::nullopt;
        std::this_thread::sleep_for(5ms);
    }
}

// Esta prueba adopta a los huérfanos de sus descendientes, para ver cómo
// terminan los hijos del reproductor de prueba cuando éste ya no está.
class Adoptante : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
    void TearDown() override { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }

    // Un proceso aparte hace de reproductor: corre `lanzar` (que deja al hijo
    // escribiendo su pid en `archivo`), espera a ese pid y acaba con `fin`.
    // Devuelve el pid del hijo, ya huérfano y adoptado aquí.
    pid_t reproductor_que_termina(const std::function<void()>& lanzar, const fs::path& archivo,
                                  const std::function<void()>& fin) {
        const pid_t reproductor = ::fork();
        if (reproductor == 0) {
            rlimit sin_volcado{0, 0};
            ::setrlimit(RLIMIT_CORE, &sin_volcado);
            lanzar();
            if (!esperar_pid(archivo)) ::_exit(90);
            if (fin) fin();
            ::pause();  // sin fin propio, lo mata la prueba
            ::_exit(91);
        }
        EXPECT_GT(reproductor, 0);
        const auto hijo = esperar_pid(archivo);
        EXPECT_TRUE(hijo.has_value());
        if (!fin) ::kill(reproductor, SIGKILL);
        if (!recoger(reproductor, 5s)) {
            ::kill(reproductor, SIGKILL);
            (void)recoger(reproductor, 5s);
        }
        return hijo.value_or(-1);
    }
};

// El reproductor que muere de cada forma; el hijo lanzado de cada forma.
struct Fin {
    const char* nombre;
    std::function<void()> terminar;  // nulo: la prueba lo mata con SIGKILL
};
const std::vector<Fin> FINES{
    {"matado con SIGKILL", nullptr},
    {"salida sin limpieza", [] { ::_exit(0); }},
    {"señal fatal", [] {
         ::signal(SIGSEGV, SIG_DFL);
         ::raise(SIGSEGV);
     }},
};

struct Forma {
    const char* nombre;
    std::function<void(const std::string& guion, const std::string& archivo)> lanzar;
};
const std::vector<Forma> FORMAS{
    {"lanzar_proceso",
     [](const std::string& g, const std::string& a) { (void)lanzar_proceso("sh", {"-c", g, a}, 60s); }},
    {"ejecutar_y_esperar",
     [](const std::string& g, const std::string& a) {
         std::thread([g, a] { (void)ejecutar_y_esperar("sh", {"-c", g, a}, 60s); }).detach();
     }},
    {"ejecutar_y_leer_salida",
     [](const std::string& g, const std::string& a) {
         std::thread([g, a] { (void)ejecutar_y_leer_salida("sh", {"-c", g, a}, 60s, 100); }).detach();
     }},
};

TEST_F(Adoptante, LosHijosMuerenConElReproductor) {
    const std::string guion = "echo $$ > \"$0\"; exec sleep 60";
    for (const auto& forma : FORMAS) {
        for (const auto& fin : FINES) {
            SCOPED_TRACE(std::string(forma.nombre) + ", " + fin.nombre);
            pruebas::CarpetaTemporal tmp;
            const fs::path archivo = tmp / "pid";
            const pid_t hijo = reproductor_que_termina([&] { forma.lanzar(guion, archivo.string()); }, archivo,
                                                       fin.terminar);
            ASSERT_GT(hijo, 0);
            const auto estado = recoger(hijo, 1s);
            if (!estado) {
                ::kill(hijo, SIGKILL);
                (void)recoger(hijo, 5s);
                ADD_FAILURE() << "el hijo sigue vivo 1 s después del reproductor";
                continue;
            }
            EXPECT_TRUE(WIFSIGNALED(*estado));
            EXPECT_EQ(WTERMSIG(*estado), SIGKILL);
        }
    }
}

TEST_F(Adoptante, LoQueAbreElEscritorioSobreviveAlReproductor) {
    pruebas::CarpetaTemporal tmp;
    // Un xdg-open de prueba, primero en PATH, que se queda abierto.
    const fs::path bin = tmp / "bin";
    fs::create_directories(bin);
    {
        std::ofstream f(bin / "xdg-open");
        f << "#!/bin/sh\necho $$ > \"$1\"\nexec sleep 60\n";
    }
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const std::string path = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");

    const std::vector<Fin> fines{
        {"salida en orden", [] {
             terminar_procesos_hijos();
             ::_exit(0);
         }},
        FINES[0],
    };
    for (const auto& fin : fines) {
        SCOPED_TRACE(fin.nombre);
        const fs::path archivo = tmp / (std::string("pid_") + std::to_string(&fin - fines.data()));
        const pid_t abierto = reproductor_que_termina(
            [&] {
                ::setenv("PATH", path.c_str(), 1);
                if (!abrir_con_escritorio(archivo.string())) ::_exit(92);
            },
            archivo, fin.terminar);
        ASSERT_GT(abierto, 0);
        EXPECT_FALSE(recoger(abierto, 500ms).has_value()) << "lo abierto murió con el reproductor";
        EXPECT_EQ(::getsid(abierto), abierto) << "sin sesión propia";
        ::kill(abierto, SIGKILL);
        (void)recoger(abierto, 5s);
    }
}

TEST(Procesos, ElHijoNoMuereConElHiloQueLoPidio) {
    pid_t hijo = -1;
    std::thread([&] {
        auto r = lanzar_proceso("sleep", {"60"}, 60s);
        ASSERT_TRUE(r) << r.error();
        hijo = *r;
    }).join();
    ASSERT_GT(hijo, 0);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(::kill(hijo, 0), 0) << "murió al terminar el hilo que lo lanzó";
    ::kill(hijo, SIGKILL);
    // Su vigía lo recoge.
    const auto limite = Reloj::now() + 5s;
    while (::kill(hijo, 0) == 0 && Reloj::now() < limite) std::this_thread::sleep_for(10ms);
    EXPECT_NE(::kill(hijo, 0), 0);
}

TEST(Procesos, EsperarDevuelveElCodigoYRespetaElPlazo) {
    pruebas::CarpetaTemporal tmp;
    const fs::path sin_permiso = tmp / "sin_permiso";
    std::ofstream(sin_permiso) << "#!/bin/sh\n";
    fs::permissions(sin_permiso, fs::perms::owner_read | fs::perms::owner_write);

    // Una señal ignorada aquí llega por omisión al hijo.
    struct sigaction antes{};
    struct sigaction ignorar{};
    ignorar.sa_handler = SIG_IGN;
    ::sigaction(SIGINT, &ignorar, &antes);

    struct Caso {
        std::string programa;
        std::vector<std::string> argumentos;
        std::chrono::milliseconds plazo;
        std::optional<int> codigo;  // nada: falla al lanzar
    };
    const std::vector<Caso> casos{
        {"sh", {"-c", "exit 3"}, 5s, 3},
        {"/bin/sh", {"-c", "exit 0"}, 5s, 0},
        {"sh", {"-c", "kill -TERM $$; sleep 5"}, 5s, 128 + SIGTERM},
        {"sh", {"-c", "kill -INT $$; sleep 5"}, 5s, 128 + SIGINT},
        {"sleep", {"5"}, 200ms, 128 + SIGKILL},
        {"ridazer-programa-que-no-existe", {}, 5s, std::nullopt},
        {sin_permiso.string(), {}, 5s, std::nullopt},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.programa + (c.argumentos.empty() ? "" : " " + c.argumentos.back()));
        const auto t0 = Reloj::now();
        auto r = ejecutar_y_esperar(c.programa, c.argumentos, c.plazo);
        EXPECT_LT(Reloj::now() - t0, c.plazo + 2s);
        if (c.codigo) {
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(*r, *c.codigo);
        } else {
            ASSERT_FALSE(r);
            EXPECT_NE(r.error().find("No se pudo lanzar " + c.programa), std::string::npos) << r.error();
        }
    }
    ::sigaction(SIGINT, &antes, nullptr);
}

TEST(Procesos, LeerSalidaDevuelveLaSalidaHastaElTopeYElPlazo) {
    struct Caso {
        std::string guion;
        std::chrono::milliseconds plazo;
        std::size_t tope;
        std::string salida;
    };
    const std::vector<Caso> casos{
        // Sólo la salida estándar; la entrada es /dev/null (read ve el final: 1).
        {"printf hola; printf error >&2; read x; echo \" $?\"", 5s, 100, "hola 1\n"},
        {"head -c 100000 /dev/zero | tr '\\0' x", 5s, 1000, std::string(1000, 'x')},
        // Lo escrito antes del plazo llega aunque lo maten.
        {"printf antes; exec sleep 5", 300ms, 100, "antes"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.guion);
        const auto t0 = Reloj::now();
        auto r = ejecutar_y_leer_salida("sh", {"-c", c.guion}, c.plazo, c.tope);
        EXPECT_LT(Reloj::now() - t0, c.plazo + 2s);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, c.salida);
    }
    auto r = ejecutar_y_leer_salida("ridazer-programa-que-no-existe", {}, 5s, 100);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("No such file"), std::string::npos) << r.error();
}

}  // namespace
}  // namespace ridazer::plataforma
