// Nada en el hilo del motor ni en nuestras funciones de datos de los streams
// reserva o libera memoria, toma un cerrojo o escribe: este ejecutable
// sustituye operator new/delete, malloc/free, pthread_mutex_lock y write para
// contar las llamadas que hace el hilo que está midiendo (sólo mientras mide:
// una pasada del bucle del motor o el cuerpo de una función de datos).
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "apoyo/sanitizadores.h"
#include "motor/analizador_espectral.h"
#include "motor/consola_tiempo_real.h"
#include "motor/motor_audio_realtime/motor.h"
#include "motor/precarga_ram/precarga_ram.h"
#include "motor/precarga_worker.h"
#include "motor/salida_audio.h"
#include "motor/anillos_salida_prueba.h"
#include "motor/salida_capa_falsa.h"

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
ssize_t __write(int, const void*, std::size_t);
}

// ThreadSanitizer trae su propio operador new y no deja sustituirlo: en esa
// compilación las pruebas se saltan. Con cualquier sanitizador, malloc/free,
// pthread_mutex_lock y write son suyos: sólo se cuenta el operador new.
#ifdef RIDAZER_CON_TSAN
#define RIDAZER_SIN_CONTEO_RESERVAS 1
#endif
#ifdef RIDAZER_CON_SANITIZADOR
#define RIDAZER_SIN_CONTEO_C 1
#endif

namespace {
thread_local bool contando = false;
struct Cuentas {
    std::size_t reservas = 0, liberaciones = 0, cerrojos = 0, escrituras = 0;
    std::size_t total() const { return reservas + liberaciones + cerrojos + escrituras; }
};
thread_local Cuentas cuentas;
thread_local std::size_t& reservas = cuentas.reservas;

[[maybe_unused]] void* reservar(std::size_t n) {
#ifdef RIDAZER_SIN_CONTEO_C
    if (contando) ++cuentas.reservas;
#endif
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace

#ifndef RIDAZER_SIN_CONTEO_C
extern "C" {
void* malloc(std::size_t n) {
    if (contando) ++cuentas.reservas;
    return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t t) {
    if (contando) ++cuentas.reservas;
    return __libc_calloc(n, t);
}
void* realloc(void* p, std::size_t n) {
    if (contando) ++cuentas.reservas;
    return __libc_realloc(p, n);
}
void free(void* p) {
    if (contando && p) ++cuentas.liberaciones;
    __libc_free(p);
}
}

namespace {
// El pthread_mutex_lock de la biblioteca C, resuelto antes que cualquier otro
// constructor; hasta entonces, un bloqueo por intentos equivalente.
using BloquearMutex = int (*)(pthread_mutex_t*);
BloquearMutex bloquear_de_verdad = nullptr;
__attribute__((constructor(101))) void resolver_bloqueo() {
    bloquear_de_verdad = reinterpret_cast<BloquearMutex>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
}
}  // namespace

extern "C" {
int pthread_mutex_lock(pthread_mutex_t* m) {
    if (contando) ++cuentas.cerrojos;
    if (bloquear_de_verdad) return bloquear_de_verdad(m);
    int r;
    while ((r = pthread_mutex_trylock(m)) == EBUSY) sched_yield();
    return r;
}
ssize_t write(int fd, const void* b, std::size_t n) {
    if (contando) ++cuentas.escrituras;
    return __write(fd, b, n);
}
}
#endif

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

// Las etapas de la cadena encendidas (FIR 2, sala 5, ecualizador) y el deck A
// de 44,1 kHz leído por la tabla del remuestreador (modo 2): ni el render ni
// los mensajes que las cambian entre bloques (otra convolución, otra banda,
// otra sala, otra tasa del dispositivo, que vuelve a sintetizar la FIR y a
// dimensionar la sala) reservan, liberan, bloquean o escriben.
TEST(RenderSinReservas, EtapasDeLaCadenaYRemuestreadorNoReservanMemoria) {
#ifdef RIDAZER_SIN_CONTEO_RESERVAS
    GTEST_SKIP() << "ThreadSanitizer no deja sustituir el operador new";
#endif
    ContextoMotor ctx;
    auto [p, k] = crear_anillo_lockfree(65536);
    ctx.anillo_principal.emplace(std::move(p));
    ctx.tasa_dispositivo = 96000;
    // Karaoke con un micrófono abierto cuyo anillo se alimenta entre bloques.
    auto [p_mic, k_mic] = crear_anillo_lockfree(MUESTRAS_ANILLO_MICROFONO);
    {
        EntradaMicrofono mic;
        mic.microfono = std::make_shared<ConsumidorAnillo>(std::move(k_mic));
        mic.microfono_abierto = true;
        KaraokeMotor karaoke{crear_config_karaoke(std::move(mic)), crear_reverb_schroeder(crear_celdas_fx_vocal(), 96000.0f)};
        ctx.karaoke.emplace(std::move(karaoke));
    }
    std::vector<float> voz(2048);
    for (std::size_t i = 0; i < voz.size(); ++i) voz[i] = 0.3f * std::sin(0.05f * static_cast<float>(i));
    EstadoAnalizador analizador = crear_estado_analizador();
    auto estado = std::make_shared<EstadoMotorAudio>();
    MotorAudio motor(std::move(ctx), estado);
    motor.arrancar_precarga();
    auto pista = pista_en_ram(44100, 4.0, 4);
    DatosPistaMotor d = datos_pista_motor(*pista);
    motor.instalar_con_datos(std::move(pista), std::move(d), 0, 1, DESTINO_DECK_A);
    motor.aplicar(C::LoopDeck{C::texto("in"), 0});
    motor.aplicar(C::ModoResampling{2});
    motor.aplicar(C::ConvolucionIr{true, 2});
    motor.aplicar(C::RecintoFdn{0.0f, 0.3f, -1.0f, 5});
    motor.aplicar(C::BandaEq{17, 6.0f, false});
    motor.aplicar(C::Volumen{0.5f});
    motor.aplicar(C::FiltroSubsonico{true});
    motor.aplicar(C::ConmutarKaraoke{});
    motor.aplicar(C::FxVocal{0.5f, 300.0f, 0.4f});
    motor.aplicar(C::TopologiaSala{0.5f, 2});
    vaciar_consola_rt();
    ASSERT_TRUE(motor.cadena().karaoke().activo);
    ASSERT_TRUE(motor.cadena().fir().procesa());
    ASSERT_TRUE(motor.cadena().recinto().procesa());
    ASSERT_TRUE(motor.cadena().ecualizador().enganchado());
    ASSERT_NE(motor.cadena().resampler_deck_a(), nullptr);

    // La consola se captura desde antes del render: si otra prueba ya arrancó
    // el impresor de tiempo real, las líneas salen mientras el motor corre.
    ridazer::comun::CapturaConsola consola;
    std::vector<float> salida(4096);
    Cuentas total;
    for (int bloque = 0; bloque < 60; ++bloque) {
        cuentas = {};
        contando = true;
        switch (bloque % 6) {
            case 1: motor.aplicar(C::ConvolucionIr{true, static_cast<std::uint8_t>(bloque % 12 == 1 ? 1 : 2)}); break;
            case 2: motor.aplicar(C::BandaEq{static_cast<std::uint64_t>(bloque % 24), -3.0f, true}); break;
            case 3: motor.aplicar(C::FrecuenciaMuestreo{bloque % 12 == 3 ? 48000u : 96000u}); break;
            case 4: motor.aplicar(C::RecintoFdn{2.5f, 0.25f, 0.2f, static_cast<std::uint8_t>(bloque % 12 == 4 ? 6 : 5)}); break;
            case 5: motor.aplicar(C::ParametrosEspaciales{20.0f + static_cast<float>(bloque), 1.5f, 8.0f}); break;
            default: motor.aplicar(C::ModoEspacial{static_cast<std::uint8_t>(bloque % 12 == 0 ? 1 : 4)}); break;
        }
        p_mic.empujar(voz);
        const std::size_t n = motor.renderizar_bloque(4096);
        motor.publicar();
        const AnalisisEspectral a = analizar_espectro(analizador, std::span<const float>(salida.data(), 1024));
        contando = false;
        total.reservas += cuentas.reservas;
        total.liberaciones += cuentas.liberaciones;
        total.cerrojos += cuentas.cerrojos;
        total.escrituras += cuentas.escrituras;
        ASSERT_EQ(n, 4096u) << bloque;
        ASSERT_TRUE(std::isfinite(a.rms_l));
        k.extraer(salida);
    }
    EXPECT_GT(motor.cadena().karaoke().entrada.pico_microfono, 0.2f);
    EXPECT_EQ(total.reservas, 0u);
    EXPECT_EQ(total.liberaciones, 0u);
    EXPECT_EQ(total.cerrojos, 0u);
    EXPECT_EQ(total.escrituras, 0u);
    float pico = 0.0f;
    for (float v : salida) {
        ASSERT_TRUE(std::isfinite(v));
        pico = std::max(pico, std::fabs(v));
    }
    EXPECT_GT(pico, 0.01f);
    // Las líneas de la sala salieron por la cola de tiempo real.
    vaciar_consola_rt();
    EXPECT_TRUE(consola.contiene("🏛️ [Recinto FDN 8] Conmutado a: Catedral Magna (RT60: 3.80s - Difusión Sacra "
                                 "Espaciosa) (RT60: 2.50s, Mix: 25.0%, Damping: 0.20)"));
}

namespace {

// Una biblioteca de tres pistas para los saltos.
class BibliotecaSesion : public ResolutorPistas {
public:
    std::optional<FilaPistaCue> fila_pista(std::int64_t) override { return std::nullopt; }
    std::vector<PistaSaltable> pistas_activas() override {
        return {{11, "/m/a_48000.flac"}, {12, "/m/b_96000.flac"}, {13, "/m/c_44100.flac"}};
    }
};

// Mide una llamada: cuenta lo que hace `f` en este hilo.
template <class F>
Cuentas medir(F&& f) {
    cuentas = {};
    contando = true;
    f();
    contando = false;
    return cuentas;
}

}  // namespace

// Una sesión entera por el motor y la salida principal sobre la capa de
// dispositivos falsa: instalación, salto, doble bandeja, DIGICOM, locución,
// deck B, conmutación de reloj y pistas que se sueltan. Ni las pasadas del
// bucle del motor ni las funciones de datos reservan, liberan, bloquean un
// cerrojo o escriben; lo que el motor suelta lo destruye el trabajador.
TEST(RenderSinReservas, SesionCompletaSinReservasCerrojosNiEscrituras) {
#ifdef RIDAZER_SIN_CONTEO_RESERVAS
    GTEST_SKIP() << "ThreadSanitizer no deja sustituir el operador new";
#endif
    // La salida principal sobre un dispositivo falso de 48 y 96 kHz.
    auto capa = std::make_shared<ridazer::pruebas::CapaFalsa>();
    ridazer::pruebas::DispositivoFalso disp{"Interfaz", ridazer::pruebas::configs_de({48000, 96000})};
    disp.defecto = ridazer::plataforma::ConfigFlujo{2, 48000};
    capa->dispositivos = {disp};
    capa->defecto_salida = "Interfaz";
    auto [prod, cons] = crear_anillo_lockfree(65536);
    auto consumidor = std::make_shared<ConsumidorAnillo>(std::move(cons));
    auto [prod_cue, cons_cue] = crear_anillo_lockfree(65536);
    auto consumidor_cue = std::make_shared<ConsumidorAnillo>(std::move(cons_cue));
    auto salida = abrir_salidas_audio(consumidor, consumidor_cue, 0, capa);
    ASSERT_TRUE(salida.ok());

    // El trabajador de precarga de verdad, con pistas en RAM de la tasa que dice su nombre.
    auto indice = std::make_shared<std::atomic<std::uint64_t>>(0);
    ContextoPrecarga pc;
    pc.resolutor = std::make_shared<BibliotecaSesion>();
    pc.indice_pista = indice;
    std::uint32_t semilla = 1;
    pc.cargar = [&semilla](const std::string& ruta, double, double)
        -> ridazer::comun::Resultado<std::shared_ptr<PistaEnRam>> {
        const std::uint32_t tasa = ruta.find("96000") != std::string::npos   ? 96000
                                   : ruta.find("44100") != std::string::npos ? 44100
                                                                             : 48000;
        return pista_en_ram(tasa, 3.0, semilla++);
    };
    ContextoMotor ctx;
    ctx.anillo_principal.emplace(std::move(prod));
    ctx.anillo_cue.emplace(std::move(prod_cue));
    ctx.tasa_dispositivo = 48000;
    ctx.indice_pista = indice;
    ctx.lanzar_precarga = lanzador_precarga(pc);
    auto estado = std::make_shared<EstadoMotorAudio>();
    auto comandos = ridazer::mensajes::crear_canal_motor();
    ctx.comandos = comandos;
    MotorAudio motor(std::move(ctx), estado);
    motor.arrancar_precarga();

    Cuentas motor_total, datos_total;
    std::vector<float> bufer(2 * 256);
    auto* flujo = capa->flujo_en("Interfaz");
    ASSERT_NE(flujo, nullptr);
    // Unas pasadas del motor y unas llamadas de datos, midiendo cada una, hasta
    // que `hasta` se cumpla (o un plazo).
    auto correr = [&](auto hasta, std::chrono::milliseconds plazo = std::chrono::seconds(10)) {
        const auto limite = std::chrono::steady_clock::now() + plazo;
        do {
            for (int i = 0; i < 8; ++i) {
                Cuentas c = medir([&] { motor.pasada(); });
                motor_total.reservas += c.reservas;
                motor_total.liberaciones += c.liberaciones;
                motor_total.cerrojos += c.cerrojos;
                motor_total.escrituras += c.escrituras;
                flujo = capa->flujo_en("Interfaz");
                Cuentas d = medir([&] { flujo->servir_en(bufer); });
                datos_total.reservas += d.reservas;
                datos_total.liberaciones += d.liberaciones;
                datos_total.cerrojos += d.cerrojos;
                datos_total.escrituras += d.escrituras;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (!hasta() && std::chrono::steady_clock::now() < limite);
        return hasta();
    };

    // Instalación en el deck A.
    comandos->enviar(C::CargarDeckA{"/m/a_48000.flac", 0, 11});
    ASSERT_TRUE(correr([&] { return motor.decks().a.cargado && !motor.carga_a_pendiente(); }));
    // Salto a la siguiente (la de 96 kHz).
    comandos->enviar(C::Siguiente{});
    ASSERT_TRUE(correr([&] { return motor.decks().a.datos.tasa == 96000u; }));
    // Doble bandeja con el deck B, y apagada (suelta el deck B).
    comandos->enviar(C::DobleBandeja{true});
    comandos->enviar(C::CargarDeckB{"/m/c_44100.flac", 2, 13});
    ASSERT_TRUE(correr([&] { return motor.decks().b.cargado; }));
    comandos->enviar(C::TransporteDeckB{std::nullopt, "play"});
    comandos->enviar(C::Crossfader{0.5f});
    correr([] { return false; }, std::chrono::milliseconds(300));
    comandos->enviar(C::DobleBandeja{false});
    ASSERT_TRUE(correr([&] { return !motor.decks().b.cargado; }));
    // DIGICOM sobre la pista del deck A.
    for (const char* op : {"normalizar", "dc_offset", "fade", "invertir_fase"}) comandos->enviar(C::ProcesarDigicom{op});
    ASSERT_TRUE(correr([&] { return !motor.digicom_en_curso(); }));
    // Locución, y otra encima (la primera se suelta).
    comandos->enviar(C::ReproducirLocucion{std::vector<float>(2 * 4800, 0.1f)});
    comandos->enviar(C::ReproducirLocucion{std::vector<float>(2 * 9600, 0.05f)});
    correr([] { return false; }, std::chrono::milliseconds(300));
    // Conmutación de reloj a 96 kHz: el stream nuevo y el motor a la vez.
    ASSERT_TRUE(salida->conmutar_reloj_dac(96000));
    comandos->enviar(C::FrecuenciaMuestreo{96000});
    ASSERT_TRUE(correr([&] { return motor.tasa() == 96000u; }));
    correr([] { return false; }, std::chrono::milliseconds(300));
    // Otra carga: la pista anterior se suelta.
    comandos->enviar(C::CargarDeckA{"/m/c_44100.flac", 2, 13});
    ASSERT_TRUE(correr([&] { return motor.decks().a.datos.tasa == 44100u && !motor.carga_a_pendiente(); }));
    correr([] { return false; }, std::chrono::milliseconds(300));

    EXPECT_EQ(motor_total.reservas, 0u);
    EXPECT_EQ(motor_total.liberaciones, 0u);
    EXPECT_EQ(motor_total.cerrojos, 0u);
    EXPECT_EQ(motor_total.escrituras, 0u);
    EXPECT_EQ(datos_total.reservas, 0u);
    EXPECT_EQ(datos_total.liberaciones, 0u);
    EXPECT_EQ(datos_total.cerrojos, 0u);
    EXPECT_EQ(datos_total.escrituras, 0u);
    EXPECT_EQ(motor.desechos_en_motor(), 0u);
    // Las líneas de la sesión llegaron a la consola por la cola de tiempo real.
    ridazer::comun::CapturaConsola consola;
    comandos->enviar(C::DobleBandeja{true});
    correr([] { return false; }, std::chrono::milliseconds(300));
    vaciar_consola_rt();
    EXPECT_TRUE(consola.contiene("Doble Bandeja: ACTIVADA"));
    EXPECT_EQ(lineas_rt_perdidas(), 0u);

    // El contador sí ve lo que hace este hilo.
    Cuentas c = medir([] {
        auto* v = new std::vector<float>(8);
        delete v;
        pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
        pthread_mutex_lock(&m);
        pthread_mutex_unlock(&m);
        (void)!::write(-1, "", 0);
    });
    EXPECT_GE(c.reservas, 1u);
#ifndef RIDAZER_SIN_CONTEO_C
    EXPECT_GE(c.liberaciones, 1u);
    EXPECT_EQ(c.cerrojos, 1u);
    EXPECT_EQ(c.escrituras, 1u);
#endif
}
