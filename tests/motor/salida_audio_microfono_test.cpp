// Entrada de micrófono sobre la capa falsa y conversión a mono a la frecuencia del motor.
#include <gtest/gtest.h>

#include <cmath>
#include <latch>
#include <thread>

#include "comun/consola.h"
#include "motor/consola_tiempo_real.h"
#include "motor/salida_audio_microfono.h"
#include "motor/salida_capa_falsa.h"

using namespace ridazer;
using namespace ridazer::motor;
using ridazer::pruebas::CapaFalsa;
using ridazer::pruebas::DispositivoFalso;

namespace {

std::vector<float> convertir(ConversorMicrofono& c, const std::vector<float>& entrada, std::uint16_t canales,
                             std::uint32_t origen, std::uint32_t destino) {
    std::vector<float> r;
    c.procesar(entrada, canales, origen, destino, [&](std::span<const float> m) { r.insert(r.end(), m.begin(), m.end()); });
    return r;
}

std::vector<float> extraer_todo(ConsumidorAnillo& c) {
    std::vector<float> r(c.disponibles());
    r.resize(c.extraer(r));
    return r;
}

// Frecuencia de una señal por sus cruces ascendentes por cero.
double frecuencia(const std::vector<float>& s, double tasa) {
    std::vector<double> cruces;
    for (std::size_t i = 1; i < s.size(); ++i)
        if (s[i - 1] < 0.0f && s[i] >= 0.0f) cruces.push_back(double(i - 1) + s[i - 1] / double(s[i - 1] - s[i]));
    if (cruces.size() < 2) return 0.0;
    return tasa * double(cruces.size() - 1) / (cruces.back() - cruces.front());
}

std::shared_ptr<CapaFalsa> capa_con_entrada(std::uint16_t canales, std::uint32_t tasa) {
    auto capa = std::make_shared<CapaFalsa>();
    DispositivoFalso mic{"Interfaz Hi-Z"};
    mic.salida = false;
    mic.entrada = true;
    mic.defecto_entrada = plataforma::ConfigFlujo{canales, tasa};
    capa->dispositivos = {mic};
    capa->defecto_entrada = "Interfaz Hi-Z";
    return capa;
}

}  // namespace

TEST(ConversorMicrofono, MismaFrecuenciaPasaIntactaYElEstereoSePromedia) {
    std::vector<float> mono = {0.1f, -0.3f, 0.123456789f, 1e-7f, 0.99f};
    ConversorMicrofono c;
    EXPECT_EQ(convertir(c, mono, 1, 48000, 48000), mono);
    std::vector<float> estereo = {0.5f, 0.25f, -1.0f, 1.0f, 0.2f, 0.0f};
    ConversorMicrofono c2;
    EXPECT_EQ(convertir(c2, estereo, 2, 44100, 44100), (std::vector<float>{0.375f, 0.0f, 0.1f}));
}

TEST(ConversorMicrofono, CambiaLaFrecuenciaConservandoElTonoYSinCortesEntreBloques) {
    // Un seno de 1 kHz a 44.100 Hz sale a 48.000 Hz con la misma frecuencia y
    // 48.000/44.100 veces más muestras; trocear la entrada no cambia nada.
    std::vector<float> seno(44100);
    for (std::size_t i = 0; i < seno.size(); ++i) seno[i] = float(0.5 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / 44100.0));
    ConversorMicrofono entero;
    auto r = convertir(entero, seno, 1, 44100, 48000);
    EXPECT_NEAR(double(r.size()), 48000.0, 2.0);
    EXPECT_NEAR(frecuencia(r, 48000.0), 1000.0, 0.5);
    ConversorMicrofono troceado;
    std::vector<float> r2;
    for (std::size_t i = 0; i < seno.size(); i += 441) {
        std::vector<float> trozo(seno.begin() + i, seno.begin() + std::min(seno.size(), i + 441));
        auto parte = convertir(troceado, trozo, 1, 44100, 48000);
        r2.insert(r2.end(), parte.begin(), parte.end());
    }
    EXPECT_EQ(r2, r);
    // Y hacia abajo: 96.000 → 48.000 toma una de cada dos.
    std::vector<float> rampa(1000);
    for (std::size_t i = 0; i < rampa.size(); ++i) rampa[i] = float(i) / 1000.0f;
    ConversorMicrofono abajo;
    auto r3 = convertir(abajo, rampa, 1, 96000, 48000);
    ASSERT_EQ(r3.size(), 500u);
    for (std::size_t i = 0; i < r3.size(); ++i) ASSERT_FLOAT_EQ(r3[i], rampa[2 * i]);
}

TEST(Microfono, SinEntradaElRegistroNoCambia) {
    CapaFalsa capa;  // sin dispositivo de entrada
    auto e = crear_entrada_microfono();
    auto anillo = e.microfono;
    auto r = abrir_microfono(e, capa);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "No se encontró ningún micrófono o interfaz de entrada conectada.");
    EXPECT_EQ(e.tasa_microfono, 48000u);
    EXPECT_EQ(e.canales_microfono, 1);
    EXPECT_FALSE(e.microfono_abierto);
    EXPECT_EQ(e.microfono, anillo);
    EXPECT_EQ(e.microfono->disponibles(), 0u);
    EXPECT_EQ(e.microfono->capacidad(), 65536u);
    EXPECT_EQ(e.ganancia_microfono, 1.0f);
    EXPECT_EQ(e.pico_microfono, 0.0f);
}

TEST(Microfono, TextosDeError) {
    {
        auto capa = capa_con_entrada(2, 44100);
        capa->dispositivos[0].defecto_entrada.reset();
        auto e = crear_entrada_microfono();
        auto r = abrir_microfono(e, *capa);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "Fallo al consultar config de mic: config de entrada ilegible");
        EXPECT_EQ(e.tasa_microfono, 48000u);
    }
    {
        auto capa = capa_con_entrada(2, 44100);
        capa->falla_construir = "ocupado";
        auto e = crear_entrada_microfono();
        auto anillo = e.microfono;
        auto r = abrir_microfono(e, *capa);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "Error al abrir stream de micrófono: ocupado");
        // La frecuencia, los canales y el anillo nuevo ya quedaron puestos.
        EXPECT_EQ(e.tasa_microfono, 44100u);
        EXPECT_EQ(e.canales_microfono, 2);
        EXPECT_NE(e.microfono, anillo);
        EXPECT_FALSE(e.microfono_abierto);
    }
    {
        auto capa = capa_con_entrada(1, 48000);
        capa->falla_arrancar = true;
        auto e = crear_entrada_microfono();
        auto r = abrir_microfono(e, *capa);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "Fallo al arrancar stream de mic: arranque denegado");
        EXPECT_EQ(capa->vivos(), 0u);
        EXPECT_FALSE(e.stream_microfono);
    }
}

TEST(Microfono, EstereoA44100LlegaMonoALaFrecuenciaDelMotor) {
    auto capa = capa_con_entrada(2, 44100);
    capa->dispositivos[0].falla_nombre = true;
    auto tasa_motor = std::make_shared<std::atomic<std::uint32_t>>(48000);
    auto e = crear_entrada_microfono(tasa_motor);
    auto r = abrir_microfono(e, *capa);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "Micrófono / Hi-Z");
    EXPECT_TRUE(e.microfono_abierto);
    EXPECT_EQ(e.tasa_microfono, 44100u);
    EXPECT_EQ(e.canales_microfono, 2);
    auto* f = capa->flujo_en("Interfaz Hi-Z");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->config().canales, 2);
    EXPECT_EQ(f->config().tasa, 44100u);
    // Un segundo de seno de 500 Hz en la izquierda y silencio en la derecha.
    std::vector<float> captura(2 * 44100, 0.0f);
    for (std::size_t i = 0; i < 44100; ++i) captura[2 * i] = float(0.8 * std::sin(2 * M_PI * 500.0 * static_cast<double>(i) / 44100.0));
    for (std::size_t i = 0; i < captura.size(); i += 882)
        f->capturar(std::vector<float>(captura.begin() + i, captura.begin() + i + 882));
    auto mono = extraer_todo(*e.microfono);
    EXPECT_NEAR(double(mono.size()), 48000.0, 2.0);
    EXPECT_NEAR(frecuencia(mono, 48000.0), 500.0, 0.5);
    float pico = 0.0f;
    for (float x : mono) pico = std::max(pico, std::fabs(x));
    EXPECT_NEAR(pico, 0.4f, 0.01f);  // la media de los dos canales
    // El motor conmuta a 96.000: la entrada lo sigue.
    tasa_motor->store(96000);
    f->capturar(std::vector<float>(captura.begin(), captura.begin() + 882));
    EXPECT_NEAR(double(e.microfono->disponibles()), 960.0, 2.0);
    // Un error del stream llega en su hilo, que no imprime nada: el aviso sale
    // por la cola de tiempo real, que imprime otro hilo. El hilo del stream
    // sigue vivo mientras se miran las líneas (su id no puede pasar a otro).
    comun::CapturaConsola consola;
    std::latch fallado(1), mirado(1);
    std::thread hilo_stream([&] {
        f->fallar("se desconectó");
        fallado.count_down();
        mirado.wait();
    });
    fallado.wait();
    vaciar_consola_rt();
    EXPECT_TRUE(consola.contiene(comun::Flujo::Error, "Aviso en hilo de micrófono: se desconectó"));
    for (const auto& l : consola.lineas())
        EXPECT_NE(l.hilo, hilo_stream.get_id()) << "el hilo del stream imprimió: " << l.texto;
    mirado.count_down();
    hilo_stream.join();
}

TEST(Microfono, AbrirDosVecesDejaUnSoloStream) {
    auto capa = capa_con_entrada(1, 48000);
    auto e = crear_entrada_microfono();
    ASSERT_TRUE(abrir_microfono(e, *capa).ok());
    ASSERT_TRUE(abrir_microfono(e, *capa).ok());
    EXPECT_EQ(capa->vivos(), 1u);
    // El primero se suelta después de que el segundo arrancó.
    const auto& ev = capa->eventos();
    auto pos = [&](const std::string& x) { return std::find(ev.begin(), ev.end(), x) - ev.begin(); };
    EXPECT_LT(pos("arrancar:1"), pos("soltar:0"));
    // Lo que capta el nuevo llega al anillo del registro.
    capa->flujo_en("Interfaz Hi-Z")->capturar({0.25f, 0.5f});
    EXPECT_EQ(extraer_todo(*e.microfono), (std::vector<float>{0.25f, 0.5f}));
}
