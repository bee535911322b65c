// El reproductor de verdad con su ventana (el Xvfb de `make test`,
// RIDAZER_PRUEBA_DISPLAY) y el servidor de sonido privado
// (RIDAZER_PRUEBA_PULSE_SERVER); sin ellos, se salta. Una edición de DIGICOM
// pedida por la página apaga "bit_perfect" de la telemetría: las muestras del
// deck A ya no son las del archivo. Volver a cargar el archivo (una
// decodificación nueva) lo enciende otra vez.
//
// La página es la incrustada con un guion de prueba al final, puesta en la
// carpeta de trabajo. Mira la telemetría cada 100 ms; cada vez que ve la pista
// sonando bit-perfect avisa por IPC con "calibrar_a4" (430 Hz + el paso, que el
// ejecutor escribe en la consola) y pide por IPC, como su vista de DIGICOM,
// la operación siguiente de la lista; cuando la ve apagada, avisa con 470 Hz +
// el paso siguiente. La prueba espera el primer aviso, ve la clave apagada,
// espera el segundo y vuelve a cargar el archivo.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "apoyo/ffmpeg_guardado.h"
#include "apoyo/programa_prueba.h"
#include "remoto/pagina_incrustada.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto PLAZO = ridazer::pruebas::PLAZO_PROGRAMA;
// Una edición de una pista de 20 s se hace en mucho menos de un segundo.
constexpr auto PLAZO_EDICION = std::chrono::seconds(30);

constexpr const char* OPERACIONES[] = {"fade", "invertir_fase", "normalizar", "dc_offset"};

constexpr std::string_view GUION_DIGICOM = R"(<script>
(function () {
  var operaciones = ['fade', 'invertir_fase', 'normalizar', 'dc_offset'], paso = 0, pedida = false;
  function enviar(m) { window.ipc.postMessage(JSON.stringify(m)); }
  function mirar() {
    fetch('/api/telemetria').then(function (r) { return r.json(); }).then(function (t) {
      if (!pedida && t.reproduciendo === true && t.bit_perfect === true && paso <= operaciones.length) {
        enviar({ accion: 'calibrar_a4', a4_hz: 430 + paso });
        if (paso < operaciones.length) {
          pedida = true;
          enviar({ accion: 'procesar_digicom_audio', operacion: operaciones[paso] });
        }
        paso++;
      } else if (pedida && t.bit_perfect === false) {
        pedida = false;
        enviar({ accion: 'calibrar_a4', a4_hz: 470 + paso });
      }
    }).catch(function () {}).then(function () { setTimeout(mirar, 100); });
  }
  window.addEventListener('load', mirar);
})();
</script>
)";

struct Entorno : ridazer::pruebas::EntornoPrograma {
    Entorno(const char* pantalla_x, const char* servidor) : EntornoPrograma("digicom_binario") {
        pantalla = pantalla_x;
        sonido = servidor;
        std::string pagina(ridazer::remoto::pagina_incrustada());
        const auto cierre = pagina.rfind("</body>");
        pagina.insert(cierre == std::string::npos ? pagina.size() : cierre, GUION_DIGICOM);
        fs::create_directories(trabajo / "interfaz_escritorio");
        std::ofstream(trabajo / "interfaz_escritorio" / "index.html", std::ios::binary) << pagina;
    }
};

TEST(DigicomBinarioSerie, UnaEdicionApagaBitPerfectHastaQueSeVuelveACargarLaPista) {
    const char* pantalla = std::getenv("RIDAZER_PRUEBA_DISPLAY");
    if (pantalla == nullptr || *pantalla == '\0') GTEST_SKIP() << "sin RIDAZER_PRUEBA_DISPLAY";
    const char* servidor = std::getenv("RIDAZER_PRUEBA_PULSE_SERVER");
    if (servidor == nullptr || *servidor == '\0') GTEST_SKIP() << "sin RIDAZER_PRUEBA_PULSE_SERVER";
    if (RIDAZER_FFMPEG[0] == '\0') GTEST_SKIP() << "sin ffmpeg";

    Entorno entorno(pantalla, servidor);
    // 48 kHz sin pérdida en el dispositivo de 48 kHz: bit-perfect de partida.
    const std::string pista = (entorno.raiz / "seno48k.flac").string();
    ASSERT_EQ(ridazer::pruebas::ejecutar_ffmpeg_guardado(
                  {RIDAZER_FFMPEG, "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                   "aevalsrc=0.1*sin(2*PI*1000*t)|0.1*sin(2*PI*1000*t):s=48000:d=20", "-c:a", "flac", pista}),
              0);

    ridazer::pruebas::ProcesoPrograma p(entorno, {pista});
    ASSERT_TRUE(p.esperar_texto("Ventana de escritorio activa")) << p.salida();
    const auto puerto = ridazer::pruebas::puerto_anunciado(p.salida());
    ASSERT_TRUE(puerto) << p.salida();
    auto bit_perfect = [&] {
        return ridazer::pruebas::valor_telemetria(ridazer::pruebas::pedir_programa(*puerto, "/api/telemetria"),
                                                   "bit_perfect");
    };
    auto espera_apagado = [&] {
        const auto limite = std::chrono::steady_clock::now() + PLAZO_EDICION;
        while (std::chrono::steady_clock::now() < limite) {
            if (bit_perfect() == 0.0) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    };

    for (int paso = 0; paso < 4; ++paso) {
        SCOPED_TRACE(OPERACIONES[paso]);
        // La página vio la pista bit-perfect y pidió la edición.
        ASSERT_TRUE(p.esperar_texto(fmt::format("Referencia calibrada a A4 = {}.0 Hz", 430 + paso), PLAZO))
            << p.salida();
        ASSERT_TRUE(espera_apagado()) << p.salida();
        // Que la página también la vea apagada antes de la carga siguiente.
        ASSERT_TRUE(p.esperar_texto(fmt::format("Referencia calibrada a A4 = {}.0 Hz", 471 + paso), PLAZO))
            << p.salida();
        // Otra decodificación del archivo, intacta.
        const std::string orden = fmt::format(R"({{"reproducir_archivo":true,"ruta":"{}"}})", pista);
        EXPECT_NE(ridazer::pruebas::pedir_programa(*puerto, "/api/comando", orden).find("ok"), std::string::npos);
    }
    // La última carga, otra vez bit-perfect, y así se queda.
    ASSERT_TRUE(p.esperar_texto("Referencia calibrada a A4 = 434.0 Hz", PLAZO)) << p.salida();
    EXPECT_EQ(bit_perfect(), 1.0);

    p.senal(SIGTERM);
    EXPECT_EQ(p.esperar_fin(), 0) << p.salida();
}

}  // namespace
