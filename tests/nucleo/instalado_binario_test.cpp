// El reproductor instalado en una carpeta que el usuario no puede escribir,
// arrancado como lo arranca el escritorio: GIO lee su entrada (Exec y Path) y
// lo lanza con la pista. La carpeta del ejecutable se monta de sólo lectura en
// un espacio de montaje propio (los permisos no detienen a root). El programa
// arranca, suena y deja todo lo suyo en las carpetas XDG: nada en HOME fuera
// de ellas ni junto al ejecutable.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "apoyo/ejecutar.h"
#include "apoyo/programa_prueba.h"
#include "plataforma/asociaciones_escritorio.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto PLAZO = 90s;

// ¿Se puede montar aquí una carpeta de sólo lectura en un espacio de montaje
// propio, y deja de admitir escritura?
bool montaje_solo_lectura_disponible(const fs::path& carpeta) {
    ridazer::pruebas::OpcionesEjecucion opciones;
    opciones.salida = (carpeta.parent_path() / "sonda_montaje.txt").string();
    opciones.errores_a_la_salida = true;
    return ridazer::pruebas::ejecutar_programa(
               {"unshare", "-m", "--propagation", "private", "sh", "-c",
                "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && ! touch \"$1/.sonda\" 2>/dev/null",
                "sh", carpeta.string()},
               opciones) == 0 &&
           !fs::exists(carpeta / ".sonda");
}

using ridazer::pruebas::valor_telemetria;

// La telemetría muestra la pista sonando con la posición avanzando.
bool espera_sonando(int puerto, std::string& ultima) {
    const auto limite = std::chrono::steady_clock::now() + PLAZO;
    std::optional<double> previo;
    while (std::chrono::steady_clock::now() < limite) {
        ultima = ridazer::pruebas::pedir_programa(puerto, "/api/telemetria");
        const auto sonando = valor_telemetria(ultima, "reproduciendo");
        const auto tiempo = valor_telemetria(ultima, "tiempo");
        if (sonando == 1.0 && tiempo) {
            if (previo && *tiempo > *previo) return true;
            previo = tiempo;
        }
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// El hijo de este proceso (heredado del lanzador, que ya terminó) cuyo nombre es `nombre`.
std::optional<pid_t> hijo_llamado(const std::string& nombre) {
    const auto limite = std::chrono::steady_clock::now() + PLAZO;
    while (std::chrono::steady_clock::now() < limite) {
        for (const auto& e : fs::directory_iterator("/proc")) {
            const std::string n = e.path().filename().string();
            if (n.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream f(e.path() / "stat");
            std::string stat;
            std::getline(f, stat);
            const auto cierre = stat.rfind(')');
            const auto apertura = stat.find('(');
            if (cierre == std::string::npos || apertura == std::string::npos) continue;
            const std::string comm = stat.substr(apertura + 1, cierre - apertura - 1);
            char estado = 0;
            int padre = 0;
            if (std::sscanf(stat.c_str() + cierre + 1, " %c %d", &estado, &padre) != 2) continue;
            if (comm == nombre && padre == ::getpid()) return static_cast<pid_t>(std::stoi(n));
        }
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

std::optional<int> esperar_hijo(pid_t pid) {
    const auto limite = std::chrono::steady_clock::now() + PLAZO;
    while (std::chrono::steady_clock::now() < limite) {
        int estado = 0;
        if (::waitpid(pid, &estado, WNOHANG) == pid)
            return WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado);
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

// Todo lo que hay bajo `raiz`, relativo a ella.
std::set<std::string> contenido(const fs::path& raiz) {
    std::set<std::string> r;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(raiz, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        r.insert(fs::relative(it->path(), raiz).string());
    return r;
}

// Esta prueba adopta como hijo lo que el lanzador deja huérfano.
struct AdoptaHuerfanos {
    AdoptaHuerfanos() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~AdoptaHuerfanos() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
};

}  // namespace

TEST(ArranqueInstaladoSerie, DesdeSuEntradaConLaCarpetaDelEjecutableDeSoloLecturaSuenaYGuardaEnXdg) {
    const char* pantalla = std::getenv("RIDAZER_PRUEBA_DISPLAY");
    if (pantalla == nullptr || *pantalla == '\0') GTEST_SKIP() << "sin RIDAZER_PRUEBA_DISPLAY";
    ridazer::pruebas::EntornoPrograma entorno("instalado_solo_lectura");
    const fs::path carpeta_bin = entorno.binario.parent_path();
    if (!montaje_solo_lectura_disponible(carpeta_bin))
        GTEST_SKIP() << "sin espacios de montaje propios (unshare -m y mount --bind -o ro): no se puede montar "
                        "la carpeta del ejecutable de sólo lectura";
    entorno.pantalla = pantalla;
    if (const char* s = std::getenv("RIDAZER_PRUEBA_PULSE_SERVER"); s && *s) entorno.sonido = s;

    // La entrada que el programa escribe para el escritorio, para este ejecutable.
    const auto texto_entrada = ridazer::plataforma::contenido_entrada_escritorio(entorno.binario.string());
    ASSERT_TRUE(texto_entrada);
    ASSERT_NE(texto_entrada->find("\nPath=" + carpeta_bin.string() + "\n"), std::string::npos) << *texto_entrada;
    const fs::path entrada = entorno.raiz / "DoZevovav.desktop";
    std::ofstream(entrada) << *texto_entrada;

    const fs::path pista = entorno.raiz / "pistas" / "tema.flac";
    fs::create_directories(pista.parent_path());
    fs::copy_file(fs::path(RIDAZER_FIXTURES) / "flac" / "subset-21_-_samplerate_22050Hz.flac", pista);
    const auto home_antes = contenido(entorno.home);

    // gio lanza el programa y termina: el programa queda como hijo de esta prueba.
    AdoptaHuerfanos adopcion;
    entorno.lanzador = {"unshare", "-m", "--propagation", "private", "sh", "-c",
                        "d=$1; shift; mount --bind \"$d\" \"$d\" && mount -o remount,bind,ro \"$d\" && exec \"$@\"",
                        "sh", carpeta_bin.string(), "gio", "launch", entrada.string()};
    ridazer::pruebas::ProcesoPrograma lanzador(entorno, {pista.string()});
    EXPECT_EQ(lanzador.esperar_fin(), 0) << lanzador.salida();
    const auto pid = hijo_llamado("ridazer");
    ASSERT_TRUE(pid) << lanzador.salida();
    struct Matar {
        pid_t pid;
        bool vivo = true;
        ~Matar() {
            if (!vivo) return;
            ::kill(pid, SIGKILL);
            esperar_hijo(pid);
        }
    } matar{*pid};

    const fs::path datos = entorno.home / ".local/share/ridazer";
    EXPECT_TRUE(lanzador.esperar_texto("📁 [Carpetas] La carpeta del ejecutable no admite escritura: base, cachés y "
                                       "voces en \"" + datos.string() + "\"; registro de fallos en \"" +
                                       (entorno.home / ".local/state/ridazer").string() + "\""))
        << lanzador.salida();
    ASSERT_TRUE(lanzador.esperar_texto("Ventana de escritorio activa")) << lanzador.salida();
    ASSERT_TRUE(lanzador.esperar_texto("▶ [Motor Audio Instantáneo] Pista #0: " + pista.string())) << lanzador.salida();
    const auto puerto = ridazer::pruebas::puerto_anunciado(lanzador.salida());
    ASSERT_TRUE(puerto) << lanzador.salida();
    std::string telemetria;
    EXPECT_TRUE(espera_sonando(*puerto, telemetria)) << telemetria.substr(0, 600);

    ::kill(*pid, SIGINT);
    const auto codigo = esperar_hijo(*pid);
    matar.vivo = !codigo;
    EXPECT_EQ(codigo, 0) << lanzador.salida();
    EXPECT_EQ(lanzador.salida().find("Error fatal"), std::string::npos) << lanzador.salida();

    // La base quedó en la carpeta de datos; junto al ejecutable, nada nuevo.
    EXPECT_TRUE(fs::is_regular_file(datos / "biblioteca_ridazer.db"));
    EXPECT_EQ(contenido(carpeta_bin), std::set<std::string>{"ridazer"});
    // En HOME, nada nuevo fuera de las carpetas XDG.
    for (const auto& p : contenido(entorno.home)) {
        if (home_antes.count(p)) continue;
        const bool en_xdg = p == ".local" || p.rfind(".local/share", 0) == 0 || p.rfind(".local/state", 0) == 0 ||
                            p.rfind(".cache", 0) == 0 || p.rfind(".config", 0) == 0;
        EXPECT_TRUE(en_xdg) << "escrito en HOME fuera de XDG: " << p;
    }
}

// Un fallo fatal de esa copia instalada deja su informe en la carpeta de
// estado XDG (ni junto al ejecutable ni en la carpeta de trabajo).
TEST(ArranqueInstalado, ConLaCarpetaDelEjecutableDeSoloLecturaElInformeDeFalloVaALaDeEstado) {
    ridazer::pruebas::EntornoPrograma entorno("instalado_fallo");
    const fs::path carpeta_bin = entorno.binario.parent_path();
    if (!montaje_solo_lectura_disponible(carpeta_bin))
        GTEST_SKIP() << "sin espacios de montaje propios (unshare -m y mount --bind -o ro): no se puede montar "
                        "la carpeta del ejecutable de sólo lectura";
    // Una carpeta donde va la base: SQLite no la abre y el arranque no sigue.
    fs::create_directories(entorno.home / ".local/share/ridazer/biblioteca_ridazer.db");
    entorno.lanzador = {"unshare", "-m", "--propagation", "private", "sh", "-c",
                        "d=$1; shift; mount --bind \"$d\" \"$d\" && mount -o remount,bind,ro \"$d\" && exec \"$@\"",
                        "sh", carpeta_bin.string(), entorno.binario.string()};
    const auto fin = ridazer::pruebas::ejecutar_programa(entorno, {}, PLAZO);
    EXPECT_EQ(fin.codigo, 1) << fin.salida << fin.error;
    const fs::path informe = entorno.home / ".local/state/ridazer/ridazer_crash.log";
    ASSERT_TRUE(fs::is_regular_file(informe)) << fin.salida << fin.error;
    std::ifstream f(informe);
    const std::string texto((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(texto.rfind("CRITICAL ERROR (PANIC):\n", 0), 0u) << texto;
    EXPECT_NE(fin.error.find(texto), std::string::npos) << fin.error;
    EXPECT_FALSE(fs::exists(entorno.trabajo / "ridazer_crash.log"));
    EXPECT_EQ(contenido(carpeta_bin), std::set<std::string>{"ridazer"});
}
