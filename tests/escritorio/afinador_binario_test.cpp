// El afinador y el acorde sonado en el reproductor de verdad, con su ventana
// en la pantalla virtual de las pruebas (RIDAZER_PRUEBA_DISPLAY) y el servidor
// de sonido privado (RIDAZER_PRUEBA_PULSE_SERVER), cuya fuente "test_sine440"
// (un La de 440 Hz) es la entrada por omisión mientras dura la prueba (corre
// sola, como toda suite "Serie"). Sin alguno de los dos, se salta.
//
// La página es la incrustada con un guion de prueba al final: al cargar manda
// "conmutar_afinador" por IPC y envuelve las funciones que el latido llama.
// Como la página no puede hablar con la prueba, contesta cambiando de
// temperamento (el objetivo de La4 es 440 Hz en todos, así que la medida no
// cambia), y el ejecutor escribe cada cambio en la consola:
//   1 (JustaZarlino): el micrófono se abrió, con el nombre del dispositivo;
//   2 (Pitagorico): una lectura "A4" a ±1 cent;
//   3 (MesotonicoCuartoComa): el La4 de la grabación que suena (432 Hz) es 432.0;
// y tras el 3 pide "sonar_acorde_karplus", que la telemetría muestra como locución activa.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "apoyo/programa_prueba.h"
#include "remoto/pagina_incrustada.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto PLAZO = ridazer::pruebas::PLAZO_PROGRAMA;

constexpr std::string_view GUION_PRUEBA = R"(<script>
(function () {
  function ipc(o) { window.ipc.postMessage(JSON.stringify(o)); }
  function senal(id) { ipc({ accion: 'cambiar_temperamento', temperamento_id: id }); }
  var mic = false, la4 = false, pista = false;
  var previoMic = window.__notificarEstadoMicAfinador;
  window.__notificarEstadoMicAfinador = function (activo, detalle) {
    if (!mic && activo === true && typeof detalle === 'string' && detalle.length > 0) { mic = true; senal(1); }
    if (previoMic) return previoMic.apply(this, arguments);
  };
  var previoAfinador = window.__actualizarAfinador60Fps;
  window.__actualizarAfinador60Fps = function (lectura, cuerdas, a4Track, a4Ref) {
    if (mic && !la4 && lectura && lectura.nota_anglo === 'A4' && Math.abs(lectura.desviacion_cents) <= 1 &&
        Array.isArray(cuerdas) && cuerdas.length === 6) { la4 = true; senal(2); }
    if (la4 && !pista && a4Track === 432) {
      pista = true;
      senal(3);
      ipc({ accion: 'sonar_acorde_karplus', acorde: 'Am' });
    }
    if (previoAfinador) return previoAfinador.apply(this, arguments);
  };
  window.addEventListener('load', function () { ipc({ accion: 'conmutar_afinador', activo: true }); });
})();
</script>
)";

const std::string TEMPERAMENTO = "Temperamento conmutado a: ";

// Cambia la entrada por omisión del servidor de sonido privado mientras vive.
class EntradaPorOmision {
public:
    EntradaPorOmision(std::string servidor, const std::string& fuente) : servidor_(std::move(servidor)) {
        ok_ = fijar(fuente);
    }
    ~EntradaPorOmision() { fijar("test_sine"); }
    bool ok() const { return ok_; }

private:
    bool fijar(const std::string& fuente) const {
        return std::system(("PULSE_SERVER='" + servidor_ + "' pactl set-default-source " + fuente).c_str()) == 0;
    }
    std::string servidor_;
    bool ok_ = false;
};

// La ventana en la pantalla y el sonido de las pruebas, con la página incrustada
// y `guion` al final de su cuerpo.
void preparar_ventana(ridazer::pruebas::EntornoPrograma& entorno, const char* pantalla, const char* sonido,
                      std::string_view guion) {
    entorno.pantalla = pantalla;
    entorno.sonido = sonido;
    std::string pagina(ridazer::remoto::pagina_incrustada());
    const auto cierre_cuerpo = pagina.rfind("</body>");
    pagina.insert(cierre_cuerpo == std::string::npos ? pagina.size() : cierre_cuerpo, guion);
    fs::create_directories(entorno.trabajo / "interfaz_escritorio");
    std::ofstream(entorno.trabajo / "interfaz_escritorio" / "index.html", std::ios::binary) << pagina;
}

// Una pista de 432 Hz en estéreo a 48 kHz, hecha con ffmpeg.
bool crear_pista_432(const fs::path& destino) {
    const std::string orden = std::string(RIDAZER_FFMPEG) +
                              " -hide_banner -loglevel error -y -f lavfi -i sine=frequency=432:sample_rate=48000:duration=60"
                              " -af volume=4 -ac 2 -c:a flac '" +
                              destino.string() + "'";
    return std::system(orden.c_str()) == 0 && fs::exists(destino);
}

// Las dos pruebas necesitan la pantalla y el sonido de las pruebas, con la fuente
// de 440 Hz como entrada por omisión mientras corren.
class AfinadorBinarioSerie : public ::testing::Test {
protected:
    void SetUp() override {
        pantalla = std::getenv("RIDAZER_PRUEBA_DISPLAY");
        sonido = std::getenv("RIDAZER_PRUEBA_PULSE_SERVER");
        if (pantalla == nullptr || *pantalla == '\0') GTEST_SKIP() << "sin RIDAZER_PRUEBA_DISPLAY";
        if (sonido == nullptr || *sonido == '\0') GTEST_SKIP() << "sin RIDAZER_PRUEBA_PULSE_SERVER";
        la440.emplace(sonido, "test_sine440");
        ASSERT_TRUE(la440->ok());
    }

    const char* pantalla = nullptr;
    const char* sonido = nullptr;
    std::optional<EntradaPorOmision> la440;
};

TEST_F(AfinadorBinarioSerie, MideElMicrofonoEstimaLaGrabacionYSuenaUnAcorde) {
    ridazer::pruebas::EntornoPrograma entorno("afinador_binario");
    preparar_ventana(entorno, pantalla, sonido, GUION_PRUEBA);
    const fs::path pista = entorno.raiz / "la432.flac";
    ASSERT_TRUE(crear_pista_432(pista));

    ridazer::pruebas::ProcesoPrograma p(entorno, {pista.string()});
    ASSERT_TRUE(p.esperar_texto("Ventana de escritorio activa")) << p.salida();
    EXPECT_TRUE(p.esperar_texto("Entrada abierta: Sine source at 440 Hz")) << p.salida();
    EXPECT_TRUE(p.esperar_texto(TEMPERAMENTO + "JustaZarlino")) << p.salida();
    EXPECT_TRUE(p.esperar_texto(TEMPERAMENTO + "Pitagorico")) << p.salida();
    EXPECT_TRUE(p.esperar_texto(TEMPERAMENTO + "MesotonicoCuartoComa")) << p.salida();

    // El acorde suena como una locución sobre la música.
    const auto puerto = ridazer::pruebas::puerto_anunciado(p.salida());
    ASSERT_TRUE(puerto) << p.salida();
    bool locucion = false;
    std::string telemetria;
    for (auto fin = std::chrono::steady_clock::now() + 30s; !locucion && std::chrono::steady_clock::now() < fin;) {
        telemetria = ridazer::pruebas::pedir_programa(*puerto, "/api/telemetria");
        locucion = telemetria.find("\"locucion_activa\": true") != std::string::npos ||
                   telemetria.find("\"locucion_activa\":true") != std::string::npos;
        if (!locucion) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(locucion) << telemetria.substr(0, 800);

    p.senal(SIGTERM);
    EXPECT_EQ(p.esperar_fin(), 0) << p.salida();
}

// El cajón del afinador de la página en la ventana: el guion de prueba lo abre
// con la función de la página (que enciende el micrófono); cuando el cajón
// muestra "A4" / "La4" con la insignia "PERFECTO (0.0c)" o "AFINADO" lo señala
// con el temperamento 1 y cierra los cajones, lo que apaga el micrófono.
constexpr std::string_view GUION_CAJON = R"(<script>
(function () {
  var hecho = false;
  var previo = window.__actualizarAfinador60Fps;
  window.__actualizarAfinador60Fps = function () {
    var r = previo ? previo.apply(this, arguments) : undefined;
    var texto = function (id) { var e = document.getElementById(id); return e ? e.textContent : ''; };
    var insignia = texto('badge-lock-afinador');
    if (!hecho && texto('lbl-gran-nota-anglo') === 'A4' && texto('lbl-gran-nota-latina') === 'La4' &&
        (insignia === 'PERFECTO (0.0c)' || insignia === 'AFINADO') &&
        document.getElementById('musico-panel-afinador').style.display === 'flex') {
      hecho = true;
      window.ipc.postMessage(JSON.stringify({ accion: 'cambiar_temperamento', temperamento_id: 1 }));
      cerrarPanelesMusico();
    }
    return r;
  };
  window.addEventListener('load', function () { conmutarVista('lyrics'); alternarPanelMusico('afinador'); });
})();
</script>
)";

TEST_F(AfinadorBinarioSerie, ElCajonDeLaPaginaMuestraElLaYAlCerrarApagaElMicrofono) {
    ridazer::pruebas::EntornoPrograma entorno("afinador_cajon");
    preparar_ventana(entorno, pantalla, sonido, GUION_CAJON);

    ridazer::pruebas::ProcesoPrograma p(entorno, {});
    ASSERT_TRUE(p.esperar_texto("Ventana de escritorio activa")) << p.salida();
    EXPECT_TRUE(p.esperar_texto("Entrada abierta: Sine source at 440 Hz")) << p.salida();
    EXPECT_TRUE(p.esperar_texto(TEMPERAMENTO + "JustaZarlino")) << p.salida();
    EXPECT_TRUE(p.esperar_texto(
        "🛑 [Afinador de Laboratorio] Micrófono desactivado facultativamente (0 ATP / 0 CPU)"))
        << p.salida();

    p.senal(SIGTERM);
    EXPECT_EQ(p.esperar_fin(), 0) << p.salida();
}

}  // namespace
