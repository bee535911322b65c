// El render del motor (decks, mezcla, locución, cadena, enrutado cue, anillos
// y publicación) no reserva memoria: este ejecutable sustituye el operador
// new global para contar las reservas que hace el hilo que está midiendo.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "motor/motor_audio_realtime/motor.h"
#include "motor/precarga_ram.h"

// ThreadSanitizer trae su propio operador new y no deja sustituirlo: en esa
// compilación la prueba se salta (la de AddressSanitizer sí cuenta).
#if defined(__SANITIZE_THREAD__)
#define RIDAZER_SIN_CONTEO_RESERVAS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RIDAZER_SIN_CONTEO_RESERVAS 1
#endif
#endif

namespace {
thread_local bool contando = false;
thread_local std::size_t reservas = 0;

[[maybe_unused]] void* reservar(std::size_t n) {
    if (contando) ++reservas;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace

#ifndef RIDAZER_SIN_CONTEO_RESERVAS
void* operator new(std::size_t n) { return reservar(n); }
void* operator new[](std::size_t n) { return reservar(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif

using namespace ridazer::motor;
using C = ridazer::mensajes::ComandoMotor;

namespace {

// Una pista real en RAM (trozos sin cerrojo), ya completa: ruido a −12 dBFS.
std::shared_ptr<PistaEnRam> pista_en_ram(std::uint32_t tasa, double segundos, std::uint32_t semilla) {
    auto p = std::make_shared<PistaEnRam>();
    p->ruta = "/musica/sin_reservas.flac";
    p->frecuencia_muestreo = tasa;
    p->duracion_segundos = segundos;
    std::vector<float> m(2 * static_cast<std::size_t>(segundos * tasa));
    std::uint32_t s = semilla;
    for (float& v : m) {
        s = s * 1664525u + 1013904223u;
        v = (static_cast<float>(s >> 8) / 16777216.0f - 0.5f) * 0.5f;
    }
    EXPECT_TRUE(p->muestras->anexar(m.data(), m.size()));
    p->muestras->marcar_completa();
    p->muestras_totales = m.size();
    return p;
}

}  // namespace

TEST(RenderSinReservas, DecksMezclaLocucionYCadenaNoReservanMemoria) {
#ifdef RIDAZER_SIN_CONTEO_RESERVAS
    GTEST_SKIP() << "ThreadSanitizer no deja sustituir el operador new";
#endif
    ContextoMotor ctx;
    auto [p, k] = crear_anillo_lockfree(65536);
    auto [pc, kc] = crear_anillo_lockfree(65536);
    ctx.anillo_principal.emplace(std::move(p));
    ctx.anillo_cue.emplace(std::move(pc));
    ctx.cue_abierta = true;
    ctx.tasa_dispositivo = 96000;
    ctx.indice_pista = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto estado = std::make_shared<EstadoMotorAudio>();
    MotorAudio motor(std::move(ctx), estado);
    motor.arrancar_precarga();

    // Deck A a la tasa del dispositivo (lectura directa, en bucle), deck B a
    // 44,1 kHz con otra velocidad (interpolación) y la pre-escucha.
    auto instalar = [&](std::shared_ptr<PistaEnRam> pista, std::uint8_t destino) {
        DatosPistaMotor d = datos_pista_motor(*pista);
        motor.instalar_con_datos(std::move(pista), std::move(d), 0, 1 + destino, destino);
    };
    instalar(pista_en_ram(96000, 4.0, 1), DESTINO_DECK_A);
    instalar(pista_en_ram(44100, 4.0, 2), DESTINO_DECK_B);
    instalar(pista_en_ram(48000, 4.0, 3), DESTINO_CUE);
    motor.aplicar(C::TransporteDeckB{std::nullopt, "play"});
    motor.aplicar(C::LoopDeck{C::texto("in"), 0});
    motor.aplicar(C::PitchDeck{6.0f, 1});
    motor.aplicar(C::Crossfader{0.4f});
    motor.aplicar(C::FiltroFxDeck{-0.5f, 0});
    motor.aplicar(C::IsoladorDeck{-3.0f, 0.0f, 2.0f, 1});
    motor.aplicar(C::ConfigurarCue{0.8f, 0.5f, 2});
    motor.aplicar(C::Volumen{0.5f});
    motor.aplicar(C::FiltroSubsonico{true});
    motor.aplicar(C::Dither{true});
    // Una locución de 0,5 s: se agota durante la medida y el ducking sube.
    motor.aplicar(C::ReproducirLocucion{std::vector<float>(2 * 48000, 0.1f)});
    ASSERT_TRUE(estado->modo_doble_bandeja.load());
    ASSERT_TRUE(motor.decks().b.reproduciendo);
    ASSERT_TRUE(motor.decks().cue_render);

    // Unos 3 s de audio: varios rellenos de ventana, vueltas del bucle, el
    // fin de la locución y publicaciones.
    std::vector<float> salida(4096), salida_cue(4096);
    std::size_t total = 0, total_reservas = 0;
    for (int bloque = 0; bloque < 140; ++bloque) {
        reservas = 0;
        contando = true;
        const std::size_t n = motor.renderizar_bloque(4096);
        motor.publicar();
        contando = false;
        total_reservas += reservas;
        ASSERT_EQ(n, 4096u) << bloque;
        total += n;
        k.extraer(salida);
        kc.extraer(salida_cue);
    }
    EXPECT_EQ(total_reservas, 0u);
    EXPECT_GT(total, 2u * 96000u * 2u);
    EXPECT_FALSE(estado->locucion_activa.load());
    EXPECT_TRUE(motor.decks().a.loop_activo);
    EXPECT_TRUE(motor.decks().a.reproduciendo);
    // Lo que salió es sonido (dither y mezcla en marcha), no silencio.
    float pico = 0.0f;
    for (float v : salida) pico = std::max(pico, std::fabs(v));
    EXPECT_GT(pico, 0.01f);

    // El contador sí ve las reservas de este hilo.
    contando = true;
    reservas = 0;
    auto* x = new std::vector<float>(8);
    contando = false;
    EXPECT_GE(reservas, 1u);
    delete x;
}
