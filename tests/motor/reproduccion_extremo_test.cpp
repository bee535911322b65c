// De punta a punta: una FLAC de 96 kHz y 24 bits pedida con CargarDeckA pasa
// por el trabajador de precarga, la pista en RAM, el deck A, la cadena y el
// anillo hasta un sumidero nulo del servidor de sonido privado de `make test`,
// y su monitor lleva exactamente las muestras decodificadas.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "apoyo/archivos.h"
#include "apoyo/carpeta_temporal.h"
#include "lib/ffmpeg_generador.h"
#include "motor/anillo_lockfree.h"
#include "motor/motor_audio_realtime/motor_audio_realtime.h"
#include "motor/precarga_worker.h"
#include "motor/salida_audio.h"
#include "salida_servidor_prueba.h"

using namespace ridazer;
using namespace ridazer::motor;
using namespace std::chrono_literals;
using C = mensajes::ComandoMotor;

namespace {

// Ejecuta el ffmpeg de las pruebas con sus argumentos (sin intérprete de órdenes).
bool ffmpeg(const std::vector<std::string>& argumentos) { return pruebas_ffmpeg::ejecutar_ffmpeg(argumentos); }

// Muestras flotantes crudas (f32le) de un archivo.
std::vector<float> leer_f32(const std::filesystem::path& ruta) {
    const std::string bytes = pruebas::leer_archivo(ruta);
    std::vector<float> v(bytes.size() / sizeof(float));
    if (!v.empty()) std::memcpy(v.data(), bytes.data(), v.size() * sizeof(float));
    return v;
}

template <class F>
bool esperar(F condicion, std::chrono::milliseconds plazo) {
    const auto limite = std::chrono::steady_clock::now() + plazo;
    while (std::chrono::steady_clock::now() < limite) {
        if (condicion()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return condicion();
}

}  // namespace

TEST(ReproduccionExtremoSerie, FlacDe96kHzSaleBitPerfectPorElSumidero) {
    if (!pruebas::usar_servidor_prueba()) GTEST_SKIP() << "sin servidor de sonido de pruebas";
    if (std::string(RIDAZER_FFMPEG).empty()) GTEST_SKIP() << "sin la orden ffmpeg";

    // 3 s a 96 kHz y 24 bits: dos senos con un poco de ruido (cada muestra distinta).
    const pruebas::CarpetaTemporal tmp;
    const auto& dir = tmp.ruta();
    const auto flac = dir / "pista 96k.flac";
    ASSERT_TRUE(ffmpeg({"-y", "-f", "lavfi", "-i",
                        "aevalsrc=0.4*sin(2*PI*997*t)+0.01*(random(0)-0.5)|0.3*sin(2*PI*443*t)+0.01*(random(1)-0.5)"
                        ":s=96000:d=3",
                        "-c:a", "flac", "-sample_fmt", "s32", "-bits_per_raw_sample", "24", flac.string()}));
    // La referencia: la misma FLAC decodificada por la orden ffmpeg a float.
    const auto crudo = dir / "referencia.f32";
    ASSERT_TRUE(ffmpeg({"-i", flac.string(), "-f", "f32le", "-c:a", "pcm_f32le", crudo.string()}));
    const std::vector<float> referencia = leer_f32(crudo);
    ASSERT_EQ(referencia.size(), 2u * 3 * 96000);

    // Un sumidero nulo propio a 96 kHz (no se mezcla con otras pruebas) como
    // único dispositivo de salida.
    pruebas::SumideroPrivado sumidero("RidazerReproduccion" + std::to_string(getpid()), 96000);
    ASSERT_TRUE(sumidero.ok());
    auto capa = std::make_shared<pruebas::CapaAcotada>(plataforma::crear_capa_rtaudio(),
                                                       std::vector<std::string>{sumidero.descripcion});
    auto [productor, consumidor] = crear_anillo_lockfree(65536);
    auto [productor_cue, consumidor_cue] = crear_anillo_lockfree(65536);
    auto salida = abrir_salidas_audio(std::make_shared<ConsumidorAnillo>(std::move(consumidor)),
                                      std::make_shared<ConsumidorAnillo>(std::move(consumidor_cue)), 0, capa);
    ASSERT_TRUE(salida.ok()) << salida.error();
    ASSERT_EQ(salida->info.tasa, 96000u);

    // El motor con su trabajador de precarga (sin biblioteca).
    auto comandos = mensajes::crear_canal_motor();
    auto en_marcha = std::make_shared<std::atomic<bool>>(true);
    ContextoMotor ctx;
    ctx.tasa_dispositivo = salida->info.tasa;
    ctx.anillo_principal.emplace(std::move(productor));
    ctx.comandos = comandos;
    auto indice_pista = std::make_shared<std::atomic<std::uint64_t>>(0);
    ctx.indice_pista = indice_pista;
    ctx.salida_movil = std::make_shared<std::atomic<bool>>(false);
    ctx.en_marcha = en_marcha;
    ContextoPrecarga precarga;
    precarga.indice_pista = ctx.indice_pista;
    ctx.lanzar_precarga = lanzador_precarga(std::move(precarga));
    auto estado = lanzar_hilo_audio(std::move(ctx));

    pruebas::Grabadora grabadora(sumidero.monitor(), 96000, 30.0);
    ASSERT_TRUE(grabadora.ok()) << grabadora.error;
    std::this_thread::sleep_for(200ms);

    comandos->enviar(C::CargarDeckA{flac, 4, 77});
    ASSERT_TRUE(esperar([&] { return estado->reproduciendo.load() && estado->tiempo.load() > 0.2f; }, 20s));
    EXPECT_EQ(estado->pista_id.load(), 77);
    EXPECT_EQ(indice_pista->load(), 4u);
    EXPECT_TRUE(estado->bit_perfect.load());
    EXPECT_FALSE(estado->es_lossy.load());
    EXPECT_EQ(estado->dac_sr.load(), 96000u);
    const float t1 = estado->tiempo.load();
    ASSERT_TRUE(esperar([&] { return estado->tiempo.load() > t1 + 0.3f; }, 10s)) << "la posición no avanza";
    EXPECT_NEAR(estado->duracion.load(), 3.0f, 1e-3f);
    ASSERT_TRUE(esperar([&] { return estado->fin_de_pista.load(); }, 30s));
    // Lo que queda en el anillo y en el dispositivo termina de sonar.
    std::this_thread::sleep_for(1000ms);
    auto grabado = grabadora.parar();

    en_marcha->store(false);
    comandos->despertar();
    EXPECT_TRUE(esperar([&] { return estado->hilo_terminado.load(); }, 10s));
    salida->stream_principal.reset();
    salida->stream_cue.reset();

    // Una máquina muy cargada puede dejar al dispositivo sin muestras un
    // instante: entonces suena silencio intercalado, pero ninguna muestra se
    // pierde ni cambia. Sin las tramas de silencio exacto (la referencia lleva
    // ruido, no tiene ninguna) lo grabado contiene la pista entera, exacta.
    auto sin_silencio = [](const std::vector<float>& v) {
        std::vector<float> r;
        r.reserve(v.size());
        for (std::size_t i = 0; i + 1 < v.size(); i += 2)
            if (v[i] != 0.0f || v[i + 1] != 0.0f) {
                r.push_back(v[i]);
                r.push_back(v[i + 1]);
            }
        return r;
    };
    const auto ref = sin_silencio(referencia);
    ASSERT_EQ(ref.size(), referencia.size());
    const auto rec = sin_silencio(grabado);
    const auto posicion = pruebas::buscar_exacta(ref, rec);
    EXPECT_TRUE(posicion.has_value()) << pruebas::diagnostico_exacta(ref, rec);
}
