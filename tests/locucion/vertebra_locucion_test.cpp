/*
 * Checks how a speech job becomes audio on the command queue. hilo_locucion takes a
 * TrabajoLocucion and the engines held in MotoresLocucion, and the result arrives as
 * EmitirLocucion commands at 48 kHz. The fixture replaces every engine with a lambda that returns
 * the fixture's local_ or nube_ bytes. Each test therefore picks success or failure by reassigning
 * those fields before the call, and llamadas_local_ shows whether the local engine ran. emitidas
 * drains the queue and returns one length per command, which is compared against constants built
 * from the test voice and the chime. The last two tests cover entregar_locucion stamping activity
 * and MegafoniaLocuciones limiting how many jobs run and wait.
 */
#include "locucion/vertebra_locucion.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "apoyo/carpeta_temporal.h"
#include "comun/consola.h"
#include "locucion/alertas.h"
#include "locucion/sonido_prueba.h"
#include "mensajes/actividad.h"

namespace ridazer::locucion {
namespace {

using comun::Flujo;
using mensajes::ColaComandos;
using mensajes::ComandoCola;
using Bytes = comun::Resultado<std::string>;

// Un WAV de voz de 0,5 s a 22.050 Hz.
std::string voz_wav() { return pruebas_locucion::wav_pcm16(pruebas_locucion::seno(11025, 300.0, 22050), 22050, 1); }

// The voice lasts 0.5 s (11025 samples at 22050 Hz), which is 24000 frames at 48 kHz. The expected
// emitted length is twice that, 48000 values.
constexpr std::size_t MUESTRAS_VOZ_48K = 2u * 24000u;
// Emitted length of the chime_tubular alert. Tests expect it alone, or added to the voice length
// when both come out in one command.
constexpr std::size_t MUESTRAS_CHIME_48K = 209280u;

class Trabajos : public ::testing::Test {
protected:
    void SetUp() override {
        motores_.carpeta_alertas = carpeta_ / "sonidos_alertas";
        // The lambda reads local_ through this on each call, so a new value assigned between
        // hilo_locucion calls takes effect at once. It also keeps the last text it received.
        motores_.local = [this](std::string_view texto, std::string_view, const std::filesystem::path&) -> Bytes {
            ++llamadas_local_;
            ultimo_texto_ = std::string(texto);
            return local_;
        };
        motores_.openai = [this](std::string_view, std::string_view, const std::string&) -> Bytes { return nube_; };
        // ElevenLabs shares the OpenAI stub, so both follow whatever nube_ holds.
        motores_.elevenlabs = motores_.openai;
        motores_.neural = [this](std::string_view, std::string_view, const std::optional<std::string>&) -> Bytes {
            return nube_;
        };
    }
    // Every job uses text "Aviso" and output rate 48000, which is why emitidas can require 48000
    // Hz on every command.
    TrabajoLocucion trabajo(MotorLocucion motor, std::string alerta) {
        TrabajoLocucion t;
        t.cola = cola_;
        t.texto = "Aviso";
        t.voz = "es_AR-daniela-high";
        t.alerta = std::move(alerta);
        t.frecuencia_salida = 48000;
        t.motor = motor;
        return t;
    }
    // Lo que llegó a la cola: la longitud de cada EmitirLocucion.
    std::vector<std::size_t> emitidas() {
        std::vector<std::size_t> r;
        // Reads until sacar returns empty, so each call sees only what was pushed since the
        // previous drain. A command that is not EmitirLocucion fails the test and is skipped.
        while (auto c = cola_->sacar()) {
            auto* e = c->como<ComandoCola::EmitirLocucion>();
            EXPECT_NE(e, nullptr);
            if (!e) continue;
            EXPECT_EQ(e->frecuencia_hz, 48000u);
            r.push_back(e->muestras.size());
        }
        return r;
    }

    pruebas::CarpetaTemporal carpeta_;
    std::shared_ptr<ColaComandos> cola_ = std::make_shared<ColaComandos>();
    MotoresLocucion motores_;
    // By default the local voice synthesises and every cloud service fails with "sin red".
    Bytes local_ = voz_wav();
    Bytes nube_ = comun::Fallo("sin red");
    int llamadas_local_ = 0;
    std::string ultimo_texto_;
};

TEST_F(Trabajos, LaAlertaVaDelanteDeLaVoz) {
    comun::CapturaConsola consola;
    hilo_locucion(trabajo(MotorLocucion::Nativo, "chime_tubular"), motores_);
    // A one-element vector means the alert and the voice arrive as a single command whose length
    // is the sum of both.
    EXPECT_EQ(emitidas(), std::vector<std::size_t>{MUESTRAS_CHIME_48K + MUESTRAS_VOZ_48K});
    EXPECT_TRUE(consola.contiene(
        Flujo::Salida, "🎙️ [Megafonía] Generando locución vocal con motor nativo de alta inteligibilidad..."));
    hilo_locucion(trabajo(MotorLocucion::Nativo, "ninguno"), motores_);
    EXPECT_EQ(emitidas(), std::vector<std::size_t>{MUESTRAS_VOZ_48K});
}

TEST_F(Trabajos, CasosLimite) {
    struct Caso {
        const char* nombre;
        MotorLocucion motor;
        const char* alerta;
        bool falla_local;
        bool voz_rota;
        std::vector<std::size_t> esperado;
        const char* linea_error;  // fragmento en stderr, o ""
    };
    // Taken together, the cases show the following. A failed local voice still plays the alert
    // when there is one. A voice that cannot be decoded emits nothing, even with an alert. The
    // microphone engine emits only the alert. An alert name with no file in carpeta_alertas still
    // yields the chime length in front of the voice.
    const Caso casos[] = {
        {"falla_y_ninguno", MotorLocucion::Nativo, "ninguno", true, false, {},
         "Aviso en síntesis: No se pudo sintetizar. Generando señal acústica de alerta."},
        {"falla_y_chime", MotorLocucion::Nativo, "chime_tubular", true, false, {MUESTRAS_CHIME_48K},
         "Aviso en síntesis: "},
        {"voz_rota_con_alerta", MotorLocucion::Nativo, "chime_tubular", false, true, {},
         "No se pudo decodificar la voz sintetizada: Formato de voz no reconocido: "},
        {"microfono", MotorLocucion::MicrofonoDirecto, "chime_tubular", false, false, {MUESTRAS_CHIME_48K},
         "Aviso en síntesis: El micrófono directo se procesa por stream en tiempo real. Generando señal acústica de "
         "alerta."},
        {"alerta_de_archivo_ausente", MotorLocucion::Nativo, "campana_cena", false, false,
         {MUESTRAS_CHIME_48K + MUESTRAS_VOZ_48K}, ""},
    };
    for (const Caso& c : casos) {
        // Three outcomes for the local engine: a Fallo, 300 'z' bytes that are not a recognised
        // voice format, or a valid WAV.
        local_ = c.falla_local ? Bytes(comun::Fallo("No se pudo sintetizar")) : c.voz_rota ? Bytes(std::string(300, 'z'))
                                                                                           : Bytes(voz_wav());
        llamadas_local_ = 0;
        comun::CapturaConsola consola;
        hilo_locucion(trabajo(c.motor, c.alerta), motores_);
        EXPECT_EQ(emitidas(), c.esperado) << c.nombre;
        // An empty linea_error means the case makes no claim about stderr.
        if (*c.linea_error) {
            EXPECT_TRUE(consola.contiene(Flujo::Error, c.linea_error)) << c.nombre << consola.todo();
        }
        // MicrofonoDirecto must never call the local engine.
        if (c.motor == MotorLocucion::MicrofonoDirecto) {
            EXPECT_EQ(llamadas_local_, 0);
        }
    }
}

TEST_F(Trabajos, LosServiciosDeLaNubeCedenAlLocalSinMostrarLaClave) {
    // Sin clave: el local, sin línea alguna de la nube.
    comun::CapturaConsola consola;
    // No clave_openai is set, so the cloud is skipped and the local engine runs once.
    hilo_locucion(trabajo(MotorLocucion::OpenAi, "ninguno"), motores_);
    EXPECT_EQ(emitidas(), std::vector<std::size_t>{MUESTRAS_VOZ_48K});
    EXPECT_EQ(llamadas_local_, 1);
    EXPECT_FALSE(consola.contiene(Flujo::Error, "OpenAI"));
    // Con clave y fallo: una línea con la causa, nunca la clave, y el local.
    auto t = trabajo(MotorLocucion::ElevenLabs, "ninguno");
    t.clave_elevenlabs = "xi-clave-muy-secreta";
    hilo_locucion(t, motores_);
    EXPECT_EQ(emitidas(), std::vector<std::size_t>{MUESTRAS_VOZ_48K});
    // The count is cumulative across the test, so 2 means the ElevenLabs failure led to exactly
    // one more local call.
    EXPECT_EQ(llamadas_local_, 2);
    EXPECT_TRUE(consola.contiene(Flujo::Error, "ElevenLabs no respondió; se usa la voz local: sin red"));
    EXPECT_FALSE(consola.contiene("xi-clave-muy-secreta"));
    // Con clave y respuesta: la nube, sin el local.
    nube_ = voz_wav();
    t.motor = MotorLocucion::OpenAi;
    t.clave_openai = "sk-otra";
    hilo_locucion(t, motores_);
    EXPECT_EQ(emitidas(), std::vector<std::size_t>{MUESTRAS_VOZ_48K});
    EXPECT_EQ(llamadas_local_, 2);
    // La lectura neural que falla lo dice en stdout y sigue con el local.
    nube_ = comun::Fallo("sin ficha");
    // A fresh job with no key is built here, yet the neural path is still tried and reports its
    // failure cause on stdout.
    hilo_locucion(trabajo(MotorLocucion::NeuralCloud, "ninguno"), motores_);
    EXPECT_EQ(emitidas(), std::vector<std::size_t>{MUESTRAS_VOZ_48K});
    EXPECT_TRUE(consola.contiene(Flujo::Salida,
                                 "Aviso: Servicio neural cloud no disponible (sin ficha), usando motor nativo local..."));
    EXPECT_FALSE(consola.contiene("sk-otra"));
}

TEST_F(Trabajos, EntregarSellaLaActividadYEmpujaConSuFrecuencia) {
    mensajes::ULTIMA_ACTIVIDAD_MS.store(0);
    // A failed result neither stamps activity nor pushes anything.
    entregar_locucion(*cola_, comun::Fallo("x"), 48000);
    EXPECT_EQ(mensajes::ULTIMA_ACTIVIDAD_MS.load(), 0u);
    EXPECT_FALSE(cola_->sacar().has_value());
    entregar_locucion(*cola_, BuferSonido{0.1f, 0.2f}, 48000);
    EXPECT_GT(mensajes::ULTIMA_ACTIVIDAD_MS.load(), 0u);
    EXPECT_EQ(emitidas(), std::vector<std::size_t>{2});
}

TEST_F(Trabajos, ColaAcotadaEnHiloDosTrabajadoresYOchoEnEspera) {
    std::atomic<bool> soltar{false};
    std::atomic<int> en_curso{0};
    // Each job's local synthesis waits until soltar is set, so jobs stay busy and later launches
    // have to wait in line.
    motores_.local = [&](std::string_view, std::string_view, const std::filesystem::path&) -> Bytes {
        ++en_curso;
        while (!soltar) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return voz_wav();
    };
    std::vector<std::string> rechazos;
    MegafoniaLocuciones::Opciones o;
    o.motores = motores_;
    o.avisar_rechazo = [&](std::string_view d) { rechazos.emplace_back(d); };
    {
        MegafoniaLocuciones m(std::move(o));
        ConfiguracionMegafonia conf;
        conf.carpeta_voces = carpeta_ / "voces_locales";
        for (int i = 0; i < 2; ++i) EXPECT_TRUE(lanzar_locucion(m, conf, "t", "v", 1, "ninguno", 48000, cola_));
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Waits up to 10 s until both workers are inside synthesis, so the next eight can only be
        // held as waiting.
        while (en_curso < 2 && std::chrono::steady_clock::now() < limite)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(en_curso.load(), 2);
        for (int i = 0; i < 8; ++i) EXPECT_TRUE(lanzar_locucion(m, conf, "t", "v", 1, "ninguno", 48000, cola_));
        comun::CapturaConsola consola;
        // The eleventh launch, beyond 2 running and 8 waiting, is refused. It writes a stderr line
        // and calls avisar_rechazo exactly once.
        EXPECT_FALSE(lanzar_locucion(m, conf, "t", "v", 1, "ninguno", 48000, cola_));
        EXPECT_TRUE(consola.contiene(Flujo::Error, "Cola de locuciones llena (8 en espera): se descarta el anuncio."));
        ASSERT_EQ(rechazos.size(), 1u);
        soltar = true;
        std::size_t llegadas = 0;
        // After the release, every accepted job (2 plus 8) should deliver one command.
        while (llegadas < 10 && std::chrono::steady_clock::now() < limite + std::chrono::seconds(10)) {
            if (auto c = cola_->sacar()) ++llegadas;
            else std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(llegadas, 10u);
        // en_curso at 10 shows each accepted job ran synthesis exactly once, and the refused one
        // never did.
        EXPECT_EQ(en_curso.load(), 10);
    }
}

}  // namespace
}  // namespace ridazer::locucion
