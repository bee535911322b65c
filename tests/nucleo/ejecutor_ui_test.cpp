// El ejecutor de la interfaz: qué envía al motor cada orden, qué escribe en la
// consola y en la página, las cargas de deck con su conmutación de reloj, el
// ritmo de 16 ms y el vaciado acotado de la cola.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "apoyo/archivos.h"
#include "apoyo/carpeta_temporal.h"
#include "apoyo/gestor_prueba.h"
#include "banco_ejecutor.h"
#include "comun/consola.h"
#include "comun/hilos.h"
#include "mensajes/actividad.h"
#include "nucleo/arranque.h"
#include "nucleo/ejecutor_ui.h"
#include "nucleo/enlaces_biblioteca.h"
#include "nucleo/manejar_ipc.h"

namespace ridazer::nucleo {
namespace {

using mensajes::ComandoCola;
using mensajes::TextoCompartido;
using pruebas::ejecutor::BancoEjecutor;
using std::chrono::milliseconds;

using C = ComandoCola;

// Líneas de consola propias del ejecutor (sin las de la capa de salida al conmutar el reloj).
std::vector<std::string> lineas_ejecutor(const comun::CapturaConsola& consola) {
    // Walks every captured line in capture order, so the vector keeps the order in which the
    // executor printed; the two skipped markers come from other threads whose timing would make
    // exact comparisons flaky.
    std::vector<std::string> r;
    for (const auto& l : consola.lineas()) {
        if (l.texto.find("[DAC Clock]") != std::string::npos) continue;
        if (l.texto.find("[Blindaje Silicio") != std::string::npos) continue;  // hilo del stream, a su ritmo
        // Lines from the error stream get an "E: " prefix so an expected row can tell a warning
        // from a normal line; for example, the unresolved-track row expects "E: ⚠️ [Do Zevovav] No
        // se pudo resolver…" while the mode switches expect plain text.
        r.push_back((l.flujo == comun::Flujo::Error ? "E: " : "") + l.texto);
    }
    return r;
}

void llenar_biblioteca(BancoEjecutor& b) {
    // The order sets the list positions: a.flac (id 12, 96 kHz) is position 0 and b.flac (id 5, 48
    // kHz) is position 1. A load by id reports that position as its index, so id 5 gives
    // "CargarDeckB{/musica/b.flac,1,5}" and id 12 gives "CargarDeckA{/musica/a.flac,0,12}".
    b.biblioteca->pistas = {{"/musica/a.flac", 12, 0, 96000}, {"/musica/b.flac", 5, 0, 48000}};
}

// One row of the table: a factory for the command, then the exact motor messages, executor console
// lines and page scripts it must produce, each compared in order. An empty vector means nothing at
// all may be produced on that channel.
struct Fila {
    // A factory rather than a value because each run moves its command into ejecutar_comando, so
    // every iteration needs a freshly built one.
    std::function<ComandoCola()> comando;
    std::vector<std::string> motor;
    std::vector<std::string> consola;
    std::vector<std::string> pagina;
};

// Holds at least one row per ComandoCola variant; the test at the end of the loop compares the
// number of distinct variant indices with NUM_VARIANTES, so a new variant fails that check until a
// row for it is added here.
std::vector<Fila> tabla() {
    // Wraps a C string as an optional TextoCompartido so the rows can fill the path field of Pista
    // in one short call.
    const auto r = [](const char* t) { return std::optional<TextoCompartido>(TextoCompartido(t)); };
    // Some rows pin behaviour by absence: "PLAY" and "rewind" send nothing because only the
    // lower-case words play, pause, stop, next and prev map to a motor message, and a
    // CambiarCarpeta to a missing folder produces no output of any kind. Rows for EmitirLocucion
    // show the length change when resampling: 8 samples made at 22050 Hz become n=16 at the 44100
    // Hz output, while 8 samples at 44100 Hz stay n=8.
    return {
        {[] { return C::EqBanda{3, -2.5f, 1}; }, {"BandaEq{3,-2.5,true}"}, {}, {}},
        {[] { return C::Karaoke{}; }, {"ConmutarKaraoke"}, {}, {}},
        {[] { return C::Transporte{"play"}; }, {"Reproducir"}, {}, {}},
        {[] { return C::Transporte{"pause"}; }, {"Pausar"}, {}, {}},
        {[] { return C::Transporte{"stop"}; }, {"Detener"}, {}, {}},
        {[] { return C::Transporte{"next"}; }, {"Siguiente"}, {}, {}},
        {[] { return C::Transporte{"prev"}; }, {"Anterior"}, {}, {}},
        {[] { return C::Transporte{"PLAY"}; }, {}, {}, {}},
        {[] { return C::Transporte{"rewind"}; }, {}, {}, {}},
        {[] { return C::Posicion{42.5}; }, {"Posicionar{42.5}"}, {}, {}},
        {[] { return C::AjustarFxVocal{0.5f, 200.0f, 0.25f}; }, {"FxVocal{0.5,200,0.25}"}, {}, {}},
        // Ruta dada: la biblioteca conoce su frecuencia (48 kHz) y la salida corre a 44,1 kHz.
        {[r] { return C::Pista{std::nullopt, 3, r("/musica/b.flac")}; },
         {"FrecuenciaMuestreo{48000}", "CargarDeckA{/musica/b.flac,3,0}"},
         {"▶ [Motor Audio Instantáneo] Pista #0: /musica/b.flac"},
         {}},
        // Sin ruta: por id, con la posición de la lista como índice.
        {[] { return C::Pista{12, 40, std::nullopt}; },
         {"FrecuenciaMuestreo{96000}", "CargarDeckA{/musica/a.flac,0,12}"},
         {"▶ [Motor Audio Instantáneo] Pista #12: /musica/a.flac"},
         {}},
        {[] { return C::Pista{std::nullopt, 99, std::nullopt}; },
         {},
         {"E: ⚠️ [Do Zevovav] No se pudo resolver la ruta de audio para pista ID None, índice 99"},
         {}},
        {[] { return C::Salida{true}; }, {"SalidaMovil{true}"}, {}, {}},
        {[] { return C::CambiarCarpeta{TextoCompartido("/no/existe/nunca")}; }, {}, {}, {}},
        {[] { return C::GuardarDigicomTags{1, TextoCompartido(), TextoCompartido(), TextoCompartido(), {}}; }, {}, {}, {}},
        // El banco no tiene pista en el deck A (duración 0): el resultado dice que no hubo nada que procesar.
        {[] { return C::ProcesarDigicomAudio{TextoCompartido("normalizar")}; },
         {"ProcesarDigicom{normalizar}"},
         {},
         {R"(if (window.notificarResultadoDigicom) window.notificarResultadoDigicom("normalizar", false);)"}},
        {[] { return C::ConmutarModoExclusivo{false}; },
         {"ModoExclusivo{false}"},
         {"⚡ [Modo Salida] Conmutado a: WASAPI Shared (Convivencia Multitarea)"},
         {}},
        {[] { return C::ConmutarModoExclusivo{true}; },
         {"ModoExclusivo{true}"},
         {"⚡ [Modo Salida] Conmutado a: WASAPI Exclusive Event-Driven (Bypass Mezclador Windows)"},
         {}},
        {[] { return C::AjustarVolumen{0.75f}; }, {"Volumen{0.75}"}, {}, {}},
        {[] { return C::ConmutarFiltroSubsonico{true}; },
         {"FiltroSubsonico{true}"},
         {"🛡️ [Filtro Subsónico 18 Hz] Estado: ACTIVADO (Protección IIR Butterworth 2º orden)"},
         {}},
        {[] { return C::ConmutarFiltroSubsonico{false}; },
         {"FiltroSubsonico{false}"},
         {"🛡️ [Filtro Subsónico 18 Hz] Estado: BYPASS"},
         {}},
        {[] { return C::ConmutarDither{true}; },
         {"Dither{true}"},
         {"✨ [Dither TPDF + Noise Shaping] Estado: ACTIVADO (Linealización cuántica)"},
         {}},
        {[] { return C::ConmutarConvolucionIr{2, true}; },
         {"ConvolucionIr{true,2}"},
         {"🏛️ [Convolución FIR Acústica] Perfil: 2 | Estado: ACTIVADO"},
         {}},
        {[] { return C::ConmutarResampling{1}; },
         {"ModoResampling{1}"},
         {"📈 [Resampler Sinc Polifásico] Modo: 1"},
         {}},
        {[] { return C::ConmutarMiniatura{true}; }, {}, {}, {}},
        {[] { return C::ConmutarAmbienteLounge{2}; },
         {},
         {"🍸 [Vértebra Lounge] Ambiente conmutado a LateClub (Meta: -12.5 LUFS)"},
         {}},
        {[] { return C::ConmutarAmbienteLounge{9}; },
         {},
         {"🍸 [Vértebra Lounge] Ambiente conmutado a DegustacionPura (Meta: -16.0 LUFS)"},
         {}},
        {[] { return C::RegularCrossfaderLounge{1.5f}; }, {"Crossfader{1.5}"}, {}, {}},
        {[] { return C::ConmutarLowSwapLounge{false}; },
         {"FiltroLowSwap{false}"},
         {"🛡️ [Vértebra Lounge] Filtro Low-Swap acústico: BYPASS"},
         {}},
        {[] { return C::ConmutarAutomixLounge{true}; }, {}, {}, {}},
        {[] { return C::ConmutarCueLounge{0, true}; }, {}, {"🎧 [Vértebra Lounge] Auriculares CUE Deck A: ACTIVO"}, {}},
        {[] { return C::ConmutarCueLounge{3, false}; }, {}, {"🎧 [Vértebra Lounge] Auriculares CUE Deck B: MUTED"}, {}},
        {[] { return C::RegularCueMixLounge{2.0f}; }, {}, {}, {}},
        {[] { return C::RegularVolumenCueLounge{2.0f}; }, {}, {}, {}},
        {[] { return C::AjustarIsoladorLounge{1.0f, -2.0f, 3.0f, 1}; }, {"IsoladorDeck{1,-2,3,1}"}, {}, {}},
        {[] { return C::RegularFaderCanalLounge{0.8f, 1}; }, {"FaderCanal{0.8,1}"}, {}, {}},
        {[] { return C::RegularPitchDeck{50.0f, 0}; }, {"PitchDeck{50,0}"}, {}, {}},
        {[] { return C::ConmutarKeylockDeck{1, false}; },
         {"KeylockDeck{false,1}"},
         {"🔒 [Vértebra Lounge] Deck B Keylock / Master Tempo: BYPASS"},
         {}},
        {[] { return C::AjustarFilterFxLounge{-0.5f, 0}; }, {"FiltroFxDeck{-0.5,0}"}, {}, {}},
        {[] { return C::EjecutarLoopDeck{TextoCompartido("reloop"), 1}; }, {"LoopDeck{reloop,1}"}, {}, {}},
        {[] { return C::TransporteCueDeck{1}; }, {"CueDeck{1}"}, {}, {}},
        {[] { return C::ConmutarModoDobleBandeja{false}; }, {"DobleBandeja{false}"}, {}, {}},
        {[] { return C::CargarPistaDeckB{5, 0, std::nullopt}; },
         {"DobleBandeja{true}", "CargarDeckB{/musica/b.flac,1,5}"},
         {"🎛️ [Motor Audio Lock-Free] Cargando pista en Deck B #5: /musica/b.flac"},
         {}},
        {[] { return C::CargarPistaDeckB{std::nullopt, 50, std::nullopt}; }, {}, {}, {}},
        {[] { return C::ControlDeckB{"seek", 12.0}; }, {"TransporteDeckB{12,seek}"}, {}, {}},
        {[] { return C::EmitirLocucion{std::vector<float>(8, 0.1f)}; },
         {"ReproducirLocucion{n=8}"},
         {"🎙️ [Megafonía Audio] Emitiendo locución vocal con Auto-Ducking (-20 dB) en sala"},
         {}},
        // Hecha a otra frecuencia que la actual de la salida (44.100 Hz aquí): se remuestrea.
        {[] { return C::EmitirLocucion{std::vector<float>(8, 0.1f), 22050}; },
         {"ReproducirLocucion{n=16}"},
         {"🎙️ [Megafonía Audio] Emitiendo locución vocal con Auto-Ducking (-20 dB) en sala"},
         {}},
        {[] { return C::EmitirLocucion{std::vector<float>(8, 0.1f), 44100}; },
         {"ReproducirLocucion{n=8}"},
         {"🎙️ [Megafonía Audio] Emitiendo locución vocal con Auto-Ducking (-20 dB) en sala"},
         {}},
        {[] { return C::CortarLocucion{}; }, {"DetenerLocucion"}, {}, {}},
        {[] { return C::ConmutarDuckingManual{true}; }, {"DuckingManual{true}"}, {}, {}},
        {[] { return C::ConmutarTopologiaSala{0.5f, 2}; }, {"TopologiaSala{0.5,2}"}, {}, {}},
        {[] { return C::BibliotecaActualizada{TextoCompartido(R"({"albumes":[]})")}; },
         {},
         {},
         {R"(if (window.recibirBibliotecaActualizada) window.recibirBibliotecaActualizada({"albumes":[]});)"}},
        {[] { return C::ConmutarAfinador{false}; },
         {},
         {},
         {"if(window.__notificarEstadoMicAfinador)window.__notificarEstadoMicAfinador(false, 'Inactivo');"}},
        {[] { return C::CalibrarA4{480.0}; }, {}, {"🎛️ [Afinador de Vanguardia] Referencia calibrada a A4 = 480.0 Hz"}, {}},
        {[] { return C::CambiarTemperamento{7}; }, {}, {"🎛️ [Afinador de Vanguardia] Temperamento conmutado a: Igual12TET"}, {}},
        {[] { return C::CambiarTemperamento{4}; },
         {},
         {"🎛️ [Afinador de Vanguardia] Temperamento conmutado a: WerckmeisterIII"},
         {}},
        {[] { return C::ConfigurarRecintoAcustico{2.5f, 0.25f, 0.5f, 4}; }, {"RecintoFdn{2.5,0.25,0.5,4}"}, {}, {}},
        {[] { return C::ConfigurarCircadianoMarkov{2.1f, 3, true}; },
         {},
         {"🧠 [Córtex IA Circadiano] Configuración: activo=true, cuadrante=3, H_obj=2.10 bits"},
         {}},
        {[] { return C::SonarAcordeKarplus{{}, 30.0f, 0, 0}; }, {}, {}, {}},
        {[] { return C::ConmutarCrossfeed{2}; }, {"ModoEspacial{2}"}, {}, {}},
        {[] { return C::ConfigurarBacch{30.0f, 1.5f, 6.0f}; }, {"ParametrosEspaciales{30,1.5,6}"}, {}, {}},
        {[] { return C::ComandoCd{0}; }, {}, {}, {}},
        {[] { return C::ComandoCd{7}; }, {}, {}, {}},
        {[] { return C::ComandoCuePfl{std::nullopt, std::nullopt, "play", 12}; },
         {"CuePfl{-,/musica/a.flac,play,12}"},
         {},
         {}},
        {[] { return C::ComandoCuePfl{3.5, std::string("/otra/pista.wav"), "seek", 12}; },
         {"CuePfl{3.5,/otra/pista.wav,seek,12}"},
         {},
         {}},
        {[] { return C::ComandoCuePfl{std::nullopt, std::nullopt, "stop", -1}; }, {"CuePfl{-,-,stop,-1}"}, {}, {}},
        {[] { return C::ConfigurarRuteoCue{1.25f, 0.5f, 1}; }, {"ConfigurarCue{1.25,0.5,1}"}, {}, {}},
    };
}

// Runs every row of the table against its own fresh bank, so no state from an earlier command
// (deck mode, clock rate, console) leaks into the next comparison.
TEST(EjecutorUi, CadaVarianteEnviaSuMensajeYEscribeSuLinea) {
    std::set<std::size_t> variantes;
    for (auto& fila : tabla()) {
        // A new BancoEjecutor per row: a row such as CargarPistaDeckB switches the double-tray
        // mode on, which would change what later rows send.
        BancoEjecutor b;
        llenar_biblioteca(b);
        ComandoCola c = fila.comando();
        // The variant index is read before the command is moved away; the set ends up holding one
        // entry per distinct variant covered by the table.
        variantes.insert(c.valor.index());
        // The name is copied out first because c is moved into ejecutar_comando two lines below
        // and the failure messages still need it.
        const std::string nombre(c.nombre());
        comun::CapturaConsola consola;
        ejecutar_comando(b.ctx, std::move(c));
        // Loads by a known track can start a clock switch on another thread; waiting here makes
        // sure its FrecuenciaMuestreo message is already in the sent list before comparing. ASSERT
        // stops the loop on a timeout so later rows are not judged against a stuck bank.
        ASSERT_TRUE(b.esperar_reloj()) << nombre;
        EXPECT_EQ(b.enviados(), fila.motor) << nombre;
        EXPECT_EQ(lineas_ejecutor(consola), fila.consola) << nombre;
        EXPECT_EQ(b.ventana->guiones, fila.pagina) << nombre;
    }
    // Fails when the table misses any variant, for example if ComandoCola gains a new alternative
    // without a matching row.
    EXPECT_EQ(variantes.size(), ComandoCola::NUM_VARIANTES);
}

// Checks the values the executor writes into the beta machine, including how out-of-range inputs
// are held in range.
TEST(EjecutorUi, LasOrdenesLoungeGuardanSuCopiaEnLaMaquinaBeta) {
    BancoEjecutor b;
    auto& m = *b.ctx.maquina_beta;
    // Ambient index 9 maps to DegustacionPura with a -16.0 LUFS target, the same result the
    // table's console line reports.
    ejecutar_comando(b.ctx, C::ConmutarAmbienteLounge{9});
    EXPECT_EQ(m.modo_ambiente, AmbienteLounge::DegustacionPura);
    EXPECT_FLOAT_EQ(m.ambiente.objetivo_lufs, -16.0f);
    ejecutar_comando(b.ctx, C::RegularCrossfaderLounge{1.5f});
    // The requested 1.5 is stored as 1.0, so the crossfader position is held to at most 1.0.
    EXPECT_FLOAT_EQ(m.crossfader.posicion, 1.0f);
    ejecutar_comando(b.ctx, C::RegularCueMixLounge{2.0f});
    ejecutar_comando(b.ctx, C::RegularVolumenCueLounge{2.0f});
    // Both inputs were 2.0: the cue mix is held at 1.0 and the cue volume at 1.5, so the two
    // settings have different upper bounds.
    EXPECT_FLOAT_EQ(m.cue.mezcla, 1.0f);
    EXPECT_FLOAT_EQ(m.cue.volumen, 1.5f);
    ejecutar_comando(b.ctx, C::ConmutarCueLounge{0, true});
    EXPECT_TRUE(m.cue.cue_a);
    ejecutar_comando(b.ctx, C::RegularPitchDeck{50.0f, 1});
    ejecutar_comando(b.ctx, C::RegularPitchDeck{-40.0f, 0});
    // A +50 pitch on deck B gives a speed ratio of 1.25 and a -40 pitch on deck A gives 0.8, so
    // the ratio stays between 0.8 and 1.25 here.
    EXPECT_FLOAT_EQ(m.deck_b.estiramiento.razon_velocidad, 1.25f);
    EXPECT_FLOAT_EQ(m.deck_a.estiramiento.razon_velocidad, 0.8f);
    ejecutar_comando(b.ctx, C::AjustarIsoladorLounge{1.0f, -2.0f, 3.0f, 0});
    EXPECT_FLOAT_EQ(m.aislador_a.medios, -2.0f);
    ejecutar_comando(b.ctx, C::ConmutarAutomixLounge{true});
    EXPECT_TRUE(m.automix->load());

    // The stretcher history and positions are dirtied on purpose so the reset done by switching
    // keylock off becomes observable in the checks below.
    m.deck_a.estiramiento.historias[2][100] = 0.5f;
    m.deck_a.estiramiento.posiciones[1] = 77;
    ejecutar_comando(b.ctx, C::ConmutarKeylockDeck{0, false});
    EXPECT_FALSE(m.deck_a.keylock);
    EXPECT_FALSE(m.deck_a.estiramiento.activo);
    EXPECT_EQ(m.deck_a.estiramiento.historias[2][100], 0.0f);
    // Turning keylock off for deck A clears its history sample and its position counters back to
    // zero, not only the active flag.
    EXPECT_EQ(m.deck_a.estiramiento.posiciones[1], 0u);
    // Deck B was never touched, so its keylock still holds its starting value of true; the command
    // only affects the deck it names.
    EXPECT_TRUE(m.deck_b.keylock);

    ejecutar_comando(b.ctx, C::ConmutarTopologiaSala{0.5f, 2});
    // The room topology order writes its mode into the shared cell as well as sending
    // TopologiaSala to the motor.
    EXPECT_EQ(b.ctx.celdas.topologia_sala->load(), 2);
    ejecutar_comando(b.ctx, C::CalibrarA4{480.0});
    // The console row in the table reports the requested 480.0 Hz, while this check expects the
    // tuner's stored reference to be 460.0 Hz.
    EXPECT_DOUBLE_EQ(b.ctx.afinador->a4_referencia_hz, 460.0);
    ejecutar_comando(b.ctx, C::CambiarTemperamento{7});
    EXPECT_EQ(b.ctx.afinador->temperamento, musica::Temperamento::Igual12TET);
    ejecutar_comando(b.ctx, C::ConmutarMiniatura{true});
    ejecutar_comando(b.ctx, C::ConmutarMiniatura{false});
    // Both toggles reach the window in order, with no merging of repeated or opposite requests.
    EXPECT_EQ(b.ventana->miniaturas, (std::vector<bool>{true, false}));
}

// Checks the activity events emitted for the crossfader and the double-tray mode, in emission
// order.
TEST(EjecutorUi, CrossfaderYDobleBandejaEmitenSusEventos) {
    BancoEjecutor b;
    ejecutar_comando(b.ctx, C::RegularCrossfaderLounge{0.5f});
    ejecutar_comando(b.ctx, C::ConmutarModoDobleBandeja{true});
    ejecutar_comando(b.ctx, C::ConmutarModoDobleBandeja{false});
    auto ev = b.eventos();
    // Exactly three events: one per command, none from the executor's other work.
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[0].codigo, "CROSSFADER_MOVIDO");
    // A position of 0.5 is reported as a percentage: 0.5 × 100 gives "50%".
    EXPECT_EQ(ev[0].descripcion, "Crossfader ajustado a 50%");
    EXPECT_EQ(ev[0].canal, mensajes::CanalEvento::LoungeDj);
    EXPECT_EQ(ev[0].nivel, mensajes::NivelEvento::Info);
    EXPECT_GT(ev[0].timestamp_ms, 0u);
    EXPECT_EQ(ev[1].codigo, "MODO_DOBLE_BANDEJA");
    EXPECT_EQ(ev[1].descripcion, "Doble bandeja activada");
    // Switching double tray off is described as the purist mode being activated, not as the double
    // tray being deactivated.
    EXPECT_EQ(ev[2].descripcion, "Modo purista activado");
}

// The exclusive-mode command sets the DAC cells, and the bit-perfect flag depends also on whether
// the requested and current rates match.
TEST(EjecutorUi, ModoExclusivoFijaLasCeldasDelDac) {
    BancoEjecutor b;
    auto& celdas = b.ctx.salida->celdas;
    ejecutar_comando(b.ctx, C::ConmutarModoExclusivo{false});
    EXPECT_FALSE(celdas.modo_exclusivo);
    // Shared mode always clears bit-perfect here, even though the requested and current rates are
    // equal.
    EXPECT_FALSE(celdas.bit_perfect->load());
    ejecutar_comando(b.ctx, C::ConmutarModoExclusivo{true});
    EXPECT_TRUE(celdas.modo_exclusivo);
    EXPECT_TRUE(celdas.bit_perfect->load());  // las dos frecuencias coinciden
    // The bank's output runs at 44100 Hz, so asking for 96000 Hz makes the rates differ and the
    // next exclusive switch leaves bit-perfect off.
    celdas.tasa_pedida->store(96000);
    ejecutar_comando(b.ctx, C::ConmutarModoExclusivo{true});
    EXPECT_FALSE(celdas.bit_perfect->load());
}

// --- Carga del deck A y reloj del dispositivo ------------------------------

// Espera a que el sondeo de cabecera de la última carga vuelva y lo aplica.
void esperar_sondeo(ContextoBucleUi& ctx) {
    // Polls about every millisecond for up to 5000 tries until a probed rate is applied; when no
    // probe result ever arrives (unsupported or unknown rate) this loop simply runs to its limit
    // and the test continues.
    for (int i = 0; i < 5000 && aplicar_frecuencias_sondeadas(ctx) == 0; ++i)
        std::this_thread::sleep_for(milliseconds(1));
    // La frecuencia que llega puede reabrir la salida en el hilo del reloj.
    for (int i = 0; i < 5000 && !recoger_conmutacion_reloj(ctx); ++i) std::this_thread::sleep_for(milliseconds(1));
}

// A file unknown to the library gets its rate from a header probe on another thread, so the load
// message goes out first and the rate message follows once the probe is applied.
TEST(EjecutorUi, LaCargaPideAlDispositivoLaFrecuenciaDeLaPista) {
    BancoEjecutor b;
    // Un archivo que la biblioteca no conoce: la frecuencia sale de su cabecera,
    // leída en otro hilo; la carga no la espera.
    b.ctx.servicios.frecuencia_de_archivo = [](const std::string& ruta) -> std::optional<std::uint32_t> {
        // Only this path has a known header rate; any other path probes as unknown.
        if (ruta == "/fuera/de/la/biblioteca.flac") return 96000;
        return std::nullopt;
    };
    ejecutar_comando(b.ctx, C::Pista{std::nullopt, 0, TextoCompartido("/fuera/de/la/biblioteca.flac")});
    esperar_sondeo(b.ctx);
    // The order is load first, then rate, the reverse of a load whose rate the library already
    // knows (see the table rows), because the load never waits for the probe.
    EXPECT_EQ(b.enviados(), (std::vector<std::string>{"CargarDeckA{/fuera/de/la/biblioteca.flac,0,0}",
                                                      "FrecuenciaMuestreo{96000}"}));
    // Applying the probed rate switches the device, so the current-rate cell now reads 96000
    // instead of the bank's 44100.
    EXPECT_EQ(b.ctx.salida->celdas.tasa_actual->load(), 96000u);
    // El analizador (del hilo de la interfaz) la toma al recoger la conmutación.
    EXPECT_EQ(b.ctx.salida->analizador.tasa, 96000.0f);

    // Ya a esa frecuencia: el dispositivo informa de que corre a ella y se vuelve a enviar.
    ejecutar_comando(b.ctx, C::Pista{7, 2, TextoCompartido("/fuera/de/la/biblioteca.flac")});
    // The output already runs at 96000 Hz, yet the second load still sends FrecuenciaMuestreo
    // after the probe returns; note that b.enviados() only returns messages sent since its
    // previous call.
    esperar_sondeo(b.ctx);
    EXPECT_EQ(b.enviados(), (std::vector<std::string>{"CargarDeckA{/fuera/de/la/biblioteca.flac,2,7}",
                                                      "FrecuenciaMuestreo{96000}"}));

    // Una frecuencia que el dispositivo no admite: no hay conmutación y la carga sigue.
    b.ctx.servicios.frecuencia_de_archivo = [](const std::string&) { return std::optional<std::uint32_t>(22050); };
    // 22050 Hz is not accepted by the bank's device, so the probe result leads to no switch and
    // only the load message is sent.
    ejecutar_comando(b.ctx, C::Pista{std::nullopt, 0, TextoCompartido("x/y.flac")});
    esperar_sondeo(b.ctx);
    EXPECT_EQ(b.enviados(), (std::vector<std::string>{"CargarDeckA{x/y.flac,0,0}"}));

    // Frecuencia desconocida: nunca se pide 44.100 Hz por defecto.
    b.ctx.servicios.frecuencia_de_archivo = nullptr;
    // With no probe service there is no rate to apply: the load is sent alone, the executor does
    // not fall back to 44100 Hz, and the device stays at its earlier 96000 Hz.
    ejecutar_comando(b.ctx, C::Pista{std::nullopt, 0, TextoCompartido("/sin/cabecera.flac")});
    EXPECT_EQ(b.enviados(), (std::vector<std::string>{"CargarDeckA{/sin/cabecera.flac,0,0}"}));
    EXPECT_EQ(b.ctx.salida->celdas.tasa_actual->load(), 96000u);
}

// Un reescaneo tiene tomado el gestor de la biblioteca: la pista de una hoja
// CUE que se elige en la página (su ruta "…#cue_02" no es un archivo que la
// sonda pueda abrir) conmuta igualmente la salida a su frecuencia, que sale de
// la copia de la lista que la biblioteca publica; la copia sigue a la lista
// cuando ésta se reconstruye.
TEST(EjecutorUi, UnaPistaDeHojaCueConservaSuFrecuenciaDuranteUnReescaneo) {
    // A real library in a temporary folder, so the test exercises the manager lock and the
    // published list copy instead of the bank's fake library.
    pruebas::CarpetaTemporal dir;
    auto gestor = pruebas::gestor_en_carpeta(dir.ruta()).valor();
    // The track path carries a "#cue_02" suffix on a disco.flac that is never created, so the
    // header probe cannot supply its rate and only the library copy can.
    const std::string pista = (dir.ruta() / "Musica" / "disco.flac").string() + "#cue_02";
    // Rewrites the sample rate of every stored track and then rebuilds the cache; the inner block
    // drops the database guard before the rebuild runs under the manager guard.
    const auto fijar_frecuencia = [&](int hz) {
        auto g = gestor->bloquear();
        {
            auto bd = g->base_datos->bloquear();
            ASSERT_TRUE(bd->conexion.ejecutar("UPDATE pistas SET sample_rate = " + std::to_string(hz)).ok());
        }
        biblioteca::reconstruir_cache_biblioteca(*g);
    };
    {
        auto g = gestor->bloquear();
        auto bd = g->base_datos->bloquear();
        // Track 4 is inserted before track 5, so the CUE track sits at list position 1, which is
        // the index expected in "CargarDeckA{…,1,5}".
        ASSERT_TRUE(pruebas::insertar_pistas_prueba(*bd, {{4, "Uno", (dir.ruta() / "Musica" / "uno.flac").string()}, {5, "Dos", pista}}).ok());
    }
    fijar_frecuencia(96000);
    BancoEjecutor b;
    b.ctx.biblioteca = biblioteca_ui(gestor);
    // Uses the real header probe, which answers nothing for this track, so any rate sent must come
    // from the published list copy.
    b.ctx.servicios.frecuencia_de_archivo = frecuencia_cabecera_archivo;
    for (const int hz : {96000, 48000}) {
        // The second round changes the stored rate to 48000 and rebuilds before locking, checking
        // that the published copy follows the rebuilt list.
        if (hz != 96000) fijar_frecuencia(hz);
        // Holding the manager guard for the whole round stands in for a rescan that owns the
        // library while the page picks a track.
        auto reescaneo = gestor->bloquear();
        // Por su id con la ruta que muestra la página, y por su posición en la lista.
        ejecutar_comando(b.ctx, C::Pista{5, 0, TextoCompartido(pista)});
        ASSERT_TRUE(b.esperar_reloj());
        EXPECT_EQ(b.enviados(), (std::vector<std::string>{fmt::format("FrecuenciaMuestreo{{{}}}", hz),
                                                          "CargarDeckA{" + pista + ",1,5}"}));
        EXPECT_EQ(b.ctx.salida->celdas.tasa_actual->load(), static_cast<std::uint32_t>(hz));
        // Loading by list position alone (index 1, no id, no path) resolves the same CUE track and
        // the same rate.
        ejecutar_comando(b.ctx, C::Pista{std::nullopt, 1, std::nullopt});
        ASSERT_TRUE(b.esperar_reloj());
        EXPECT_EQ(b.enviados(), (std::vector<std::string>{fmt::format("FrecuenciaMuestreo{{{}}}", hz),
                                                          "CargarDeckA{" + pista + ",1,5}"}));
    }
}

// Un sondeo lento (un FIFO, un disco que duerme) no detiene la interfaz, y si
// vuelve cuando ya se cargó otra pista, su frecuencia no se aplica.
TEST(EjecutorUi, UnSondeoLentoNoDetieneLaCargaYSuFrecuenciaTardiaSeDescarta) {
    // A probe that blocks must not stall the command, and its answer must be dropped if another
    // load has happened since.
    BancoEjecutor b;
    auto soltar = std::make_shared<std::atomic<bool>>(false);
    // Only "/lenta.flac" blocks, spinning until soltar is set; every other path probes as 48000 at
    // once.
    b.ctx.servicios.frecuencia_de_archivo = [soltar](const std::string& ruta) -> std::optional<std::uint32_t> {
        if (ruta != "/lenta.flac") return 48000;
        while (!soltar->load()) std::this_thread::sleep_for(milliseconds(1));
        return 96000;
    };
    const auto t0 = std::chrono::steady_clock::now();
    ejecutar_comando(b.ctx, C::Pista{std::nullopt, 0, TextoCompartido("/lenta.flac")});
    // Half a second is the bound for ejecutar_comando returning while the probe thread is still
    // stuck.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, milliseconds(500));
    EXPECT_EQ(b.enviados(), (std::vector<std::string>{"CargarDeckA{/lenta.flac,0,0}"}));
    // A second load while the first probe is still blocked; its own probe answers 48000 right away
    // and is applied by the wait below.
    ejecutar_comando(b.ctx, C::Pista{std::nullopt, 0, TextoCompartido("/rapida.flac")});
    esperar_sondeo(b.ctx);
    // Releasing the slow probe now makes its 96000 answer arrive after a newer load, so the second
    // wait sees it arrive and it must be dropped.
    soltar->store(true);
    esperar_sondeo(b.ctx);
    // Only the fast track's load and its 48000 rate appear; the late 96000 never reaches the
    // motor.
    EXPECT_EQ(b.enviados(), (std::vector<std::string>{"CargarDeckA{/rapida.flac,0,0}", "FrecuenciaMuestreo{48000}"}));
    EXPECT_EQ(b.ctx.salida->celdas.tasa_actual->load(), 48000u);
}

// Reabrir el dispositivo a otra frecuencia tarda (aquí 300 ms por stream): el
// hilo de la interfaz sigue con sus pasadas mientras tanto, y el motor recibe
// la frecuencia, la carga y las órdenes que llegaron detrás en su orden; una
// segunda carga con otra frecuencia espera su turno.
TEST(EjecutorUi, UnaConmutacionLentaNoDetieneLasPasadasNiDesordenaElMotor) {
    // CapaLenta delays each stream reopen by retardo_ms, so a clock switch takes measurable time
    // while the loop keeps running.
    auto capa = std::make_shared<pruebas::ejecutor::CapaLenta>();
    BancoEjecutor b(true, capa);
    llenar_biblioteca(b);
    capa->retardo_ms = 300;
    auto& cola = *b.nervio.cola_comandos;
    // The two loads ask for different rates (96 kHz then 48 kHz) with other orders queued between
    // and after them.
    cola.empujar(C::Pista{12, 0, std::nullopt});  // 96 kHz
    cola.empujar(C::Transporte{"pause"});
    cola.empujar(C::Pista{5, 0, std::nullopt});  // 48 kHz
    cola.empujar(C::AjustarVolumen{0.5f});
    // The motor must see each rate just before its own load, and the orders behind each load only
    // after it, in queue order.
    const std::vector<std::string> esperado{"FrecuenciaMuestreo{96000}", "CargarDeckA{/musica/a.flac,0,12}", "Pausar",
                                            "FrecuenciaMuestreo{48000}", "CargarDeckA{/musica/b.flac,1,5}",
                                            "Volumen{0.5}"};

    ControlBucle control;
    // A simulated clock moved 16 ms per iteration, so every call passes the 16 ms pacing check
    // regardless of wall time.
    auto instante = b.ctx.ultima_ejecucion;
    std::vector<std::string> recibidos;
    std::chrono::steady_clock::duration peor{};
    int pasadas = 0;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Stops when all six messages are in or after ten seconds, so a stuck switch shows as a
    // mismatch instead of a hang.
    while (recibidos.size() < esperado.size() && std::chrono::steady_clock::now() < limite) {
        instante += milliseconds(16);
        const auto antes = std::chrono::steady_clock::now();
        // One loop pass, as the window's event loop would run it just before waiting.
        manejar_evento_ui_en(b.ctx, EventoUi{EventoUi::AntesDeEsperar{}, std::nullopt}, control, instante);
        peor = std::max(peor, std::chrono::steady_clock::now() - antes);
        ++pasadas;
        // b.enviados() returns only what was sent since its last call, so the messages are
        // collected pass by pass.
        for (auto& m : b.enviados()) recibidos.push_back(std::move(m));
        // A real 5 ms pause lets the slow reopen thread make progress between passes.
        std::this_thread::sleep_for(milliseconds(5));
    }
    EXPECT_EQ(recibidos, esperado);
    // Cada conmutación reabre la salida principal (al menos 600 ms en total):
    // las pasadas siguen mientras tanto, ninguna cerca de un retardo entero.
    EXPECT_GT(pasadas, 4);
    // No single pass may come close to a 300 ms reopen, so the UI thread never waits for the
    // device.
    EXPECT_LT(peor, milliseconds(100));
    EXPECT_EQ(b.ctx.salida->celdas.tasa_actual->load(), 48000u);
    // After both switches finish no load is left pending behind the clock.
    EXPECT_FALSE(b.ctx.carga_tras_reloj);
}

// Una orden que llega por ejecutar_comando durante la conmutación también
// espera, y cerrar con una conmutación en curso espera a que acabe antes de
// soltar la salida.
TEST(EjecutorUi, DuranteLaConmutacionLasOrdenesDirectasEsperanYElCierreTambien) {
    // The inner block lets the bank be destroyed while a switch is still running, so the teardown
    // path is exercised.
    auto capa = std::make_shared<pruebas::ejecutor::CapaLenta>();
    {
        BancoEjecutor b(true, capa);
        llenar_biblioteca(b);
        capa->retardo_ms = 100;
        ejecutar_comando(b.ctx, C::Pista{5, 0, std::nullopt});
        ejecutar_comando(b.ctx, C::Transporte{"play"});
        // The load waits behind the 100 ms reopen and the play order waits behind the load, so
        // nothing has reached the motor yet.
        EXPECT_TRUE(b.enviados().empty());
        // While the switch is pending a drain executes nothing and returns 0.
        EXPECT_EQ(vaciar_cola(b.ctx), 0u);
        ASSERT_TRUE(b.esperar_reloj());
        // Once the switch is collected the waiting play order runs and the drain reports one
        // command.
        EXPECT_EQ(vaciar_cola(b.ctx), 1u);
        EXPECT_EQ(b.enviados(), (std::vector<std::string>{"FrecuenciaMuestreo{48000}", "CargarDeckA{/musica/b.flac,1,5}",
                                                          "Reproducir"}));
        // Otra conmutación en curso al destruir el contexto.
        ejecutar_comando(b.ctx, C::Pista{12, 0, std::nullopt});
        EXPECT_TRUE(b.ctx.carga_tras_reloj);
    }
    // Reaching this line without a hang or crash is the check: destroying the bank waited for the
    // running switch before releasing the output.
    SUCCEED();
}

// With double-tray mode on, a deck A load neither sends a rate nor switches the device, which
// stays at the bank's 44100 Hz.
TEST(EjecutorUi, ConDobleBandejaElRelojNoSeToca) {
    BancoEjecutor b;
    llenar_biblioteca(b);
    b.estado->modo_doble_bandeja.store(true);
    ejecutar_comando(b.ctx, C::Pista{12, 0, std::nullopt});
    EXPECT_EQ(b.enviados(), (std::vector<std::string>{"CargarDeckA{/musica/a.flac,0,12}"}));
    EXPECT_EQ(b.ctx.salida->celdas.tasa_actual->load(), 44100u);
}

// La página nombra una pista de la biblioteca por su id; la ruta que manda es
// la forma para mostrar (un nombre que no es UTF-8 llega con U+FFFD). La carga
// usa los bytes guardados, y la consola muestra la forma legible.
TEST(EjecutorUi, UnaPistaConIdSeAbrePorSuRutaGuardada) {
    // Checks that a load by id uses the stored path bytes, while the console shows the readable
    // form the page sent.
    BancoEjecutor b;
    llenar_biblioteca(b);
    // The stored path holds a byte that is not valid UTF-8, and it is the third entry, so its list
    // position is 2.
    b.biblioteca->pistas.push_back({std::string("/musica/caf\xE9.flac"), 13, 0, 48000});
    comun::CapturaConsola consola;
    // The page sends the replacement-character form and index 7; the expected message uses the
    // stored bytes and position 2 instead.
    ejecutar_comando(b.ctx, C::Pista{13, 7, TextoCompartido("/musica/caf\uFFFD.flac")});
    ASSERT_TRUE(b.esperar_reloj());
    EXPECT_EQ(b.enviados(), (std::vector<std::string>{"FrecuenciaMuestreo{48000}",
                                                      "CargarDeckA{/musica/caf\xE9.flac,2,13}"}));
    // The console line shows the page's readable form, not the raw stored bytes.
    EXPECT_TRUE(consola.contiene("Pista #13: /musica/caf\uFFFD.flac")) << consola.todo();
    // Un id que la biblioteca no tiene: la ruta dada, como antes.
    ejecutar_comando(b.ctx, C::Pista{99, 1, TextoCompartido("/otra/x.flac")});
    EXPECT_EQ(b.enviados(), (std::vector<std::string>{"CargarDeckA{/otra/x.flac,1,99}"}));
}

// A path with spaces, accents and several slashes is passed to the motor unchanged; with no id the
// id field is 0.
TEST(EjecutorUi, LaRutaConBarrasSeCargaTalCual) {
    BancoEjecutor b;
    ejecutar_comando(b.ctx, C::Pista{std::nullopt, 4, TextoCompartido("/home/u/Música/a b/c.flac")});
    EXPECT_EQ(b.enviados(), (std::vector<std::string>{"CargarDeckA{/home/u/Música/a b/c.flac,4,0}"}));
}

// A busy library is skipped rather than waited on: loads needing it fail or do nothing, and only
// orders that carry their own path go through.
TEST(EjecutorUi, BibliotecaOcupadaNoSeEspera) {
    BancoEjecutor b;
    llenar_biblioteca(b);
    b.biblioteca->ocupada = true;
    comun::CapturaConsola consola;
    // Deck A by id cannot be resolved while busy, producing the single error line with "Some(12)".
    ejecutar_comando(b.ctx, C::Pista{12, 0, std::nullopt});
    // Deck B by id fails silently: no console line and no message.
    ejecutar_comando(b.ctx, C::CargarPistaDeckB{12, 0, std::nullopt});
    // The cue preview carries its own path, so it is sent even while the library is busy; an empty
    // path prints as nothing between the commas, unlike a missing one, which prints as "-".
    ejecutar_comando(b.ctx, C::ComandoCuePfl{std::nullopt, std::string(), "play", 12});
    EXPECT_EQ(lineas_ejecutor(consola),
              (std::vector<std::string>{
                  "E: ⚠️ [Do Zevovav] No se pudo resolver la ruta de audio para pista ID Some(12), índice 0"}));
    EXPECT_EQ(b.enviados(), (std::vector<std::string>{"CuePfl{-,,play,12}"}));
}

// --- Trabajadores, CD, acorde y afinador ------------------------------------

TEST(EjecutorUi, LosTrabajadoresCorrenEnSuHiloConNombre) {
    // Background work (folder rescan, tag correction) must run on threads with the expected names
    // and receive the given arguments.
    BancoEjecutor b;
    std::promise<std::string> reescaneo, digicom;
    // Records the worker's thread name and arguments; a second call would set the promise twice,
    // so only one rescan may reach it.
    b.ctx.servicios.hilo_reescaneo = [&](std::string ruta, std::string texto) {
        reescaneo.set_value(comun::nombre_hilo_actual() + "|" + ruta + "|" + texto);
    };
    b.ctx.servicios.hilo_correccion_digicom = [&](std::uint64_t i, std::optional<std::int64_t> id, std::string t,
                                                  std::string a, std::string al) {
        digicom.set_value(comun::nombre_hilo_actual() + "|" + std::to_string(i) + "|" + std::to_string(id.value_or(-1)) +
                          "|" + t + "|" + a + "|" + al);
    };
    const std::string carpeta = ::testing::TempDir();
    // A folder that does not exist starts no rescan, as shown by the promise being set only once,
    // by the valid folder below.
    ejecutar_comando(b.ctx, C::CambiarCarpeta{TextoCompartido("/no/existe/nunca")});
    ejecutar_comando(b.ctx, C::CambiarCarpeta{TextoCompartido(carpeta)});
    ejecutar_comando(b.ctx,
                     C::GuardarDigicomTags{4, TextoCompartido("T"), TextoCompartido("A"), TextoCompartido(""), 17});
    auto f1 = reescaneo.get_future();
    auto f2 = digicom.get_future();
    ASSERT_EQ(f1.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    ASSERT_EQ(f2.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // The rescan thread is named "ridazer-escaner-carpeta" and receives the folder path in both
    // arguments.
    EXPECT_EQ(f1.get(), "ridazer-escaner-carpeta|" + carpeta + "|" + carpeta);
    // The id 17 arrives as the optional, the index 4 first, and the empty album as an empty last
    // field.
    EXPECT_EQ(f2.get(), "ridazer-digicom-tags|4|17|T|A|");
}

// A chord strum is computed and played within the same drain, at the output's current rate.
TEST(EjecutorUi, ElAcordeSeOyeEnLaMismaPasadaALaFrecuenciaDeLaSalida) {
    BancoEjecutor b;
    std::vector<std::string> pedidos;
    b.ctx.servicios.rasguear_acorde = [&](const std::vector<double>& f, double s, float r, std::uint32_t hz,
                                          std::uint8_t art, std::uint8_t perfil) {
        pedidos.push_back(fmt::format("{} cuerdas, {} s, {} ms, {} Hz, {}, {}", f.size(), s, r, hz, art, perfil));
        return std::vector<float>{0.1f, 0.2f, 0.3f};
    };
    // Clears the activity flag so the check at the end proves the chord marked activity.
    mensajes::ACTIVIDAD_RECIENTE.store(0);
    b.nervio.cola_comandos->empujar(C::SonarAcordeKarplus{{82.4, 110.0, 146.8}, 25.0f, 1, 2});
    // The drain counts two commands: the chord and the playback order it queued, which runs in the
    // same drain.
    EXPECT_EQ(vaciar_cola(b.ctx), 2u);
    // The callback gets 3 strings, 2.6 s, the chord's 25 ms and the output rate of 44100 Hz.
    EXPECT_EQ(pedidos, (std::vector<std::string>{"3 cuerdas, 2.6 s, 25 ms, 44100 Hz, 1, 2"}));
    // Mono duplicado a estéreo intercalado, ya enviado en el mismo vaciado.
    EXPECT_EQ(b.enviados(), (std::vector<std::string>{"ReproducirLocucion{n=6}"}));
    EXPECT_EQ(mensajes::ACTIVIDAD_RECIENTE.load(), 1);
}

// Una ráfaga de acordes desde la página mientras suena uno: sólo esperan los
// últimos ACORDES_EN_ESPERA_MAXIMOS (los más viejos ceden su lugar) y, al
// soltar el rasgueo, suenan el que sonaba y esos, en orden.
TEST(EjecutorUi, UnaRafagaDeAcordesSoloDejaEsperandoLosUltimos) {
    // A burst of chord presses while one strum is blocked: only the newest
    // ACORDES_EN_ESPERA_MAXIMOS stay queued, and older waiting ones are dropped.
    BancoEjecutor b;
    // Uses the real strum worker so the waiting queue and its limit are the ones under test.
    b.ctx.rasgueos = crear_trabajador_rasgueos();
    std::promise<void> soltar, empezado;
    std::shared_future<void> suelto = soltar.get_future().share();
    std::mutex m;
    std::vector<double> rasgueados;
    // Records each chord's first frequency, signals when the first strum starts, then blocks until
    // released so later presses must wait.
    b.ctx.servicios.rasguear_acorde = [&, suelto](const std::vector<double>& f, double, float, std::uint32_t,
                                                  std::uint8_t, std::uint8_t) {
        {
            std::lock_guard<std::mutex> g(m);
            rasgueados.push_back(f.at(0));
            if (rasgueados.size() == 1) empezado.set_value();
        }
        suelto.wait_for(std::chrono::seconds(30));
        return std::vector<float>{0.1f};
    };
    ContextoIpc ipc;
    ipc.cola_comandos = b.nervio.cola_comandos;
    // Each press goes through the IPC handler as page JSON, with frequency 100 + i to identify it.
    auto pulsar = [&](int i) {
        manejar_ipc(ipc, fmt::format(R"({{"accion":"sonar_acorde_karplus","frecuencias":[{}]}})", 100 + i));
    };

    pulsar(0);
    // The first press is drained as one command and handed to the worker, which then blocks.
    EXPECT_EQ(vaciar_cola(b.ctx), 1u);
    ASSERT_EQ(empezado.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    constexpr int RAFAGA = 500;
    constexpr int EN_ESPERA = static_cast<int>(ACORDES_EN_ESPERA_MAXIMOS);
    // 500 presses arrive while the first strum is still blocked.
    for (int i = 1; i <= RAFAGA; ++i) pulsar(i);
    // Drains until the queue is empty, so every press reaches the worker's waiting list before the
    // strum is released.
    while (vaciar_cola(b.ctx) > 0) {
    }
    soltar.set_value();
    b.ctx.rasgueos->esperar_vacio();
    // Expected: the first chord (100.0), then presses RAFAGA − EN_ESPERA + 1 up to RAFAGA; for
    // example, with a limit of 3 that would be 598, 599 and 600, in order.
    std::vector<double> esperados{100.0};
    for (int i = RAFAGA - EN_ESPERA + 1; i <= RAFAGA; ++i)
        esperados.push_back(100.0 + i);
    {
        std::lock_guard<std::mutex> g(m);
        EXPECT_EQ(rasgueados, esperados);
    }
    // Cada acorde rasgueado suena una vez.
    while (vaciar_cola(b.ctx) > 0) {
    }
    const auto enviados = b.enviados();
    // Each strum returned one mono sample, played as n=2 stereo, and each kept chord plays exactly
    // once.
    EXPECT_EQ(std::count(enviados.begin(), enviados.end(), "ReproducirLocucion{n=2}"),
              static_cast<std::ptrdiff_t>(esperados.size()));
}

// Activating twice opens the microphone once, and deactivating closes it and resets its state.
TEST(EjecutorUi, AfinadorAbreUnaVezYCierraElMicrofono) {
    BancoEjecutor b;
    int aperturas = 0;
    // The fake open marks the input open with a nonzero peak and returns a name containing quotes.
    b.ctx.servicios.abrir_microfono = [&](motor::EntradaMicrofono& e) -> comun::Resultado<std::string> {
        ++aperturas;
        e.microfono_abierto = true;
        e.pico_microfono = 0.7f;
        return std::string("Micro \"USB\"");
    };
    comun::CapturaConsola consola;
    ejecutar_comando(b.ctx, C::ConmutarAfinador{true});
    // A second activation does not reopen the device but still notifies the page, with the fixed
    // 'Micrófono Activo' text.
    ejecutar_comando(b.ctx, C::ConmutarAfinador{true});
    EXPECT_EQ(aperturas, 1);
    EXPECT_TRUE(b.ctx.afinador_activo);
    ejecutar_comando(b.ctx, C::ConmutarAfinador{false});
    EXPECT_FALSE(b.ctx.afinador_activo);
    // Deactivation clears the open flag and resets the peak to zero.
    EXPECT_FALSE(b.ctx.entrada_afinador.microfono_abierto);
    EXPECT_EQ(b.ctx.entrada_afinador.pico_microfono, 0.0f);
    // The first script embeds the device name as a double-quoted literal with its quotes escaped;
    // the later two use fixed single-quoted texts.
    EXPECT_EQ(b.ventana->guiones,
              (std::vector<std::string>{
                  R"(if(window.__notificarEstadoMicAfinador)window.__notificarEstadoMicAfinador(true, "Micro \"USB\"");)",
                  "if(window.__notificarEstadoMicAfinador)window.__notificarEstadoMicAfinador(true, 'Micrófono Activo');",
                  "if(window.__notificarEstadoMicAfinador)window.__notificarEstadoMicAfinador(false, 'Inactivo');"}));
    EXPECT_EQ(lineas_ejecutor(consola),
              (std::vector<std::string>{
                  "🎙️ [Afinador de Laboratorio] Entrada abierta: Micro \"USB\"",
                  "🛑 [Afinador de Laboratorio] Micrófono desactivado facultativamente (0 ATP / 0 CPU)"}));
}

// A failed open still leaves the tuner active, reports the error on the error stream and tells the
// page it is inactive with the error text.
TEST(EjecutorUi, AfinadorSinMicrofonoQuedaActivoConElError) {
    BancoEjecutor b;
    b.ctx.servicios.abrir_microfono = [](motor::EntradaMicrofono&) -> comun::Resultado<std::string> {
        return comun::Fallo("No se encontró ningún micrófono o interfaz de entrada conectada.");
    };
    comun::CapturaConsola consola;
    ejecutar_comando(b.ctx, C::ConmutarAfinador{true});
    // The tuner stays active despite the failure.
    EXPECT_TRUE(b.ctx.afinador_activo);
    EXPECT_EQ(lineas_ejecutor(consola),
              (std::vector<std::string>{"E: ⚠️ [Afinador de Laboratorio] Error al abrir mic: No se encontró ningún "
                                        "micrófono o interfaz de entrada conectada."}));
    // The page gets false and the error message as a double-quoted literal.
    EXPECT_EQ(b.ventana->guiones,
              (std::vector<std::string>{"if(window.__notificarEstadoMicAfinador)window.__notificarEstadoMicAfinador("
                                        "false, \"No se encontró ningún micrófono o interfaz de entrada conectada.\");"}));
}

// Con una pista en el deck A el resultado se da por hecho (sin segundo argumento).
TEST(EjecutorUi, TextoDeFueraEntraEnElGuionComoLiteralSeguro) {
    // A 180 s duration means deck A holds a track, so the result call carries only the text
    // argument.
    BancoEjecutor b;
    b.estado->duracion.store(180.0f);
    ejecutar_comando(b.ctx, C::ProcesarDigicomAudio{TextoCompartido("x');alert(1);//</script>\"")});
    ASSERT_EQ(b.ventana->guiones.size(), 1u);
    EXPECT_EQ(b.ventana->guiones[0],
              R"(if (window.notificarResultadoDigicom) window.notificarResultadoDigicom("x');alert(1);//\u003c/script>\"");)");
}

// --- Eventos del bucle y vaciado de la cola ---------------------------------

TEST(EjecutorUi, UnaPasadaCada16msComoMucho) {
    // A pass runs at most once every 16 ms; earlier calls only rearm the wake-up time.
    BancoEjecutor b;
    // Starting 20 ms after the last run makes the first pass due.
    const auto t0 = b.ctx.ultima_ejecucion + milliseconds(20);
    ControlBucle control;
    b.nervio.cola_comandos->empujar(C::Karaoke{});
    manejar_evento_ui_en(b.ctx, EventoUi{EventoUi::AntesDeEsperar{}, std::nullopt}, control, t0);
    EXPECT_EQ(b.enviados(), (std::vector<std::string>{"ConmutarKaraoke"}));
    // After a pass the next wake-up is 16 ms later.
    EXPECT_EQ(control.despertar, t0 + milliseconds(16));
    EXPECT_EQ(b.ctx.celdas.llamadas->load(), 1u);

    // 5 ms después: sólo se rearma el despertar; la orden espera.
    b.nervio.cola_comandos->empujar(C::Karaoke{});
    // A fresh control so the check below proves the early call set the wake-up itself.
    control = {};
    // Only 5 ms later: the queued order waits and the wake-up stays at t0 + 16 ms.
    manejar_evento_ui_en(b.ctx, EventoUi{EventoUi::AntesDeEsperar{}, std::nullopt}, control, t0 + milliseconds(5));
    EXPECT_TRUE(b.enviados().empty());
    EXPECT_EQ(control.despertar, t0 + milliseconds(16));
    EXPECT_EQ(b.ctx.celdas.llamadas->load(), 1u);

    // At exactly 16 ms the pass runs, sends the waiting order and moves the wake-up to t0 + 32 ms.
    manejar_evento_ui_en(b.ctx, EventoUi{EventoUi::AntesDeEsperar{}, std::nullopt}, control, t0 + milliseconds(16));
    EXPECT_EQ(b.enviados(), (std::vector<std::string>{"ConmutarKaraoke"}));
    EXPECT_EQ(control.despertar, t0 + milliseconds(32));
}

// Events are matched by window id: those for id 7 act, those for another id are ignored.
TEST(EjecutorUi, EventosDeVentana) {
    BancoEjecutor b;
    ControlBucle control;
    manejar_evento_ui(b.ctx, EventoUi{EventoUi::Redimensionada{800, 600}, 7}, control);
    // The resize for id 99 is not recorded, as the single "800x600" view at the end shows.
    manejar_evento_ui(b.ctx, EventoUi{EventoUi::Redimensionada{1, 1}, 99}, control);  // otra ventana
    // A close request for another window does not end the loop.
    manejar_evento_ui(b.ctx, EventoUi{EventoUi::CierrePedido{}, 99}, control);
    EXPECT_FALSE(control.salir);
    // An unrelated event sets no wake-up time.
    manejar_evento_ui(b.ctx, EventoUi{EventoUi::Otro{}, std::nullopt}, control);
    EXPECT_FALSE(control.despertar.has_value());
    // A close request for window 7 sets the exit flag.
    manejar_evento_ui(b.ctx, EventoUi{EventoUi::CierrePedido{}, 7}, control);
    EXPECT_TRUE(control.salir);
    EXPECT_EQ(b.ventana->vistas, (std::vector<std::string>{"800x600"}));
}

// Draining a queue that refills itself stops after a bounded number of extra commands so a pass
// always ends.
TEST(EjecutorUi, UnaAvalanchaDeOrdenesNoRetieneLaPasada) {
    BancoEjecutor b;
    // Cada acorde empuja su sonido y otro acorde más: sin tope, el vaciado no acabaría.
    int rasgueos = 0;
    b.ctx.servicios.rasguear_acorde = [&](const std::vector<double>&, double, float, std::uint32_t, std::uint8_t,
                                          std::uint8_t) {
        ++rasgueos;
        b.nervio.cola_comandos->empujar(C::SonarAcordeKarplus{{110.0}, 0.0f, 0, 0});
        return std::vector<float>{};
    };
    // 1000 karaoke toggles plus one chord make 1001 commands present at the start of the drain.
    for (int i = 0; i < 1000; ++i) b.nervio.cola_comandos->empujar(C::Karaoke{});
    b.nervio.cola_comandos->empujar(C::SonarAcordeKarplus{{110.0}, 0.0f, 0, 0});
    // The drain executes the 1001 initial commands plus at most ORDENES_EXTRA_POR_PASADA added
    // during it, then stops.
    EXPECT_EQ(vaciar_cola(b.ctx), 1001u + ORDENES_EXTRA_POR_PASADA);
    // Commands left over stay queued for later passes.
    EXPECT_FALSE(b.nervio.cola_comandos->vacia());

    // Lo que queda se ejecuta en las pasadas siguientes, en orden.
    b.ctx.servicios.rasguear_acorde = [](const std::vector<double>&, double, float, std::uint32_t, std::uint8_t,
                                         std::uint8_t) { return std::vector<float>{}; };
    std::size_t mas = vaciar_cola(b.ctx);
    EXPECT_GT(mas, 0u);
    // The remaining commands all ran and the queue is empty.
    EXPECT_TRUE(b.nervio.cola_comandos->vacia());
}

TEST(EjecutorUi, ElLatidoAvisaDelCambioDePistaYLeeElMicrofonoDelAfinador) {
    // One heartbeat pass tells the page about a new track, sends telemetry, and reads the tuner's
    // microphone.
    BancoEjecutor b;
    // A 65536-sample ring; its consumer becomes the tuner's microphone input.
    auto [productor, consumidor] = motor::crear_anillo_lockfree(65536);
    auto& mic = b.ctx.entrada_afinador;
    mic.microfono = std::make_shared<motor::ConsumidorAnillo>(std::move(consumidor));
    mic.microfono_abierto = true;
    // Gain 2.0 scales the largest magnitude, 0.3 × 2.0 = 0.6, which is the peak checked below.
    mic.ganancia_microfono = 2.0f;
    const std::vector<float> muestras{0.1f, -0.3f, 0.2f};
    productor.empujar(muestras);
    b.ctx.afinador_activo = true;
    // Track id 5 is new to the executor, so the pass must announce it once.
    b.estado->pista_id.store(5);

    ControlBucle control;
    manejar_evento_ui_en(b.ctx, EventoUi{EventoUi::AntesDeEsperar{}, std::nullopt}, control,
                         b.ctx.ultima_ejecucion + milliseconds(16));
    EXPECT_FLOAT_EQ(mic.pico_microfono, 0.6f);
    // All three pushed samples were consumed in this pass.
    EXPECT_EQ(mic.microfono->disponibles(), 0u);
    const auto& g = b.ventana->guiones;
    auto cuenta = [&](std::string_view trozo) {
        return std::count_if(g.begin(), g.end(), [&](const std::string& x) { return x.find(trozo) != std::string::npos; });
    };
    // The track change is announced exactly once and telemetry is sent once per pass.
    EXPECT_EQ(cuenta("window.sincronizarPistaActivaDesdeBackend(5);"), 1);
    EXPECT_EQ(cuenta("if(window.__pulsoTelemetriaNativa60Fps)"), 1);
    // Tres muestras no dan lectura del tono, pero sí las seis cuerdas.
    EXPECT_EQ(cuenta("window.__actualizarAfinador60Fps(null,[{\"numero_cuerda\":6,\"nombre\":\"E2\""), 1);
    // Three samples are too few for a pitch reading (null first argument), yet all six strings are
    // listed, from E2 on string 6 to E4 on string 1.
    EXPECT_EQ(cuenta("{\"numero_cuerda\":1,\"nombre\":\"E4\""), 1);

    // La misma pista no se vuelve a avisar.
    manejar_evento_ui_en(b.ctx, EventoUi{EventoUi::AntesDeEsperar{}, std::nullopt}, control,
                         b.ctx.ultima_ejecucion + milliseconds(16));
    EXPECT_EQ(cuenta("window.sincronizarPistaActivaDesdeBackend(5);"), 1);
}

// The tuner must analyse at the microphone's own rate: a 440 Hz tone must read as A4 at both 16
// kHz and 48 kHz.
TEST(EjecutorUi, ElAfinadorMideALaFrecuenciaDelMicrofono) {
    // Un micrófono de 16 kHz con un La 440 Hz: A4 y la quinta cuerda (La2) vacía.
    for (const std::uint32_t tasa : {16000u, 48000u}) {
        BancoEjecutor b;
        auto [productor, consumidor] = motor::crear_anillo_lockfree(65536);
        auto& mic = b.ctx.entrada_afinador;
        mic.microfono = std::make_shared<motor::ConsumidorAnillo>(std::move(consumidor));
        mic.microfono_abierto = true;
        // The microphone rate differs from the output's 44100 Hz, so using the wrong rate would
        // shift the detected pitch.
        mic.tasa_microfono = tasa;
        // 4096 samples of a 440 Hz sine with amplitude 0.5, generated at the microphone rate.
        std::vector<float> la(4096);
        for (std::size_t i = 0; i < la.size(); ++i)
            la[i] = 0.5f * static_cast<float>(std::sin(2.0 * 3.141592653589793 * 440.0 * static_cast<double>(i) / tasa));
        productor.empujar(la);
        b.ctx.afinador_activo = true;
        ControlBucle control;
        manejar_evento_ui_en(b.ctx, EventoUi{EventoUi::AntesDeEsperar{}, std::nullopt}, control,
                             b.ctx.ultima_ejecucion + milliseconds(16));
        // Se toman 2.048 muestras por latido.
        EXPECT_EQ(mic.microfono->disponibles(), 2048u);
        const auto& g = b.ventana->guiones;
        const auto lectura = std::find_if(g.begin(), g.end(), [](const std::string& x) {
            return x.starts_with("if(window.__actualizarAfinador60Fps)window.__actualizarAfinador60Fps({");
        });
        ASSERT_NE(lectura, g.end()) << tasa;
        EXPECT_NE(lectura->find("\"nota_anglo\":\"A4\""), std::string::npos) << *lectura;
        EXPECT_NE(lectura->find("\"afinado_bloqueado\":true"), std::string::npos) << *lectura;
        // The reading names A4, reports it as locked and ends with two 440.0 arguments.
        EXPECT_TRUE(lectura->ends_with("],440.0,440.0);")) << *lectura;
    }
}

// --- Arranque: el archivo de la línea de órdenes -----------------------------

TEST(ArranqueArchivo, SinArgumentoNoSeEncolaNada) {
    // With no file argument nothing is queued, nothing is printed and a drain has no work.
    BancoEjecutor b;
    comun::CapturaConsola consola;
    encolar_archivo_inicial(*b.nervio.cola_comandos, std::nullopt);
    EXPECT_TRUE(b.nervio.cola_comandos->vacia());
    EXPECT_TRUE(consola.lineas().empty());
    EXPECT_EQ(vaciar_cola(b.ctx), 0u);
}

// A file given on the command line is loaded and played on the first pass, ahead of orders that
// arrived later.
TEST(ArranqueArchivo, LaPrimeraPasadaCargaYReproduce) {
    BancoEjecutor b;
    // Every file probes as 48000 Hz, so the rate message arrives after the probe is applied.
    b.ctx.servicios.frecuencia_de_archivo = [](const std::string&) { return std::optional<std::uint32_t>(48000); };
    comun::CapturaConsola consola;
    mensajes::ACTIVIDAD_RECIENTE.store(0);
    mensajes::ULTIMA_ACTIVIDAD_MS.store(0);
    encolar_archivo_inicial(*b.nervio.cola_comandos, std::string("musica/tema.flac"));
    // Queuing the file marks recent activity and a nonzero last-activity time.
    EXPECT_EQ(mensajes::ACTIVIDAD_RECIENTE.load(), 1);
    EXPECT_GT(mensajes::ULTIMA_ACTIVIDAD_MS.load(), 0u);
    // Otra orden llega (por HTTP) antes de que el bucle corra: va detrás.
    b.nervio.cola_comandos->empujar(C::AjustarVolumen{0.5f});

    ControlBucle control;
    manejar_evento_ui_en(b.ctx, EventoUi{EventoUi::AntesDeEsperar{}, std::nullopt}, control,
                         b.ctx.ultima_ejecucion + milliseconds(16));
    esperar_sondeo(b.ctx);
    // Load and play come first, the later volume order follows, and the probed rate arrives last
    // because the load does not wait for the probe.
    EXPECT_EQ(b.enviados(), (std::vector<std::string>{"CargarDeckA{musica/tema.flac,0,0}", "Reproducir", "Volumen{0.5}",
                                                      "FrecuenciaMuestreo{48000}"}));
    // The console shows the command-line line, then the normal load line with index 0.
    EXPECT_EQ(lineas_ejecutor(consola),
              (std::vector<std::string>{
                  "📂 [Línea de Comandos / Windows Shell] Reproduciendo archivo solicitado: musica/tema.flac",
                  "▶ [Motor Audio Instantáneo] Pista #0: musica/tema.flac"}));
}

// El gobernador pone la actividad a cero al crearse: se crea antes de encolar
// el archivo, cuya reproducción cuenta como actividad del usuario.
TEST(ArranqueArchivo, ElArchivoCuentaComoActividad) {
    // The governor is created inside crear_bucle_con_archivo before the file is queued, so the
    // file's activity survives the reset.
    remoto::NervioSistema nervio = remoto::crear_nervio_sistema();
    comun::CapturaConsola consola;
    mensajes::ACTIVIDAD_RECIENTE.store(0);
    mensajes::ULTIMA_ACTIVIDAD_MS.store(0);
    // Creation with a file leaves activity set and the load queued.
    ContextoBucleUi ctx = crear_bucle_con_archivo(nervio, mensajes::crear_canal_motor(), std::string("tema.flac"));
    EXPECT_EQ(mensajes::ACTIVIDAD_RECIENTE.load(), 1);
    EXPECT_GT(mensajes::ULTIMA_ACTIVIDAD_MS.load(), 0u);
    EXPECT_FALSE(nervio.cola_comandos->vacia());

    // Sin archivo no hay actividad que contar.
    ContextoBucleUi otro = crear_bucle_con_archivo(remoto::crear_nervio_sistema(), mensajes::crear_canal_motor(),
                                                   std::nullopt);
    // Without a file the governor's reset stays: activity is 0.
    EXPECT_EQ(mensajes::ACTIVIDAD_RECIENTE.load(), 0);
    // Resets the global timestamp so later tests start from zero.
    mensajes::ULTIMA_ACTIVIDAD_MS.store(0);
}

// Header rates come from FLAC headers, from FFmpeg for other formats, with the "#cue_NN" suffix
// removed, and without blocking on a FIFO.
TEST(ArranqueArchivo, FrecuenciaDeLaCabecera) {
    const std::string dir = std::string(RIDAZER_FIXTURES) + "/flac/";
    // A FLAC fixture known to be 22050 Hz.
    EXPECT_EQ(frecuencia_cabecera_archivo(dir + "subset-21_-_samplerate_22050Hz.flac"), 22050u);
    // A text file and a missing file both give no rate instead of a guess.
    EXPECT_EQ(frecuencia_cabecera_archivo(dir + "LICENSE.txt"), std::nullopt);
    EXPECT_EQ(frecuencia_cabecera_archivo(dir + "no-existe.flac"), std::nullopt);
    // Una pista de hoja CUE: la del archivo de su hoja.
    EXPECT_EQ(frecuencia_cabecera_archivo(dir + "subset-21_-_samplerate_22050Hz.flac#cue_03"), 22050u);
    EXPECT_EQ(frecuencia_cabecera_archivo(dir + "no-existe.flac#cue_03"), std::nullopt);
    const pruebas::CarpetaTemporal tmp;
    // Lo que no es FLAC la da por FFmpeg: un WAV de 32 kHz (cabecera RIFF y
    // un segundo de silencio de 16 bits en estéreo).
    {
        // Writes v as n little-endian bytes; for example, le(16, 4) gives the bytes 16, 0, 0, 0.
        auto le = [](std::uint32_t v, int n) {
            std::string s;
            for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
            return s;
        };
        // One second of 16-bit stereo at 32000 Hz: 32000 frames × 2 channels × 2 bytes = 128000
        // bytes.
        const std::uint32_t datos = 32000 * 4;
        // Standard RIFF/WAVE layout: chunk size 36 + data, a 16-byte fmt chunk with format 1
        // (PCM), 2 channels, 32000 Hz, 128000 bytes per second, block align 4, 16 bits, then the
        // data chunk.
        const std::string wav = "RIFF" + le(36 + datos, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(2, 2) +
                                le(32000, 4) + le(32000 * 4, 4) + le(4, 2) + le(16, 2) + "data" + le(datos, 4) +
                                std::string(datos, '\0');
        pruebas::escribir_archivo(tmp / "tono.wav", wav);
    }
    // The WAV is not FLAC, so its 32000 Hz comes from the FFmpeg path.
    EXPECT_EQ(frecuencia_cabecera_archivo((tmp / "tono.wav").string()), 32000u);
    // Un FIFO sin escritor bloquearía para siempre al abrirlo: no se abre.
    const std::string fifo = (tmp / "tuberia.flac").string();
    // A FIFO with no writer; opening it for reading would block, so the probe must refuse it
    // without opening.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The FIFO gives no rate, and the call returns instead of hanging.
    EXPECT_EQ(frecuencia_cabecera_archivo(fifo), std::nullopt);
}

}  // namespace
}  // namespace ridazer::nucleo
