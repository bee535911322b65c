#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "apoyo/sanitizadores.h"
#include "comun/consola.h"
#include "muestras_prueba.h"
#include "motor/consola_tiempo_real.h"
#include "motor/motor_audio_realtime/motor.h"

using namespace ridazer::motor;
using namespace std::chrono_literals;
using ridazer::mensajes::ComandoMotor;
using C = ComandoMotor;

namespace {

// Un motor sin hilo, con su anillo principal y su anillo cue.
struct Banco {
    std::optional<ConsumidorAnillo> principal, cue;
    std::shared_ptr<EstadoMotorAudio> estado = std::make_shared<EstadoMotorAudio>();
    std::shared_ptr<ridazer::mensajes::CanalMotor> comandos = ridazer::mensajes::crear_canal_motor();
    CeldaIndicePista indice = std::make_shared<std::atomic<std::uint64_t>>(0);
    CeldaSalidaMovil movil = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<CanalPeticionesPrecarga> peticiones;
    std::shared_ptr<CanalPistasPrecargadas> respuestas;
    std::unique_ptr<MotorAudio> motor;
    std::optional<ProductorAnillo> productor_prueba;  // otro extremo productor, sólo para llenar a mano
    std::shared_ptr<std::atomic<bool>> cue_viva = std::make_shared<std::atomic<bool>>(true);

    explicit Banco(std::uint32_t tasa = 48000, bool cue_abierta = true) {
        ContextoMotor ctx;
        auto [pp, kp] = crear_anillo_lockfree(65536);
        auto [pc, kc] = crear_anillo_lockfree(65536);
        productor_prueba.emplace(pp);
        ctx.anillo_principal.emplace(std::move(pp));
        ctx.anillo_cue.emplace(std::move(pc));
        principal.emplace(std::move(kp));
        cue.emplace(std::move(kc));
        ctx.cue_abierta = cue_abierta;
        cue_viva->store(cue_abierta);
        ctx.salida_cue_abierta = cue_viva;
        ctx.tasa_dispositivo = tasa;
        ctx.comandos = comandos;
        ctx.indice_pista = indice;
        ctx.salida_movil = movil;
        ctx.lanzar_precarga = [this](auto p, auto r) {
            peticiones = std::move(p);
            respuestas = std::move(r);
        };
        estado->dac_sr = tasa;
        motor = std::make_unique<MotorAudio>(std::move(ctx), estado);
        motor->arrancar_precarga();
    }
    void enviar(ComandoMotor c) { comandos->enviar(std::move(c)); }
    std::vector<PeticionPrecarga> peticiones_pendientes() {
        std::vector<PeticionPrecarga> v;
        while (auto p = peticiones->intentar_recibir()) v.push_back(std::move(*p));
        return v;
    }
};

DatosPistaMotor pista(std::uint32_t tasa, double offset = 0.0, double duracion = 180.0, bool lossy = false) {
    DatosPistaMotor d;
    d.ruta = "/musica/prueba.flac";
    d.tasa = tasa;
    d.offset_segundos = offset;
    d.duracion_segundos = duracion;
    d.lossy = lossy;
    d.tamano_mb = 12.345;
    d.sonoridad_db = -14.25;
    return d;
}

std::vector<float> rampa(std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>((i % 1000) + 1) / 2000.0f;
    return v;
}

// Un consumidor que vacía el anillo como un dispositivo a 48 kHz estéreo:
// 480 muestras cada 5 ms con plazos absolutos.
class ConsumidorTiempoReal {
public:
    ConsumidorTiempoReal(ConsumidorAnillo& k, bool guardar) : k_(k), guardar_(guardar) {
        hilo_ = std::thread([this] { bucle(); });
    }
    ~ConsumidorTiempoReal() { parar(); }
    void parar() {
        fin_ = true;
        if (hilo_.joinable()) hilo_.join();
    }
    std::uint64_t disponibles() const { return k_.disponibles(); }
    std::vector<float> recibidas() {
        std::lock_guard<std::mutex> g(m_);
        return muestras_;
    }
    std::uint64_t cortas() const { return cortas_; }
    std::uint64_t lecturas() const { return lecturas_; }

private:
    void bucle() {
        std::vector<float> buf(480);
        auto siguiente = std::chrono::steady_clock::now();
        while (!fin_) {
            siguiente += 5ms;
            std::this_thread::sleep_until(siguiente);
            std::size_t n = k_.extraer(buf);
            ++lecturas_;
            if (n < buf.size()) ++cortas_;
            if (guardar_ && n > 0) {
                std::lock_guard<std::mutex> g(m_);
                muestras_.insert(muestras_.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
            }
        }
    }
    ConsumidorAnillo& k_;
    bool guardar_;
    std::atomic<bool> fin_{false};
    std::atomic<std::uint64_t> cortas_{0}, lecturas_{0};
    std::mutex m_;
    std::vector<float> muestras_;
    std::thread hilo_;
};

// Un motor con su hilo de verdad; se para al final de la prueba.
struct MotorEnHilo {
    std::optional<ConsumidorAnillo> principal;
    std::shared_ptr<ridazer::mensajes::CanalMotor> comandos = ridazer::mensajes::crear_canal_motor();
    CeldaSalidaMovil movil = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> en_marcha = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<EstadoMotorAudio> estado;

    MotorEnHilo() {
        ContextoMotor ctx;
        auto [p, k] = crear_anillo_lockfree(65536);
        ctx.anillo_principal.emplace(std::move(p));
        principal.emplace(std::move(k));
        ctx.comandos = comandos;
        ctx.salida_movil = movil;
        ctx.en_marcha = en_marcha;
        ctx.indice_pista = std::make_shared<std::atomic<std::uint64_t>>(0);
        estado = lanzar_hilo_audio(std::move(ctx));
    }
    ~MotorEnHilo() {
        en_marcha->store(false);
        comandos->despertar();
        for (int i = 0; i < 500 && !estado->hilo_terminado.load(); ++i) std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(estado->hilo_terminado.load());
    }
    template <class F>
    bool esperar(F condicion, std::chrono::milliseconds plazo = 20s) {
        const auto limite = std::chrono::steady_clock::now() + plazo;
        while (std::chrono::steady_clock::now() < limite) {
            if (condicion()) return true;
            std::this_thread::sleep_for(2ms);
        }
        return condicion();
    }
};

double segundos_cpu(clockid_t reloj) {
    timespec t{};
    clock_gettime(reloj, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

TEST(MotorAudio, TamanoDeBloqueYDecisionDeRender) {
    struct Caso { std::uint64_t llenado, bloque; };
    for (auto c : {Caso{23000, 1576}, Caso{24000, 1024}, Caso{10000, 4096}, Caso{1, 4096}, Caso{24575, 1024}})
        EXPECT_EQ(tamano_bloque(c.llenado), c.bloque) << c.llenado;

    // Con una locución larga cargada, el motor renderiza el bloque que toca al llenado.
    struct CasoMotor { std::uint64_t llenado, renderizadas; MotorAudio::Espera espera; };
    const CasoMotor casos[] = {{23000, 1576, MotorAudio::Espera::Dormir1ms},
                               {24000, 1024, MotorAudio::Espera::Dormir1ms},
                               {10000, 4096, MotorAudio::Espera::Ceder},
                               {24576, 0, MotorAudio::Espera::Dormir1ms}};
    for (auto c : casos) {
        Banco b;
        // Llenado = lo encolado más uno.
        b.productor_prueba->empujar(std::vector<float>(c.llenado - 1, 0.0f));
        b.enviar(C::ReproducirLocucion{rampa(200000)});
        auto pasada = b.motor->pasada();
        EXPECT_EQ(pasada.muestras, c.renderizadas) << c.llenado;
        EXPECT_EQ(pasada.espera, c.espera) << c.llenado;
    }
}

TEST(MotorAudio, SinNadaQueSonarNoRenderizaYReposa) {
    Banco b;
    b.motor->publicar();
    std::array<float, 1024> inst{};
    inst.fill(7.0f);
    EXPECT_EQ(copiar_instantanea_motor(*b.estado, inst, 2000), 1024u);
    EXPECT_TRUE(std::all_of(inst.begin(), inst.end(), [](float v) { return v == 0.0f; }));
    EXPECT_EQ(b.estado->pico_l.load(), 0.0f);

    auto p = b.motor->pasada();
    EXPECT_EQ(p.muestras, 0u);
    EXPECT_EQ(p.espera, MotorAudio::Espera::Reposo);

    // "Reproducir" sin pista: el deck A quiere sonar pero no da muestras; el
    // motor no gira, reposa.
    b.enviar(C::Reproducir{});
    p = b.motor->pasada();
    EXPECT_TRUE(b.estado->reproduciendo.load());
    EXPECT_EQ(p.muestras, 0u);
    EXPECT_EQ(p.espera, MotorAudio::Espera::Reposo);

    // Con la salida móvil activa no se renderiza ni con una locución cargada.
    b.movil->store(true);
    b.enviar(C::ReproducirLocucion{rampa(4096)});
    p = b.motor->pasada();
    EXPECT_EQ(p.muestras, 0u);
    EXPECT_EQ(p.espera, MotorAudio::Espera::Reposo);
    EXPECT_EQ(b.principal->disponibles(), 0u);
    b.movil->store(false);
    p = b.motor->pasada();
    EXPECT_EQ(p.muestras, 4096u);

    // Ocupado el cerrojo de la instantánea, la copia no espera.
    std::lock_guard<std::mutex> g(b.estado->cerrojo_instantanea);
    EXPECT_EQ(copiar_instantanea_motor(*b.estado, inst, 1024), 0u);
}

TEST(MotorAudio, CargasSeReenvianYSePublicanDosVeces) {
    ridazer::comun::CapturaConsola consola;
    Banco b;
    b.enviar(C::CargarDeckA{"/m/uno.flac", 7, 42});
    b.enviar(C::Siguiente{});
    b.enviar(C::Anterior{});
    b.enviar(C::CargarDeckB{"/m/dos.flac", 3, 9});
    b.enviar(C::CuePfl{std::nullopt, std::filesystem::path("/m/tres.flac"), C::texto("play"), 11});
    b.enviar(C::CuePfl{std::nullopt, std::nullopt, C::texto("play"), 12});  // sin ruta ni pista: nada
    b.motor->pasada();
    EXPECT_EQ(b.estado->pista_id.load(), 42);
    EXPECT_EQ(b.indice->load(), 7u);
    auto v = b.peticiones_pendientes();
    ASSERT_EQ(v.size(), 5u);
    auto& a = std::get<PeticionPrecarga::CargarDeckA>(v[0].v);
    EXPECT_EQ(a.indice, 7u);
    EXPECT_EQ(a.pista_id, 42);
    EXPECT_EQ(a.ruta, "/m/uno.flac");
    EXPECT_EQ(std::get<PeticionPrecarga::SaltarPista>(v[1].v).delta, 1);
    EXPECT_EQ(std::get<PeticionPrecarga::SaltarPista>(v[2].v).delta, -1);
    EXPECT_EQ(std::get<PeticionPrecarga::CargarDeckB>(v[3].v).pista_id, 9);
    EXPECT_EQ(std::get<PeticionPrecarga::CargarCuePfl>(v[4].v).ruta, "/m/tres.flac");
    EXPECT_FALSE(b.estado->cue_activo.load());

    // La respuesta del trabajador: segunda publicación del id y del índice.
    b.estado->pista_id = 0;
    b.motor->instalar_con_datos(nullptr, pista(48000, 0.0, 200.0, false), 8, 43, DESTINO_DECK_A);
    EXPECT_EQ(b.estado->pista_id.load(), 43);
    EXPECT_EQ(b.indice->load(), 8u);
    EXPECT_TRUE(b.estado->reproduciendo.load());
    EXPECT_TRUE(b.estado->bit_perfect.load());
    EXPECT_TRUE(b.motor->decks().a.reproduciendo);
    vaciar_consola_rt();
    EXPECT_TRUE(consola.contiene(ridazer::comun::Flujo::Salida,
                                 "Pista activa: /musica/prueba.flac (12.35 MB | -14.2 LUFS | offset 0.00s)"));

    // Una respuesta acompañante (destino fuera de 0..2) no cambia nada.
    b.motor->instalar_con_datos(nullptr, pista(44100), 99, 99, 7);
    EXPECT_EQ(b.estado->pista_id.load(), 43);
    EXPECT_EQ(b.indice->load(), 8u);

    // Una pista con pérdida o a otra tasa no es bit-perfect; ModoExclusivo y el
    // cambio de tasa lo recalculan con las dos tasas, y una pista con pérdida
    // sigue sin serlo aunque las tasas coincidan.
    b.motor->instalar_con_datos(nullptr, pista(44100, 0, 100, true), 1, 1, DESTINO_DECK_A);
    EXPECT_TRUE(b.estado->es_lossy.load());
    EXPECT_FALSE(b.estado->bit_perfect.load());
    b.motor->aplicar(C::FrecuenciaMuestreo{44100});
    EXPECT_EQ(b.estado->dac_sr.load(), 44100u);
    EXPECT_EQ(b.motor->tasa(), 44100u);
    EXPECT_FALSE(b.estado->bit_perfect.load());
    b.motor->aplicar(C::ModoExclusivo{true});
    EXPECT_FALSE(b.estado->bit_perfect.load());
    b.motor->instalar_con_datos(nullptr, pista(48000, 0, 100, false), 1, 1, DESTINO_DECK_A);
    EXPECT_FALSE(b.estado->bit_perfect.load());
    b.motor->aplicar(C::FrecuenciaMuestreo{48000});
    EXPECT_TRUE(b.estado->bit_perfect.load());
    EXPECT_EQ(b.motor->cadena().resampler().frecuencia_salida, 48000.0);
    b.motor->aplicar(C::ModoExclusivo{false});
    EXPECT_FALSE(b.estado->bit_perfect.load());
    EXPECT_FALSE(b.estado->modo_exclusivo.load());
}

TEST(MotorAudio, PosicionesDeDecksBucleYCue) {
    Banco b;
    // Pista de hoja CUE: empieza en su propio offset (240 s) y su tiempo se cuenta desde ahí.
    b.motor->instalar_con_datos(nullptr, pista(44100, 240.0, 180.0), 0, 1, DESTINO_DECK_A);
    const auto& a = b.motor->decks().a;
    EXPECT_EQ(a.posicion, 2ull * 240 * 44100);
    EXPECT_EQ(a.punto_cue, 240ull * 44100);
    b.motor->aplicar(C::Posicionar{-5.0});
    EXPECT_EQ(a.posicion, 2ull * 240 * 44100);
    b.motor->aplicar(C::Posicionar{std::nan("")});
    EXPECT_EQ(a.posicion, 2ull * 240 * 44100);
    b.motor->aplicar(C::Posicionar{10.0});
    EXPECT_EQ(a.posicion, 2ull * 250 * 44100);
    b.motor->publicar();
    EXPECT_NEAR(b.estado->tiempo.load(), 10.0f, 1e-3);
    EXPECT_NEAR(b.estado->duracion.load(), 180.0f, 1e-3);

    // Bucle "in" a 48 kHz: 96.000 cuadros desde el cuadro actual; "out" antes del inicio se ignora.
    b.motor->aplicar(C::LoopDeck{C::texto("in"), 0});
    EXPECT_EQ(a.loop_inicio, 250ull * 44100);
    EXPECT_EQ(a.loop_fin, 250ull * 44100 + 96000);
    EXPECT_TRUE(a.loop_activo);
    b.motor->aplicar(C::Posicionar{1.0});
    b.motor->aplicar(C::LoopDeck{C::texto("out"), 0});
    EXPECT_EQ(a.loop_fin, 250ull * 44100 + 96000);
    b.motor->aplicar(C::LoopDeck{C::texto("exit"), 0});
    EXPECT_FALSE(a.loop_activo);
    b.motor->aplicar(C::LoopDeck{C::texto("reloop"), 0});
    EXPECT_TRUE(a.loop_activo);
    EXPECT_EQ(a.posicion, 2ull * 250 * 44100);  // salta al inicio del bucle
    b.motor->aplicar(C::LoopDeck{C::texto("otra"), 0});
    EXPECT_TRUE(a.loop_activo);

    // CUE del deck A: para y vuelve al punto cue.
    b.motor->aplicar(C::CueDeck{0});
    EXPECT_FALSE(a.reproduciendo);
    EXPECT_FALSE(b.estado->reproduciendo.load());
    EXPECT_EQ(a.posicion, 2ull * 240 * 44100);

    // Detener vacía el anillo principal: lo encolado no llega al dispositivo.
    b.motor->aplicar(C::ReproducirLocucion{rampa(2048)});
    ASSERT_EQ(b.motor->renderizar_bloque(2048), 2048u);
    b.motor->aplicar(C::Posicionar{30.0});
    b.motor->aplicar(C::Detener{});
    std::vector<float> buf(64);
    EXPECT_EQ(b.principal->extraer(buf), 0u);
    EXPECT_EQ(a.posicion, 2ull * 240 * 44100);
    EXPECT_EQ(b.estado->tiempo.load(), 0.0f);

    // Tono y fader.
    b.motor->aplicar(C::PitchDeck{150.0f, 1});
    EXPECT_EQ(b.motor->decks().b.ratio, 2.0);
    b.motor->aplicar(C::PitchDeck{8.0f, 0});
    EXPECT_NEAR(a.ratio, 1.08, 1e-9);
    b.motor->aplicar(C::KeylockDeck{true, 0});
    EXPECT_NEAR(a.ratio, 1.08, 1e-9);
}

TEST(MotorAudio, DobleBandejaPreEscuchaYAjustes) {
    ridazer::comun::CapturaConsola consola;
    Banco b;
    // Cargar el deck B activa la doble bandeja; B espera su "play".
    b.motor->instalar_con_datos(nullptr, pista(48000, 0, 95.5), 2, 5, DESTINO_DECK_B);
    EXPECT_TRUE(b.estado->modo_doble_bandeja.load());
    EXPECT_TRUE(b.motor->decks().doble_bandeja);
    EXPECT_TRUE(b.estado->deck_b_cargado.load());
    EXPECT_FALSE(b.motor->decks().b.reproduciendo);
    EXPECT_EQ(b.estado->deck_b_duracion.load(), 95.5f);
    b.motor->aplicar(C::TransporteDeckB{std::nullopt, "play"});
    EXPECT_TRUE(b.estado->deck_b_reproduciendo.load());
    b.motor->aplicar(C::TransporteDeckB{12.0, "seek"});
    EXPECT_EQ(b.motor->decks().b.posicion, 2ull * 12 * 48000);
    b.motor->aplicar(C::TransporteDeckB{std::nullopt, "stop"});
    EXPECT_EQ(b.motor->decks().b.posicion, 0u);
    EXPECT_FALSE(b.estado->deck_b_reproduciendo.load());
    b.motor->aplicar(C::TransporteDeckB{std::nullopt, "play"});
    // Apagar la doble bandeja suelta el deck B al instante.
    b.motor->aplicar(C::DobleBandeja{false});
    EXPECT_FALSE(b.motor->decks().b.cargado);
    EXPECT_FALSE(b.motor->decks().b.reproduciendo);
    EXPECT_FALSE(b.estado->deck_b_cargado.load());
    EXPECT_FALSE(b.estado->deck_b_reproduciendo.load());
    vaciar_consola_rt();
    EXPECT_TRUE(consola.contiene("🎛️ [Motor Audio Real-Time] Doble Bandeja: DESACTIVADA (Modo Purista Bit-Perfect)"));

    // Pre-escucha: instalación, stop y seek.
    b.motor->instalar_con_datos(nullptr, pista(48000, 0, 60), 0, 77, DESTINO_CUE);
    EXPECT_TRUE(b.estado->cue_activo.load());
    EXPECT_EQ(b.estado->cue_pista_id.load(), 77);
    EXPECT_TRUE(b.motor->decks().cue_render);
    b.motor->aplicar(C::CuePfl{5.0, std::nullopt, C::texto("seek"), 0});
    EXPECT_EQ(b.motor->decks().cue.posicion, 2ull * 5 * 48000);
    b.motor->aplicar(C::CuePfl{std::nullopt, std::nullopt, C::texto("stop"), 0});
    EXPECT_FALSE(b.estado->cue_activo.load());
    EXPECT_FALSE(b.motor->decks().cue_render);
    b.motor->aplicar(C::CuePfl{std::nullopt, std::nullopt, C::texto("play"), 0});
    EXPECT_TRUE(b.estado->cue_activo.load());

    // Ajustes que se publican o se guardan recortados.
    EXPECT_EQ(b.estado->modo_ruteo_cue.load(), 1);  // hay salida cue
    b.motor->aplicar(C::ConfigurarCue{3.0f, -1.0f, 2});
    EXPECT_EQ(b.motor->decks().cue_volumen, 2.0f);
    EXPECT_EQ(b.motor->decks().cue_mezcla, 0.0f);
    EXPECT_EQ(b.estado->modo_ruteo_cue.load(), 2);
    b.motor->aplicar(C::Crossfader{0.3f});
    EXPECT_EQ(b.estado->crossfader.load(), 0.3f);
    b.motor->aplicar(C::ConvolucionIr{true, 9});
    EXPECT_EQ(b.motor->cadena().fir().perfil, 0);
    b.motor->aplicar(C::TopologiaSala{0.85f, 1});
    EXPECT_EQ(b.estado->topologia_sala.load(), 1);
    EXPECT_EQ(b.estado->vol_zona_b.load(), 0.85f);
    b.motor->aplicar(C::ModoEspacial{7});
    EXPECT_EQ(b.estado->modo_inmersivo.load(), 0);
    b.motor->aplicar(C::ModoResampling{2});
    EXPECT_EQ(b.motor->modo_resampling(), 2);
    b.motor->aplicar(C::ConmutarKaraoke{});
    EXPECT_EQ(b.motor->cadena().karaoke().mensaje, "¡MICRÓFONO ABIERTO! La orquesta toca para vos.");
    b.motor->aplicar(C::FiltroFxDeck{0.5f, 1});
    EXPECT_TRUE(b.motor->decks().filtro[1].activo);
    b.motor->aplicar(C::FiltroFxDeck{0.03f, 1});
    EXPECT_FALSE(b.motor->decks().filtro[1].activo);

    // Sin salida cue el enrutado arranca en 0.
    Banco sin_cue(48000, false);
    EXPECT_EQ(sin_cue.estado->modo_ruteo_cue.load(), 0);
}

// La página carga el deck B y pide su "play" enseguida: la pista llega después
// del trabajador y arranca entonces. Un "pause" o "stop" intermedio lo anula, y
// una pista que llega sin "play" pedido espera el suyo.
// "bit_perfect" dice si lo que sale es la pista bit a bit: además de la pista
// (modo exclusivo, su tasa, sin pérdida), que nada la toque de camino. Cada
// caso parte de una pista de 48 kHz sin pérdida en un dispositivo de 48 kHz y
// se recalcula con cada mensaje; cuando dice que sí, el bloque que sale es la
// pista tal cual.
TEST(MotorAudio, BitPerfectSigueACadaAjusteQueToqueLaSenal) {
    using M = std::vector<ComandoMotor>;
    struct Caso {
        const char* nombre;
        std::function<M()> mensajes;
        bool esperado;
        bool con_pre_escucha = false;
    };
    const Caso casos[] = {
        {"de partida", [] { return M{}; }, true},
        {"banda del ecualizador a +20 dB", [] { return M{C::BandaEq{17, 20.0f, false}}; }, false},
        {"banda a +20 dB y de vuelta a 0", [] { return M{C::BandaEq{17, 20.0f, false}, C::BandaEq{17, 0.0f, false}}; },
         true},
        {"una de dos bandas de vuelta a 0",
         [] { return M{C::BandaEq{3, 6.0f, false}, C::BandaEq{17, 6.0f, false}, C::BandaEq{17, 0.0f, false}}; }, false},
        {"volumen 0,5", [] { return M{C::Volumen{0.5f}}; }, false},
        {"volumen 1", [] { return M{C::Volumen{1.0f}}; }, true},
        {"subsónico", [] { return M{C::FiltroSubsonico{true}}; }, false},
        {"subsónico encendido y apagado", [] { return M{C::FiltroSubsonico{true}, C::FiltroSubsonico{false}}; }, true},
        {"convolución FIR", [] { return M{C::ConvolucionIr{true, 1}}; }, false},
        {"sala FDN", [] { return M{C::RecintoFdn{1.2f, 0.3f, 0.5f, 3}}; }, false},
        {"sala FDN encendida y apagada",
         [] { return M{C::RecintoFdn{1.2f, 0.3f, 0.5f, 3}, C::RecintoFdn{0.0f, 0.0f, 0.0f, 0}}; }, true},
        {"karaoke", [] { return M{C::ConmutarKaraoke{}}; }, false},
        {"karaoke encendido y apagado", [] { return M{C::ConmutarKaraoke{}, C::ConmutarKaraoke{}}; }, true},
        {"doble bandeja", [] { return M{C::DobleBandeja{true}}; }, false},
        {"doble bandeja encendida y apagada", [] { return M{C::DobleBandeja{true}, C::DobleBandeja{false}}; }, true},
        {"ducking manual", [] { return M{C::DuckingManual{true}}; }, false},
        {"topología de sala", [] { return M{C::TopologiaSala{1.0f, 1}}; }, false},
        {"topología de sala de vuelta a 0", [] { return M{C::TopologiaSala{1.0f, 1}, C::TopologiaSala{1.0f, 0}}; },
         true},
        {"modo espacial", [] { return M{C::ModoEspacial{3}}; }, false},
        {"tono del deck A", [] { return M{C::PitchDeck{2.0f, 0}}; }, false},
        {"tono del deck A de vuelta a 0", [] { return M{C::PitchDeck{2.0f, 0}, C::PitchDeck{0.0f, 0}}; }, true},
        {"tono del deck B", [] { return M{C::PitchDeck{2.0f, 1}}; }, true},
        {"fader del deck A", [] { return M{C::FaderCanal{0.5f, 0}}; }, false},
        {"filtro del deck A", [] { return M{C::FiltroFxDeck{0.5f, 0}}; }, false},
        {"sobremuestreo sin nada que remuestrear", [] { return M{C::ModoResampling{2}}; }, true},
        {"dither apagado", [] { return M{C::Dither{false}}; }, true},
        {"modo exclusivo apagado", [] { return M{C::ModoExclusivo{false}}; }, false},
        {"dispositivo a otra tasa", [] { return M{C::FrecuenciaMuestreo{44100}}; }, false},
        {"pre-escucha mezclada en la principal", [] { return M{C::ConfigurarCue{1.0f, 0.5f, 2}}; }, false, true},
        {"pre-escucha en su propia salida", [] { return M{C::ConfigurarCue{1.0f, 0.5f, 1}}; }, true, true},
    };
    const auto senal = std::make_shared<prueba::MuestrasEnVector>(prueba::rampa_estereo(48000, 2e-6f));
    const auto escucha = std::make_shared<prueba::MuestrasEnVector>(std::vector<float>(96000, 0.25f));
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        Banco b;
        b.motor->instalar_con_datos(nullptr, prueba::datos_con(senal, 48000), 0, 1, DESTINO_DECK_A);
        if (c.con_pre_escucha) b.motor->instalar_con_datos(nullptr, prueba::datos_con(escucha, 48000), 0, 2, DESTINO_CUE);
        ASSERT_TRUE(b.estado->bit_perfect.load());
        for (auto& m : c.mensajes()) b.motor->aplicar(std::move(m));
        EXPECT_EQ(b.estado->bit_perfect.load(), c.esperado);
        b.motor->publicar();  // y así se queda en cada publicación
        EXPECT_EQ(b.estado->bit_perfect.load(), c.esperado);
        if (!c.esperado) continue;
        ASSERT_EQ(b.motor->renderizar_bloque(4096), 4096u);
        std::vector<float> salida(4096);
        ASSERT_EQ(b.principal->extraer(salida), 4096u);
        EXPECT_TRUE(std::equal(salida.begin(), salida.end(), senal->todas().begin()));
    }
}

// La línea de carga sale por la cola de tiempo real con la ruta tal como se
// muestra a una persona: los bytes que no son UTF-8, como U+FFFD.
TEST(MotorAudio, LaLineaDeCargaMuestraUnaRutaNoUtf8ConReemplazo) {
    ridazer::comun::CapturaConsola consola;
    Banco b;
    DatosPistaMotor d = pista(48000);
    d.ruta = "/musica/caf\xe9 \xff.flac";
    b.motor->instalar_con_datos(nullptr, d, 0, 1, DESTINO_DECK_A);
    vaciar_consola_rt();
    EXPECT_TRUE(consola.contiene(ridazer::comun::Flujo::Salida, "Pista activa: /musica/caf\uFFFD \uFFFD.flac (12.35 MB"));
    EXPECT_FALSE(consola.contiene("\xff"));
}

// Una locución que acaba sin nada más sonando no deja la música atenuada: el
// ducking sube en reposo y la siguiente pista entra a su nivel.
TEST(MotorAudio, TrasUnaLocucionEnReposoElDuckingVuelveAUno) {
    Banco b;
    b.enviar(C::ReproducirLocucion{rampa(4000)});
    for (int i = 0; i < 3; ++i) b.motor->pasada();
    b.motor->publicar();
    EXPECT_FALSE(b.estado->locucion_activa.load());
    EXPECT_EQ(b.motor->ducking().estado(), Ducking::Estado::Ninguno);
    EXPECT_EQ(b.estado->ducking_factor.load(), 1.0f);
    EXPECT_TRUE(b.estado->bit_perfect.load());
    while (b.principal->disponibles() > 0) {
        std::vector<float> tirar(4096);
        b.principal->extraer(tirar);
    }
    const auto senal = std::make_shared<prueba::MuestrasEnVector>(std::vector<float>(96000, 0.5f));
    b.motor->instalar_con_datos(nullptr, prueba::datos_con(senal, 48000), 0, 1, DESTINO_DECK_A);
    ASSERT_EQ(b.motor->renderizar_bloque(1024), 1024u);
    std::vector<float> salida(1024);
    ASSERT_EQ(b.principal->extraer(salida), 1024u);
    EXPECT_EQ(salida.front(), 0.5f);
    EXPECT_EQ(salida.back(), 0.5f);

    // Un ducking manual pedido en reposo sí se queda abajo hasta que se suelta.
    b.motor->aplicar(C::Pausar{});
    b.motor->aplicar(C::DuckingManual{true});
    b.motor->pasada();
    EXPECT_EQ(b.motor->ducking().estado(), Ducking::Estado::Abajo);
    b.motor->aplicar(C::DuckingManual{false});
    b.motor->pasada();
    EXPECT_EQ(b.motor->ducking().ganancia(), 1.0f);
}

// Un nivel de zona B que no es un número no se lleva el cambio de modo.
TEST(MotorAudio, TopologiaConNivelNoNumericoCambiaElModoYConservaElNivel) {
    Banco b;
    b.motor->aplicar(C::TopologiaSala{0.85f, 1});
    b.motor->aplicar(C::TopologiaSala{std::numeric_limits<float>::quiet_NaN(), 2});
    EXPECT_EQ(b.motor->cadena().ajustes().topologia, 2);
    EXPECT_EQ(b.motor->cadena().ajustes().ganancia_zona_b, 0.85f);
    EXPECT_EQ(b.estado->topologia_sala.load(), 2);
    EXPECT_EQ(b.estado->vol_zona_b.load(), 0.85f);
}

// La salida cue se cierra (su dispositivo no admitió la frecuencia nueva): el
// motor para la pre-escucha, deja de alimentar el anillo cue y enruta como un
// equipo sin salida cue; la telemetría ya no dice que suena.
TEST(MotorAudio, SalidaCueCerradaParaLaPreEscucha) {
    Banco b;
    const auto escucha = std::make_shared<prueba::MuestrasEnVector>(std::vector<float>(480000, 0.25f));
    b.motor->instalar_con_datos(nullptr, prueba::datos_con(escucha, 48000), 0, 77, DESTINO_CUE);
    b.motor->pasada();
    EXPECT_GT(b.cue->disponibles(), 0u);
    EXPECT_TRUE(b.estado->cue_activo.load());
    EXPECT_EQ(b.estado->modo_ruteo_cue.load(), 1);

    b.cue_viva->store(false);
    std::vector<float> tirar(65536);
    b.cue->extraer(tirar);
    b.principal->extraer(tirar);
    b.motor->pasada();
    b.motor->publicar();
    EXPECT_FALSE(b.estado->cue_activo.load());
    EXPECT_FALSE(b.motor->decks().cue_render);
    EXPECT_FALSE(b.motor->decks().cue_abierta);
    EXPECT_EQ(b.estado->modo_ruteo_cue.load(), 0);
    EXPECT_EQ(b.cue->disponibles(), 0u);
    EXPECT_EQ(b.principal->disponibles(), 0u);  // nada pasó a la salida principal
    EXPECT_TRUE(b.estado->bit_perfect.load());
}

TEST(MotorAudio, PlayDelDeckBPedidoDuranteSuCargaArrancaAlLlegar) {
    ridazer::comun::CapturaConsola consola;
    struct Caso { const char* despues; bool suena; };
    for (const Caso& c : {Caso{nullptr, true}, Caso{"pause", false}, Caso{"stop", false}}) {
        Banco b;
        b.motor->aplicar(C::CargarDeckB{"/m/dos.flac", 3, 9});
        b.motor->aplicar(C::TransporteDeckB{std::nullopt, "play"});
        if (c.despues) b.motor->aplicar(C::TransporteDeckB{std::nullopt, std::string_view(c.despues)});
        b.motor->instalar_con_datos(nullptr, pista(48000, 0, 95.5), 3, 9, DESTINO_DECK_B);
        EXPECT_EQ(b.motor->decks().b.reproduciendo, c.suena) << (c.despues ? c.despues : "play");
        EXPECT_EQ(b.estado->deck_b_reproduciendo.load(), c.suena);
        // La siguiente pista llega sin "play" pedido tras su carga: espera.
        b.motor->aplicar(C::CargarDeckB{"/m/tres.flac", 4, 10});
        b.motor->instalar_con_datos(nullptr, pista(48000, 0, 60.0), 4, 10, DESTINO_DECK_B);
        EXPECT_FALSE(b.motor->decks().b.reproduciendo);
        EXPECT_FALSE(b.estado->deck_b_reproduciendo.load());
    }
    vaciar_consola_rt();
}

// La pista del deck A llega del trabajador un rato después de pedirla: lo que
// se pidió entretanto manda. Una pausa, una parada o el CUE la dejan parada al
// llegar (y sin sonar en las pasadas siguientes); un "play" o un salto
// posteriores la vuelven a pedir sonando. La carga siguiente, sin nada detrás,
// suena como siempre.
TEST(MotorAudio, UnaPausaPedidaDuranteLaCargaDelDeckAGanaASuLlegada) {
    ridazer::comun::CapturaConsola consola;
    struct Caso {
        const char* nombre;
        std::vector<ComandoMotor> despues;
        bool suena;
    };
    std::vector<Caso> casos;
    casos.push_back({"nada", {}, true});
    casos.push_back({"pause", {}, false});
    casos.back().despues.push_back(C::Pausar{});
    casos.push_back({"stop", {}, false});
    casos.back().despues.push_back(C::Detener{});
    casos.push_back({"cue A", {}, false});
    casos.back().despues.push_back(C::CueDeck{0});
    casos.push_back({"cue B", {}, true});
    casos.back().despues.push_back(C::CueDeck{1});
    casos.push_back({"pause y play", {}, true});
    casos.back().despues.push_back(C::Pausar{});
    casos.back().despues.push_back(C::Reproducir{});
    casos.push_back({"pause y next", {}, true});
    casos.back().despues.push_back(C::Pausar{});
    casos.back().despues.push_back(C::Siguiente{});
    for (Caso& c : casos) {
        Banco b;
        b.motor->aplicar(C::CargarDeckA{"/m/uno.flac", 7, 42});
        for (ComandoMotor& m : c.despues) b.motor->aplicar(std::move(m));
        auto v = b.peticiones_pendientes();
        ASSERT_FALSE(v.empty()) << c.nombre;
        const std::uint64_t secuencia = std::get<PeticionPrecarga::CargarDeckA>(v[0].v).secuencia;
        auto muestras = std::make_shared<prueba::MuestrasEnVector>(prueba::rampa_estereo(48000));
        b.motor->instalar_con_datos(nullptr, prueba::datos_con(muestras, 48000, 0.0, 1.0), 7, 42, DESTINO_DECK_A,
                                    secuencia);
        EXPECT_EQ(b.motor->decks().a.reproduciendo, c.suena) << c.nombre;
        EXPECT_EQ(b.estado->reproduciendo.load(), c.suena) << c.nombre;
        EXPECT_EQ(b.estado->pista_id.load(), 42) << c.nombre;
        const auto p = b.motor->pasada();
        b.motor->publicar();
        EXPECT_EQ(p.muestras > 0, c.suena) << c.nombre;
        EXPECT_EQ(b.estado->reproduciendo.load(), c.suena) << c.nombre;

        // La carga siguiente no arrastra la pausa de la anterior.
        b.motor->aplicar(C::CargarDeckA{"/m/dos.flac", 8, 43});
        b.peticiones_pendientes();
        b.motor->instalar_con_datos(nullptr, prueba::datos_con(muestras, 48000, 0.0, 1.0), 8, 43, DESTINO_DECK_A,
                                    secuencia + 1);
        EXPECT_TRUE(b.motor->decks().a.reproduciendo) << c.nombre;
        EXPECT_TRUE(b.estado->reproduciendo.load()) << c.nombre;
    }

    // Dos cargas seguidas y una pausa tras ambas: ninguna de las dos arranca, ni
    // la anterior que llega primero ni la última.
    Banco b;
    b.motor->aplicar(C::CargarDeckA{"/m/uno.flac", 1, 11});
    b.motor->aplicar(C::CargarDeckA{"/m/dos.flac", 2, 12});
    b.motor->aplicar(C::Pausar{});
    auto v = b.peticiones_pendientes();
    ASSERT_EQ(v.size(), 2u);
    auto muestras = std::make_shared<prueba::MuestrasEnVector>(prueba::rampa_estereo(48000));
    b.motor->instalar_con_datos(nullptr, prueba::datos_con(muestras, 48000, 0.0, 1.0), 1, 11, DESTINO_DECK_A,
                                std::get<PeticionPrecarga::CargarDeckA>(v[0].v).secuencia);
    EXPECT_FALSE(b.motor->decks().a.reproduciendo);
    b.motor->instalar_con_datos(nullptr, prueba::datos_con(muestras, 48000, 0.0, 1.0), 2, 12, DESTINO_DECK_A,
                                std::get<PeticionPrecarga::CargarDeckA>(v[1].v).secuencia);
    EXPECT_FALSE(b.motor->decks().a.reproduciendo);
    EXPECT_FALSE(b.estado->reproduciendo.load());
    // Y el "play" de quien la escucha la arranca.
    b.motor->aplicar(C::Reproducir{});
    EXPECT_GT(b.motor->pasada().muestras, 0u);
    vaciar_consola_rt();
}

TEST(Ducking, BajaEn04sMantieneYSubeEn08s) {
    Ducking d;
    d.bajar(48000);
    float g = 1.0f;
    for (int i = 0; i < 9600; ++i) g = d.avanzar();
    EXPECT_NEAR(g, 1.0f - 0.9f * std::sin(0.5 * M_PI / 2), 1e-4);
    for (int i = 9600; i < 19200; ++i) g = d.avanzar();
    EXPECT_NEAR(g, 0.1f, 1e-6);
    EXPECT_EQ(d.estado(), Ducking::Estado::Abajo);
    for (int i = 0; i < 48000; ++i) g = d.avanzar();
    EXPECT_NEAR(g, 0.1f, 1e-6);
    // Una bajada interrumpida por la subida arranca la subida desde 0,1.
    d.bajar(48000);
    d.avanzar();
    d.subir(48000);
    EXPECT_NEAR(d.avanzar(), 0.1f, 1e-3);
    for (int i = 1; i < 38400; ++i) g = d.avanzar();
    EXPECT_EQ(g, 1.0f);
    EXPECT_EQ(d.estado(), Ducking::Estado::Ninguno);
}

// Una locución suena entera, en orden y sin atenuar, y `locucion_activa` cae al final.
TEST(MotorEnHilo, LocucionSuenaEnteraYLocucionActivaCaeAlFinal) {
    MotorEnHilo m;
    ConsumidorTiempoReal consumidor(*m.principal, true);
    const auto locucion = rampa(96000);  // 1 s a 48 kHz estéreo
    // Mientras la locución atenúa la música el cuadro no va por el camino
    // bit-perfect: sin dither, la cadena deja las muestras como llegan.
    m.comandos->enviar(C::Dither{false});
    m.comandos->enviar(C::ReproducirLocucion{locucion});
    ASSERT_TRUE(m.esperar([&] { return m.estado->locucion_activa.load(); }, 5s));
    ASSERT_TRUE(m.esperar([&] { return !m.estado->locucion_activa.load(); }));
    ASSERT_TRUE(m.esperar([&] { return consumidor.disponibles() == 0; }));
    consumidor.parar();
    auto salida = consumidor.recibidas();
    // El motor renderiza además un cuadro en silencio al agotarse la locución.
    ASSERT_GE(salida.size(), locucion.size());
    EXPECT_TRUE(std::equal(locucion.begin(), locucion.end(), salida.begin()));
    for (std::size_t i = locucion.size(); i < salida.size(); ++i) EXPECT_EQ(salida[i], 0.0f);
    // Tras la locución el motor vuelve a reposo y publica silencio.
    ASSERT_TRUE(m.esperar([&] { return m.estado->pico_l.load() == 0.0f; }, 5s));
}

// Con un consumidor a 48 kHz en tiempo real el motor mantiene el anillo cerca de 24.576.
TEST(MotorEnHilo, MantieneElLlenadoCercaDelObjetivo) {
    MotorEnHilo m;
    ConsumidorTiempoReal consumidor(*m.principal, false);
    m.comandos->enviar(C::ReproducirLocucion{std::vector<float>(48000 * 2 * 20, 0.1f)});
    std::this_thread::sleep_for(400ms);
    const auto cortas_antes = consumidor.cortas();
    const auto lecturas_antes = consumidor.lecturas();
    std::vector<std::uint64_t> llenados;
    for (int i = 0; i < 150; ++i) {
        std::this_thread::sleep_for(10ms);
        llenados.push_back(consumidor.disponibles());
    }
    const auto lecturas = consumidor.lecturas() - lecturas_antes;
    const auto cortas = consumidor.cortas() - cortas_antes;
    consumidor.parar();
    std::sort(llenados.begin(), llenados.end());
    const auto mediana = llenados[llenados.size() / 2];
    EXPECT_GE(mediana, 20000u);
    EXPECT_LE(mediana, 26700u);
    EXPECT_GT(lecturas, 100u);
    EXPECT_LE(cortas * 20, lecturas) << "el dispositivo se quedó sin muestras demasiadas veces";
    EXPECT_GE(m.estado->muestras_en_cola.load(), 1u);
}

// Un motor sin nada que sonar (sin pista, en "play" sin pista, o con la
// salida móvil activa) no ocupa un núcleo: menos del 5 % en dos segundos. Con
// sanitizadores cada publicación cuesta varias veces lo normal: allí sólo se
// mira que no gire (menos de medio núcleo).
TEST(MotorEnHilo, EnReposoNoGastaCpu) {
    const double tope = ridazer::pruebas::CON_SANITIZADORES ? 0.5 : 0.05;
    MotorEnHilo m;
    ASSERT_TRUE(m.esperar([&] { return m.estado->reloj_cpu_listo.load(); }, 5s));
    const clockid_t reloj = m.estado->reloj_cpu_hilo.load();
    auto medir = [&] {
        const double cpu0 = segundos_cpu(reloj);
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(2s);
        const double cpu = segundos_cpu(reloj) - cpu0;
        const double pared = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        return cpu / pared;
    };
    EXPECT_LT(medir(), tope) << "sin pista";
    m.comandos->enviar(C::Reproducir{});
    EXPECT_LT(medir(), tope) << "play sin pista";
    m.movil->store(true);
    m.comandos->enviar(C::ReproducirLocucion{std::vector<float>(48000 * 2 * 30, 0.1f)});
    EXPECT_LT(medir(), tope) << "salida móvil";
}

// Mientras una carga pedida para el deck A viaja, el fin de la pista anterior no
// se publica: quien mira la telemetría ya ve el id nuevo y no debe tomar ese fin
// por el de la pista nueva. Una carga que falla devuelve el fin de la que sonaba.
TEST(MotorAudio, ElFinDeLaPistaAnteriorNoSePublicaMientrasLlegaLaNueva) {
    Banco b;
    // Una pista de 10 ms que termina en las primeras pasadas.
    auto corta = std::make_shared<prueba::MuestrasEnVector>(prueba::rampa_estereo(480));
    b.motor->instalar_con_datos(nullptr, prueba::datos_con(corta, 48000, 0.0, 0.01), 1, 10, DESTINO_DECK_A);
    for (int i = 0; i < 50 && !b.estado->fin_de_pista.load(); ++i) {
        b.motor->pasada();
        b.motor->publicar();
        while (b.principal->disponibles() > 0) {
            std::vector<float> tirar(4096);
            b.principal->extraer(tirar);
        }
    }
    ASSERT_TRUE(b.estado->fin_de_pista.load());

    b.enviar(C::CargarDeckA{"/m/dos.flac", 2, 20});
    b.motor->pasada();
    b.motor->publicar();
    EXPECT_EQ(b.estado->pista_id.load(), 20);
    EXPECT_FALSE(b.estado->fin_de_pista.load());
    b.motor->pasada();
    b.motor->publicar();
    EXPECT_FALSE(b.estado->fin_de_pista.load());

    // Falla la carga: vuelven el id, el índice y el fin de la pista que sonaba.
    auto v = b.peticiones_pendientes();
    ASSERT_EQ(v.size(), 1u);
    PistaPrecargada fallo;
    fallo.fallida = true;
    fallo.secuencia = std::get<PeticionPrecarga::CargarDeckA>(v[0].v).secuencia;
    b.motor->instalar(std::move(fallo));
    b.motor->pasada();
    b.motor->publicar();
    EXPECT_EQ(b.estado->pista_id.load(), 10);
    EXPECT_EQ(b.indice->load(), 1u);
    EXPECT_TRUE(b.estado->fin_de_pista.load());

    // Otra carga que sí llega: la pista nueva suena y no está terminada.
    b.enviar(C::CargarDeckA{"/m/tres.flac", 3, 30});
    b.motor->pasada();
    b.motor->publicar();
    EXPECT_FALSE(b.estado->fin_de_pista.load());
    b.motor->instalar_con_datos(nullptr, pista(48000, 0.0, 100.0, false), 3, 30, DESTINO_DECK_A);
    b.motor->pasada();
    b.motor->publicar();
    EXPECT_EQ(b.estado->pista_id.load(), 30);
    EXPECT_FALSE(b.estado->fin_de_pista.load());
    EXPECT_TRUE(b.estado->reproduciendo.load());
}

// Una pista de 96 kHz empieza en una salida de 48 kHz y la salida conmuta a
// 96 kHz con parte de lo encolado sin sonar: eso se descarta, pero el deck
// vuelve atrás lo que leyó para ello y la pista sigue desde lo último oído.
// Nunca vuelve antes del inicio de la pista (una de hoja CUE, el suyo).
TEST(MotorAudio, UnCambioDeFrecuenciaNoPierdeLoQueAunNoSono) {
    struct Caso {
        const char* nombre;
        double offset;               // segundos
        std::size_t sonadas;         // muestras de salida consumidas antes del cambio
        std::uint64_t cuadro_final;  // cuadro de la pista tras el cambio
    };
    const Caso casos[] = {
        {"a mitad", 0.0, 4800, 4800},           // 2.400 cuadros a 48 kHz = 4.800 de la pista
        {"nada sonó", 0.0, 0, 0},               // vuelve justo al comienzo
        {"hoja CUE", 1.0, 2000, 96000 + 2000},  // desde su offset
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Banco b;
        auto m = std::make_shared<prueba::MuestrasEnVector>(prueba::rampa_estereo(300000));
        b.motor->instalar_con_datos(nullptr, prueba::datos_con(m, 96000, c.offset, 2.0), 0, 1, DESTINO_DECK_A);
        std::size_t encoladas = 0;
        for (int i = 0; i < 3; ++i) encoladas += b.motor->pasada().muestras;
        ASSERT_GT(encoladas, c.sonadas);
        const auto& a = b.motor->decks().a;
        const std::uint64_t leidos = a.posicion / 2 - a.cuadro_inicio();
        std::vector<float> sonado(c.sonadas);
        ASSERT_EQ(b.principal->extraer(sonado), c.sonadas);
        EXPECT_GT(leidos, c.sonadas);  // el deck iba por delante de lo oído

        b.motor->aplicar(C::FrecuenciaMuestreo{96000});
        EXPECT_EQ(b.principal->disponibles(), 0u);
        EXPECT_EQ(a.posicion, 2 * c.cuadro_final);
        EXPECT_TRUE(a.reproduciendo);

        // Lo siguiente que se encola a 96 kHz es ese mismo cuadro de la pista.
        ASSERT_GT(b.motor->pasada().muestras, 0u);
        std::vector<float> siguiente(2);
        ASSERT_EQ(b.principal->extraer(siguiente), 2u);
        EXPECT_NEAR(siguiente[0], static_cast<float>(c.cuadro_final) * 1e-5f, 1e-4f);
    }

    // Sin deck sonando no hay nada que devolver.
    Banco b;
    auto m = std::make_shared<prueba::MuestrasEnVector>(prueba::rampa_estereo(300000));
    b.motor->instalar_con_datos(nullptr, prueba::datos_con(m, 96000, 0.0, 2.0), 0, 1, DESTINO_DECK_A);
    b.motor->pasada();
    b.motor->aplicar(C::Pausar{});
    const std::uint64_t pausado = b.motor->decks().a.posicion;
    b.motor->aplicar(C::FrecuenciaMuestreo{96000});
    EXPECT_EQ(b.motor->decks().a.posicion, pausado);
}
