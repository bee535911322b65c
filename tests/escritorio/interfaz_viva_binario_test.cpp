// El reproductor de verdad con su ventana (el Xvfb de `make test`,
// RIDAZER_PRUEBA_DISPLAY; sin él, se salta): lo que llega por la red no detiene
// el hilo de la interfaz. Mientras una orden de pista nombra una tubería con
// nombre (FIFO), o mientras un equipo de la red cambia la carpeta de una
// biblioteca de 10.000 pistas, la página sigue hablando con el hilo de la interfaz y
// la telemetría sigue contestando.
//
// La página es la incrustada con un guion de prueba al final, puesta en la
// carpeta de trabajo: cada 200 ms manda por IPC "calibrar_a4" con un valor
// nuevo, y el ejecutor lo escribe en la consola. Cada línea es una vuelta que
// atravesó el hilo de la interfaz (el latido sólo empuja el pulso cuando
// cambia, así que en reposo no sirve de reloj).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "apoyo/programa_prueba.h"
#include "remoto/pagina_incrustada.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using reloj = std::chrono::steady_clock;

constexpr std::string_view GUION_PULSO = R"(<script>
(function () {
  var n = 0;
  window.addEventListener('load', function () {
    setInterval(function () {
      n = (n + 1) % 100;
      window.ipc.postMessage(JSON.stringify({ accion: 'calibrar_a4', a4_hz: 300 + n }));
    }, 200);
  });
})();
</script>
)";
constexpr std::string_view MARCA_PULSO = "Referencia calibrada a A4 = ";

std::size_t contar(const std::string& texto, std::string_view marca) {
    std::size_t n = 0;
    for (auto i = texto.find(marca); i != std::string::npos; i = texto.find(marca, i + marca.size())) ++n;
    return n;
}

// El programa con ventana sobre la página con el guion del pulso.
struct Entorno : ridazer::pruebas::EntornoPrograma {
    explicit Entorno(const char* pantalla_x)
        : EntornoPrograma("interfaz_viva_" +
                          std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        pantalla = pantalla_x;
        std::string pagina(ridazer::remoto::pagina_incrustada());
        const auto cierre = pagina.rfind("</body>");
        pagina.insert(cierre == std::string::npos ? pagina.size() : cierre, GUION_PULSO);
        fs::create_directories(trabajo / "interfaz_escritorio");
        std::ofstream(trabajo / "interfaz_escritorio" / "index.html", std::ios::binary) << pagina;
        fs::create_directories(home / "Music");
    }
};

// Mira el programa mientras pasa algo: los pulsos que llegan a la consola y
// cuánto tarda la telemetría en contestar.
struct Vigia {
    ridazer::pruebas::ProcesoPrograma& programa;
    int puerto;
    std::size_t pulsos = 0;
    reloj::time_point ultimo_pulso = reloj::now();
    reloj::duration mayor_hueco{};
    reloj::duration telemetria_mas_lenta{};
    int telemetrias = 0;

    Vigia(ridazer::pruebas::ProcesoPrograma& p, int puerto_programa)
        : programa(p), puerto(puerto_programa), pulsos(contar(p.salida(), MARCA_PULSO)) {}

    // Mira una vez: la consola y una petición de telemetría.
    void mirar() {
        const auto t0 = reloj::now();
        const std::string t = ridazer::pruebas::pedir_programa(puerto, "/api/telemetria");
        const auto t1 = reloj::now();
        if (t.find("\"reproduciendo\"") != std::string::npos) ++telemetrias;
        telemetria_mas_lenta = std::max(telemetria_mas_lenta, t1 - t0);
        const std::size_t n = contar(programa.salida(), MARCA_PULSO);
        if (n > pulsos) {
            pulsos = n;
            ultimo_pulso = t1;
        }
        mayor_hueco = std::max(mayor_hueco, t1 - ultimo_pulso);
    }
};

std::string milisegundos(reloj::duration d) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) + " ms";
}

// Arranca el programa y espera la ventana, su puerto y los primeros pulsos.
struct ProgramaConVentana {
    ridazer::pruebas::ProcesoPrograma p;
    int puerto = 0;
    explicit ProgramaConVentana(const Entorno& entorno) : p(entorno, {}) {}
    ::testing::AssertionResult arrancar() {
        if (!p.esperar_texto("Ventana de escritorio activa"))
            return ::testing::AssertionFailure() << "sin ventana\n" << p.salida();
        const auto anunciado = ridazer::pruebas::puerto_anunciado(p.salida());
        if (!anunciado) return ::testing::AssertionFailure() << "sin puerto\n" << p.salida();
        puerto = *anunciado;
        const auto fin = reloj::now() + ridazer::pruebas::PLAZO_PROGRAMA;
        while (contar(p.salida(), MARCA_PULSO) < 3 && reloj::now() < fin) std::this_thread::sleep_for(50ms);
        if (contar(p.salida(), MARCA_PULSO) < 3) return ::testing::AssertionFailure() << "sin pulsos\n" << p.salida();
        return ::testing::AssertionSuccess();
    }
};

const char* pantalla_de_prueba() {
    const char* pantalla = std::getenv("RIDAZER_PRUEBA_DISPLAY");
    return pantalla != nullptr && *pantalla != '\0' ? pantalla : nullptr;
}

TEST(InterfazVivaSerie, UnaOrdenDePistaQueNombraUnFifoNoDetieneElPulso) {
    const char* pantalla = pantalla_de_prueba();
    if (pantalla == nullptr) GTEST_SKIP() << "sin RIDAZER_PRUEBA_DISPLAY";
    Entorno entorno(pantalla);
    const fs::path tubo = entorno.raiz / "tubo.flac";
    ASSERT_EQ(::mkfifo(tubo.c_str(), 0600), 0);
    ProgramaConVentana programa(entorno);
    ASSERT_TRUE(programa.arrancar());
    auto& p = programa.p;

    // Desde el bucle local se admite cualquier ruta: la orden llega al ejecutor.
    EXPECT_NE(ridazer::pruebas::pedir_programa(programa.puerto, "/api/comando",
                                                 R"({"track":true,"ruta":")" + tubo.string() + R"("})")
                  .find("ok"),
              std::string::npos);
    ASSERT_TRUE(p.esperar_texto(tubo.string(), 30s)) << p.salida();
    EXPECT_NE(p.salida().find("] Pista #"), std::string::npos) << p.salida();

    // Tres segundos después de la carga: el pulso y la telemetría siguen vivos.
    Vigia vigia(p, programa.puerto);
    const std::size_t antes = vigia.pulsos;
    for (const auto fin = reloj::now() + 3s; reloj::now() < fin;) {
        vigia.mirar();
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_GE(vigia.pulsos - antes, 5u) << "el pulso se detuvo tras la orden\n" << p.salida();
    EXPECT_LT(vigia.mayor_hueco, 1500ms) << milisegundos(vigia.mayor_hueco);
    EXPECT_GE(vigia.telemetrias, 10);
    EXPECT_LT(vigia.telemetria_mas_lenta, 1000ms) << milisegundos(vigia.telemetria_mas_lenta);

    // Quien la haya abierto para leer recibe el fin del flujo: nada queda colgado.
    for (const auto fin = reloj::now() + 2s; reloj::now() < fin; std::this_thread::sleep_for(50ms)) {
        const int fd = ::open(tubo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            break;
        }
    }
    p.senal(SIGTERM);
    EXPECT_EQ(p.esperar_fin(), 0) << p.salida();
}

// 10.000 pistas: la misma pista pequeña enlazada (o copiada) en 100 carpetas de álbum.
void crear_biblioteca_grande(const fs::path& carpeta) {
    const fs::path base = fs::path(RIDAZER_FIXTURES) / "flac" / "subset-21_-_samplerate_22050Hz.flac";
    for (int a = 0; a < 100; ++a) {
        const fs::path album = carpeta / ("Álbum " + std::to_string(a));
        fs::create_directories(album);
        for (int t = 0; t < 100; ++t) {
            const fs::path destino = album / (std::to_string(t + 1) + " - Tema " + std::to_string(t + 1) + ".flac");
            std::error_code ec;
            fs::create_hard_link(base, destino, ec);
            if (ec) fs::copy_file(base, destino);
        }
    }
}

TEST(InterfazVivaSerie, UnCambioDeCarpetaDesdeLaRedSobreDiezMilPistasNoDetieneElPulsoNiLaTelemetria) {
    const char* pantalla = pantalla_de_prueba();
    if (pantalla == nullptr) GTEST_SKIP() << "sin RIDAZER_PRUEBA_DISPLAY";
    Entorno entorno(pantalla);
    ProgramaConVentana programa(entorno);
    ASSERT_TRUE(programa.arrancar());
    auto& p = programa.p;

    // La biblioteca arrancó vacía; ahora aparecen 10.000 pistas bajo la carpeta de música.
    const fs::path grande = entorno.home / "Music" / "Grande";
    crear_biblioteca_grande(grande);

    // Un equipo de la red (127.0.0.2) cambia la carpeta: la respuesta llega tras el reescaneo.
    std::atomic<bool> contestada{false};
    std::string respuesta;
    const auto inicio = reloj::now();
    std::thread red([&] {
        respuesta = ridazer::pruebas::pedir_programa(
            programa.puerto, "/api/comando", R"({"cambiar_carpeta":true,"carpeta":")" + grande.string() + R"("})",
            "127.0.0.2");
        contestada = true;
    });
    Vigia vigia(p, programa.puerto);
    const std::size_t antes = vigia.pulsos;
    const auto limite = inicio + 50s;
    while (!contestada && reloj::now() < limite) {
        vigia.mirar();
        std::this_thread::sleep_for(100ms);
    }
    const auto duracion = reloj::now() - inicio;
    red.join();
    EXPECT_TRUE(contestada) << "el cambio de carpeta no terminó en 50 s";
    EXPECT_NE(respuesta.find("ok"), std::string::npos) << respuesta;
    std::cout << "reescaneo de 10.000 pistas: " << milisegundos(duracion) << ", mayor hueco del pulso "
              << milisegundos(vigia.mayor_hueco) << ", telemetría más lenta " << milisegundos(vigia.telemetria_mas_lenta)
              << std::endl;

    // El reescaneo ocurrió: la página recibe las 10.000 pistas.
    EXPECT_NE(ridazer::pruebas::pedir_programa(programa.puerto, "/").find("\"total_pistas\":10000"),
              std::string::npos);
    // Durante él, el pulso siguió llegando y la telemetría contestando.
    // (un pulso cada 200 ms; se pide uno de cada dos: un reescaneo más corto
    // que 400 ms puede no ver ninguno, y entonces lo dice el mayor hueco)
    EXPECT_GE(vigia.pulsos - antes, static_cast<std::size_t>(duracion / 400ms)) << p.salida();
    EXPECT_LT(vigia.mayor_hueco, 1500ms) << milisegundos(vigia.mayor_hueco);
    EXPECT_LT(vigia.telemetria_mas_lenta, 1000ms) << milisegundos(vigia.telemetria_mas_lenta);

    p.senal(SIGTERM);
    EXPECT_EQ(p.esperar_fin(), 0) << p.salida();
}

}  // namespace
