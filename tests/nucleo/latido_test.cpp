// El latido de la interfaz: vigía de silencio, cambio de pista, cadencia del
// pulso, su texto, el reflejo en la telemetría y el afinador.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "comun/consola.h"
#include "comun/numeros_json.h"
#include "nucleo/latido_pasos.h"
#include "nucleo/latido_ui.h"

namespace ridazer::nucleo {
namespace {

// Start of every telemetry pulse script that latido hands to notificar; pulsos() keeps only the
// scripts that begin with it, and argumentos_pulso strips it before parsing the arguments.
constexpr std::string_view PREFIJO_PULSO =
    "if(window.__pulsoTelemetriaNativa60Fps)window.__pulsoTelemetriaNativa60Fps(";

// Test bench that drives latido one beat at a time. It owns the engine snapshot, the telemetry,
// the shared atomic cells and the EstadoLatido kept between beats. It also records every script
// and every rescue that a beat sends out.
struct Banco {
    motor::EstadoMotorAudio motor;
    remoto::EstadoTelemetria telemetria;
    // Silence counter in milliseconds and rescue count, which latido reads and writes through
    // celdas(); the tests read them back directly after the beats.
    std::atomic<std::uint32_t> silencio_ms{0}, rescates{0};
    std::atomic<bool> rescate_hecho{false}, pureza{true}, con_perdida{false};
    // Kept across calls to latir, so repeat suppression, the memory of the last track and the
    // cadence carry over from one beat to the next; tests install the analizar and afinador
    // callbacks here before beating.
    EstadoLatido estado;
    // Every script passed to notificar, in the order it was emitted.
    std::vector<std::string> guiones;
    // Number of times the beat called rescatar.
    int rescates_enviados = 0;
    // Passed as ticks_gobernador and advanced only after each beat, so the first beat sees 0.
    std::uint64_t ticks = 0;
    // Load level given as nivel_carga; the cadence test shows that levels 0 and 1 pulse every
    // beat, level 2 every second beat and level 3 every fourth beat.
    std::uint8_t nivel = 0;
    bool movil = false;
    bool afinador = false;
    std::vector<float> toma_dac;  // vacía: la toma no copia nada

    // Built anew for each beat. It must refer to the bench's own atomics, because the tests read
    // back what latido stored in them.
    CeldasLatido celdas() { return {silencio_ms, rescates, rescate_hecho, pureza, con_perdida}; }

    // Each pass builds a fresh EntradaLatido from the bench fields, so a test can change motor,
    // nivel, movil or afinador between calls and the next beat sees the change.
    void latir(int veces = 1) {
        for (int i = 0; i < veces; ++i) {
            EntradaLatido in{motor, &telemetria, celdas()};
            in.nivel_carga = nivel;
            in.ticks_gobernador = ticks;
            in.salida_movil = movil;
            in.copiar_toma_dac = [this](std::span<float> d) {
                // Copies only as many samples as both sides hold; with an empty toma_dac the
                // destination keeps whatever latido already put there.
                std::copy_n(toma_dac.begin(), std::min(toma_dac.size(), d.size()), d.begin());
            };
            // Records each script, which lets the tests count pulses, track changes and tuner
            // updates by their prefixes.
            in.notificar = [this](std::string_view g) { guiones.emplace_back(g); };
            in.rescatar = [this] { ++rescates_enviados; };
            in.afinador_activo = afinador;
            // Reference A4 that comes back as the fourth argument of the tuner script, 442.0 in
            // the tuner tests.
            in.a4_referencia_hz = 442.0;
            latido(estado, in);
            ++ticks;  // el gobernador cuenta la pasada después del latido
        }
    }

    // Scripts whose text starts with p; rfind at position 0 can only match a prefix.
    std::vector<std::string> con_prefijo(std::string_view p) const {
        std::vector<std::string> v;
        for (const auto& g : guiones)
            if (g.rfind(p, 0) == 0) v.push_back(g);
        return v;
    }
    std::vector<std::string> pulsos() const { return con_prefijo(PREFIJO_PULSO); }
    std::vector<std::string> cambios_de_pista() const {
        return con_prefijo("if (window.sincronizarPistaActivaDesdeBackend)");
    }
};

// Los argumentos del pulso como arreglo JSON.
nlohmann::json argumentos_pulso(const std::string& g) {
    // Turns a pulse script into its argument list: strip the prefix, check that the text ends in
    // ");" and drop it, then wrap the rest in brackets so the comma-separated arguments parse as
    // one JSON array. For example, prefix + "0.600,true,[1,2]);" becomes [0.600,true,[1,2]].
    std::string_view s(g);
    s.remove_prefix(PREFIJO_PULSO.size());
    EXPECT_EQ(s.substr(s.size() - 2), ");");
    s.remove_suffix(2);
    return nlohmann::json::parse("[" + std::string(s) + "]");
}

// Each beat adds 16 ms while playing below the floor. 218 beats give 3488 ms and no rescue; the
// 219th beat reaches 3504 ms and sends exactly one. The threshold therefore lies above 3488 ms and
// at or below 3504 ms.
TEST(LatidoVigia, RescataUnaVezEnElLatido219DeSilencio) {
    Banco b;
    b.motor.reproduciendo = true;
    b.motor.pico_l = 0.0005f;  // por debajo de -65 dBFS
    b.motor.pico_r = 0.0f;
    comun::CapturaConsola consola;
    b.latir(218);  // 3.488 ms
    EXPECT_EQ(b.rescates_enviados, 0);
    EXPECT_EQ(b.silencio_ms.load(), 3488u);
    b.latir();  // 3.504 ms
    EXPECT_EQ(b.rescates_enviados, 1);
    EXPECT_EQ(b.rescates.load(), 1u);
    EXPECT_TRUE(b.rescate_hecho.load());
    // The rescue also prints LINEA_RESCATE on standard output.
    EXPECT_TRUE(consola.contiene(comun::Flujo::Salida, LINEA_RESCATE));
    // rescate_hecho latches the episode: 300 further silent beats send nothing more.
    b.latir(300);  // el silencio sigue: ningún rescate más
    EXPECT_EQ(b.rescates_enviados, 1);

    // Un latido con sonido reinicia la cuenta; otro episodio entero rescata otra vez.
    b.motor.pico_r = 0.2f;
    // One beat with signal clears both the count and the latch, so a second full run of 219 silent
    // beats rescues again.
    b.latir();
    EXPECT_EQ(b.silencio_ms.load(), 0u);
    EXPECT_FALSE(b.rescate_hecho.load());
    b.motor.pico_r = 0.0f;
    b.latir(218);
    EXPECT_EQ(b.rescates_enviados, 1);
    b.latir();
    EXPECT_EQ(b.rescates_enviados, 2);
}

// Silence only builds up while something is playing. 400 stopped beats leave the count at 0; then
// 100 playing beats give 1600 ms, which is 100 × 16.
TEST(LatidoVigia, ParadoONoNumeroNoCuentan) {
    Banco b;
    b.motor.pico_l = 0.0f;
    b.latir(400);  // parado
    EXPECT_EQ(b.silencio_ms.load(), 0u);
    b.motor.reproduciendo = true;
    b.latir(100);
    EXPECT_EQ(b.silencio_ms.load(), 1600u);
    // A NaN peak is not taken as silence: the count drops back to 0.
    b.motor.pico_l = std::numeric_limits<float>::quiet_NaN();
    b.latir();
    EXPECT_EQ(b.silencio_ms.load(), 0u);
    // Sólo el deck B sonando también cuenta como reproducción.
    b.motor.pico_l = 0.0f;
    b.motor.reproduciendo = false;
    b.motor.deck_b_reproduciendo = true;
    // Starting from 0 ms, 219 beats with only deck B playing reach 3504 ms, enough for the first
    // rescue.
    b.latir(219);
    EXPECT_EQ(b.rescates_enviados, 1);
}

TEST(LatidoPista, AvisaCadaCambioYNuncaElCero) {
    Banco b;
    // Trace of the sequence. The initial 0 sends nothing; 5 and 9 are announced and their repeats
    // are not. The 0 and the -1 are skipped without being remembered. So the 5 after 0 differs
    // from the last announced 9 and goes out, while the 5 after -1 equals the last announced 5 and
    // stays quiet.
    for (std::int64_t id : {0, 5, 5, 9, 9, 0, 5, -1, 5}) {
        b.motor.pista_id = id;
        b.latir();
    }
    const auto cambios = b.cambios_de_pista();
    ASSERT_EQ(cambios.size(), 3u);
    EXPECT_EQ(cambios[0],
              "if (window.sincronizarPistaActivaDesdeBackend) window.sincronizarPistaActivaDesdeBackend(5);");
    EXPECT_NE(cambios[1].find("(9);"), std::string::npos);
    EXPECT_NE(cambios[2].find("(5);"), std::string::npos);
    // The telemetry holds the last id the engine reported.
    EXPECT_EQ(b.telemetria.pista_id.load(), 5);
}

TEST(LatidoPulso, CadenciaSegunElNivelDeCarga) {
    // 60 latidos son un segundo: ~60, ~30 y ~15 pulsos (la posición avanza en cada uno).
    struct Caso {
        std::uint8_t nivel;
        std::size_t pulsos;
    };
    // The position changes on every beat, so no pulse is held back as a repeat and the count
    // measures cadence alone: 60, 60, 30 and 15.
    for (const Caso c : {Caso{0, 60}, Caso{1, 60}, Caso{2, 30}, Caso{3, 15}}) {
        for (bool sonando : {true, false}) {
            Banco b;
            b.nivel = c.nivel;
            b.motor.reproduciendo = sonando;
            int analisis = 0;
            b.estado.analizar = [&](std::span<const float>, std::uint32_t, LecturaAnalizador&) { ++analisis; };
            for (int i = 0; i < 60; ++i) {
                b.motor.tiempo = 0.05f * static_cast<float>(i);
                b.latir();
            }
            EXPECT_EQ(b.pulsos().size(), c.pulsos) << "nivel " << int(c.nivel) << " sonando " << sonando;
            // The analyzer runs once per emitted pulse while playing, and never while stopped.
            EXPECT_EQ(analisis, sonando ? static_cast<int>(c.pulsos) : 0);
        }
    }
}

TEST(LatidoPulso, SoloSaleCuandoCambiaLoQueLlevaALaPagina) {
    // Quieto (en pausa o sonando con la misma lectura), la página recibe el
    // primero y ninguno más; un cambio sale en el latido siguiente, también la
    // vuelta a lo de antes. A nivel 3 sale en el siguiente latido de cadencia.
    struct Caso {
        std::uint8_t nivel;
        bool sonando;
    };
    for (const Caso c : {Caso{0, false}, Caso{0, true}, Caso{3, false}, Caso{3, true}}) {
        SCOPED_TRACE(testing::Message() << "nivel " << int(c.nivel) << " sonando " << c.sonando);
        Banco b;
        b.nivel = c.nivel;
        b.motor.reproduciendo = c.sonando;
        b.motor.tiempo = 10.0f;
        b.toma_dac.assign(MUESTRAS_BLOQUE_VISUAL, c.sonando ? 0.25f : 0.0f);
        // Beats per cadence step; level 3 emits only on every fourth beat.
        const std::size_t paso = c.nivel == 3 ? 4 : 1;
        // Menos pulsos calculados que los que hacen repetir el último.
        const int quieto = static_cast<int>(paso * (PULSOS_REPETIDOS_MAXIMOS - 1));
        // Only the first beat emits; the remaining beats compute the same pulse and stay silent.
        b.latir(quieto);
        ASSERT_EQ(b.pulsos().size(), 1u);
        // The position moves to 10.5 s and then back to 10.0 s. Each change emits one pulse on the
        // next cadence beat, even the return to the earlier value, and argument 2 carries the
        // position.
        for (float t : {10.5f, 10.0f}) {
            const std::size_t antes = b.pulsos().size();
            b.motor.tiempo = t;
            b.latir(static_cast<int>(paso));  // un latido de cadencia
            ASSERT_EQ(b.pulsos().size(), antes + 1) << t;
            EXPECT_EQ(argumentos_pulso(b.pulsos().back())[2], t);
            b.latir(quieto);
            EXPECT_EQ(b.pulsos().size(), antes + 1) << "sin cambios, nada más: " << t;
        }
        // Sonando, la onda que cambia sale en cada latido de cadencia.
        if (c.sonando) {
            const std::size_t antes = b.pulsos().size();
            for (int i = 1; i <= 8; ++i) {
                // A wave that differs at each step makes every cadence beat emit: 8 pulses for 8
                // steps.
                b.toma_dac.assign(MUESTRAS_BLOQUE_VISUAL, 0.25f + 0.01f * static_cast<float>(i));
                b.latir(static_cast<int>(paso));
            }
            EXPECT_EQ(b.pulsos().size(), antes + 8);
        }
        // La telemetría se refleja en cada latido aunque el pulso no salga.
        b.motor.duracion = 77.0f;
        b.latir();
        EXPECT_EQ(b.telemetria.duracion.load(), 77.0f);
    }
}

// En reposo el mismo pulso vuelve a salir uno de cada PULSOS_REPETIDOS_MAXIMOS:
// una página que cargó después del primero (o se recargó) recibe el reposo, y
// la de la ventana no da los pulsos por muertos (sondearía cada 500 ms).
TEST(LatidoPulso, UnoIgualVuelveASalirDeTantoEnTanto) {
    Banco b;
    b.motor.tiempo = 10.0f;
    b.toma_dac.assign(MUESTRAS_BLOQUE_VISUAL, 0.0f);
    b.latir();
    ASSERT_EQ(b.pulsos().size(), 1u);
    // With the constant written as N: the pulse leaves on beat 1, the next N − 1 identical beats
    // stay quiet, and beat N + 1 sends an exact copy.
    b.latir(static_cast<int>(PULSOS_REPETIDOS_MAXIMOS) - 1);
    EXPECT_EQ(b.pulsos().size(), 1u);
    b.latir();
    ASSERT_EQ(b.pulsos().size(), 2u);
    EXPECT_EQ(b.pulsos()[0], b.pulsos()[1]);
}

TEST(LatidoPulso, TextoConSusCatorceArgumentos) {
    Banco b;
    b.motor.reproduciendo = true;
    b.motor.pico_l = 0.5f;
    b.motor.pico_r = 0.9f;
    b.motor.tiempo = 12.345f;
    b.motor.duracion = 200.0f;
    b.motor.fin_de_pista = true;
    // La toma del DAC: cuadro k lleva (k/1000, -k/1000).
    b.toma_dac.resize(MUESTRAS_BLOQUE_VISUAL);
    // Fills 512 interleaved frames: the left sample of frame k is k/1000 and the right is −k/1000.
    for (std::size_t k = 0; k < 512; ++k) {
        b.toma_dac[2 * k] = static_cast<float>(k) / 1000.0f;
        b.toma_dac[2 * k + 1] = -static_cast<float>(k) / 1000.0f;
    }
    // Fixed analyzer reading. The expected text shows that argument 0 comes from the analyzer's
    // pico_l (0.600) rather than the engine's 0.5, and that the last three arguments come from
    // correlacion_fase, iacc and asw.
    b.estado.analizar = [](std::span<const float> x, std::uint32_t, LecturaAnalizador& a) {
        ASSERT_EQ(x.size(), MUESTRAS_BLOQUE_VISUAL);
        a.pico_l = 0.6f;
        a.pico_r = 0.1f;
        a.macro = {0.2f, 0.4f, 0.3f, 0.1f};
        a.correlacion_fase = 0.75f;
        a.iacc = 0.5f;
        a.asw = 50.0f;
        for (std::size_t i = 0; i < a.tercios.size(); ++i) a.tercios[i] = static_cast<float>(i) / 100.0f;
        a.bark.fill(0.3f);
    };
    b.latir();
    const auto pulsos = b.pulsos();
    ASSERT_EQ(pulsos.size(), 1u);
    const std::string& g = pulsos[0];
    EXPECT_LE(g.size(), CAPACIDAD_PULSO);
    // The position 12.345 goes out with two decimals and the duration 200 as 200.00. The two flags
    // follow, then the 31 third-octave values with four decimals, starting with 0.0000 and 0.0100.
    EXPECT_EQ(g.rfind(std::string(PREFIJO_PULSO) + "0.600,0.765,12.35,200.00,true,true,[0.0000,0.0100,", 0), 0u)
        << g.substr(0, 200);
    EXPECT_NE(g.find("],0.340,0.300,0.100,0.750,0.500,50.0);"), std::string::npos);
    auto args = argumentos_pulso(g);
    ASSERT_EQ(args.size(), 14u);
    // Argument 6 carries the 31 tercios values.
    ASSERT_EQ(args[6].size(), 31u);
    ASSERT_EQ(args[7].size(), 256u);
    // The wave argument holds 256 values, which are the left/right pairs of every fourth frame.
    // Index 2k is the left sample of frame 4k, so [2] is 0.004. Index [255] has k = 127 and is the
    // right sample of frame 508, so it is −0.508.
    EXPECT_DOUBLE_EQ(args[7][2].get<double>(), 0.004);  // cuadro 4, izquierdo
    EXPECT_DOUBLE_EQ(args[7][3].get<double>(), -0.004);
    EXPECT_DOUBLE_EQ(args[7][255].get<double>(), -0.508);
    // La telemetría recibe los valores mostrados, el espectro Bark y la onda.
    EXPECT_FLOAT_EQ(b.telemetria.pico_r.load(), 0.765f);
    EXPECT_FLOAT_EQ(b.telemetria.graves.load(), 0.34f);
    EXPECT_FLOAT_EQ(b.telemetria.espectro[47], 0.3f);
    EXPECT_FLOAT_EQ(b.telemetria.onda[0], 0.022f);  // disparo tras la bajada de la muestra 43
    EXPECT_TRUE(b.telemetria.reproduciendo.load());
}

TEST(LatidoPulso, EnPausaSaleConCerosYLaTelemetriaNeutra) {
    Banco b;
    b.motor.pico_l = 0.8f;  // lo último que publicó el motor antes de pausar
    b.motor.tiempo = 30.0f;
    b.motor.duracion = std::numeric_limits<float>::infinity();
    b.telemetria.espectro.fill(0.9f);
    b.toma_dac.assign(MUESTRAS_BLOQUE_VISUAL, 0.5f);
    b.latir();
    const auto pulsos = b.pulsos();
    ASSERT_EQ(pulsos.size(), 1u);
    auto args = argumentos_pulso(pulsos[0]);
    // While paused, the levels and both arrays are zero even though the engine's last peak and the
    // DAC tap still hold signal; the position passes through unchanged.
    EXPECT_EQ(args[0], 0.0);
    EXPECT_EQ(args[2], 30.0);
    EXPECT_EQ(args[3], 0);  // no finito: 0
    EXPECT_EQ(args[4], false);
    for (const auto& v : args[6]) EXPECT_EQ(v, 0.0);
    for (const auto& v : args[7]) EXPECT_EQ(v, 0.0);
    // The paused readings are neutral: correlation 1, iacc 1 and asw 0. The telemetry mirrors
    // them, together with a cleared spectrum and a zero peak.
    EXPECT_EQ(args[11], 1.0);
    EXPECT_EQ(args[12], 1.0);
    EXPECT_EQ(args[13], 0.0);
    EXPECT_EQ(b.telemetria.correlacion_fase.load(), 1.0f);
    EXPECT_EQ(b.telemetria.iacc.load(), 1.0f);
    EXPECT_EQ(b.telemetria.asw.load(), 0.0f);
    EXPECT_EQ(b.telemetria.espectro[0], 0.0f);
    EXPECT_EQ(b.telemetria.pico_l.load(), 0.0f);
}

TEST(LatidoSalida, TomaDelDacOInstantaneaDelMotor) {
    // First value of the wave argument of the most recent pulse.
    auto primera_muestra = [](Banco& b) { return argumentos_pulso(b.pulsos().back())[7][0].get<double>(); };
    Banco b;
    b.motor.reproduciendo = true;
    b.motor.instantanea.fill(0.25f);
    b.toma_dac.assign(MUESTRAS_BLOQUE_VISUAL, 0.5f);
    // By default the wave comes from the DAC tap.
    b.latir();
    EXPECT_EQ(primera_muestra(b), 0.5);
    b.movil = true;  // salida al teléfono: la instantánea del motor
    b.latir();
    EXPECT_EQ(primera_muestra(b), 0.25);
    b.movil = false;
    b.motor.instantanea.fill(0.125f);
    b.toma_dac.assign(MUESTRAS_BLOQUE_VISUAL, 0.0f);  // toma en ceros: también la del motor
    b.latir();
    EXPECT_EQ(primera_muestra(b), 0.125);
}

TEST(LatidoReflejo, CamposDelMotorSinCambios) {
    Banco b;
    auto& m = b.motor;
    m.dac_sr = 96000;
    m.dac_bits = 24;
    m.pcore_audio = 2;
    m.pcore_dac = 3;
    m.bit_perfect = false;
    m.crossfader = 0.8f;
    m.cue_pista_id = 12;
    m.modo_ruteo_cue = 2;
    m.topologia_sala = 1;
    m.es_lossy = true;
    m.deck_b_tiempo = 4.5f;
    // One beat copies each of these engine fields into the telemetry unchanged.
    b.latir();
    auto& t = b.telemetria;
    EXPECT_EQ(t.dac_sr.load(), 96000u);
    EXPECT_EQ(t.dac_bits.load(), 24u);
    EXPECT_EQ(t.pcore_audio.load(), 2u);
    EXPECT_EQ(t.pcore_dac.load(), 3u);
    EXPECT_FALSE(t.bit_perfect.load());
    EXPECT_FLOAT_EQ(t.crossfader.load(), 0.8f);
    EXPECT_EQ(t.cue_pista_id.load(), 12);
    EXPECT_EQ(t.modo_ruteo_cue.load(), 2);
    EXPECT_EQ(t.topologia_sala.load(), 1);
    EXPECT_TRUE(t.es_lossy.load());
    EXPECT_FLOAT_EQ(t.deck_b_tiempo.load(), 4.5f);
    // The shared cells follow in the same beat: with bit_perfect off and es_lossy on, pureza ends
    // false and con_perdida ends true.
    EXPECT_FALSE(b.pureza.load());
    EXPECT_TRUE(b.con_perdida.load());
}

TEST(LatidoReflejo, ModoEspacialDelMotorEnLaTelemetria) {
    Banco b;
    b.motor.modo_inmersivo = 4;
    b.latir();
    EXPECT_EQ(b.telemetria.modo_inmersivo.load(), 4);
    b.motor.modo_inmersivo = 0;
    b.latir();
    EXPECT_EQ(b.telemetria.modo_inmersivo.load(), 0);
}

TEST(LatidoAnalizador, UnaSolaFrecuenciaLaDelAnalizadorDeLaSalida) {
    ridazer::motor::EstadoAnalizador estado = ridazer::motor::crear_estado_analizador();
    std::vector<float> bloque(MUESTRAS_BLOQUE_VISUAL, 0.25f);
    LecturaAnalizador l;
    analizar_salida(estado, bloque, 96000, l);
    // A rate inside the accepted range is adopted as the analyzer's rate.
    EXPECT_EQ(estado.tasa, 96000.0f);
    EXPECT_NEAR(l.pico_l, 0.25f, 1e-6f);
    EXPECT_FLOAT_EQ(l.correlacion_fase, 1.0f);
    analizar_salida(estado, bloque, 500000, l);  // fuera de 22.050..384.000: no cambia
    EXPECT_EQ(estado.tasa, 96000.0f);
    // A zero rate is ignored as well.
    analizar_salida(estado, bloque, 0, l);
    EXPECT_EQ(estado.tasa, 96000.0f);
}

TEST(LatidoAfinador, SinMicrofonoLaFormaNulaCadaLatido) {
    Banco b;
    b.afinador = true;
    // With afinador on and no leer_microfono installed, each beat sends one tuner script with two
    // nulls, 440.0 and the reference 442.0.
    b.latir(3);
    const auto g = b.con_prefijo("if(window.__actualizarAfinador60Fps)");
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[0], "if(window.__actualizarAfinador60Fps)window.__actualizarAfinador60Fps(null,null,440.0,442.0);");
}

TEST(LatidoAfinador, LecturaYEstimacionCada25Latidos) {
    Banco b;
    b.afinador = true;
    b.motor.reproduciendo = true;
    b.motor.pico_l = 0.5f;
    std::vector<float> mic(300, 0.1f);
    int estimaciones = 0;
    b.estado.afinador.leer_microfono = [&]() -> std::optional<std::span<const float>> { return mic; };
    b.estado.afinador.medir = [](std::span<const float> x) -> std::optional<std::pair<std::string, std::string>> {
        // medir returns nothing unless it receives all 300 microphone samples, so the final script
        // shows that the whole capture reached it.
        if (x.size() != 300) return std::nullopt;
        return std::pair<std::string, std::string>{R"({"nota":"A"})", "[]"};
    };
    b.estado.afinador.estimar_a4 = [&](std::span<const float>, std::uint32_t) -> std::optional<double> {
        ++estimaciones;
        return 441.26;
    };
    // medir runs on every beat, giving 50 scripts, while estimar_a4 runs only every 25 beats,
    // twice in 50. Its result of 441.26 is printed as 441.3.
    b.latir(50);
    EXPECT_EQ(estimaciones, 2);
    const auto g = b.con_prefijo("if(window.__actualizarAfinador60Fps)");
    ASSERT_EQ(g.size(), 50u);
    EXPECT_EQ(g.back(), R"(if(window.__actualizarAfinador60Fps)window.__actualizarAfinador60Fps({"nota":"A"},[],441.3,442.0);)");
}

TEST(EmpujesPagina, ElJsonVaSinMenorQueNiSeparadoresDeLinea) {
    nlohmann::json j;
    // The folder name holds "</script>" and the title below holds U+2028 and U+2029.
    // json_para_guion must keep all of them out of the text without changing the value it parses
    // back to.
    j["directorio_raiz"] = "/música/</script><script>alert(1)</script>";
    j["albumes"] = {{{"titulo", "línea\u2028párrafo\u2029fin \\< \"x\""}}};
    const std::string json = j.dump();
    const std::string seguro = comun::json_para_guion(json);
    EXPECT_EQ(seguro.find('<'), std::string::npos) << seguro;
    EXPECT_EQ(seguro.find("\u2028"), std::string::npos);
    EXPECT_EQ(seguro.find("\u2029"), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(seguro), j);  // el mismo valor
    // JSON with nothing to escape comes back identical.
    EXPECT_EQ(comun::json_para_guion("{\"total\":3}"), "{\"total\":3}");
}

}  // namespace
}  // namespace ridazer::nucleo
