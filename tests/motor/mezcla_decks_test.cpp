#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "motor/motor_audio_realtime/decks.h"
#include "motor/motor_audio_realtime/motor.h"
#include "muestras_prueba.h"

using namespace ridazer::motor;
using prueba::datos_con;
using prueba::MuestrasEnVector;
using C = ridazer::mensajes::ComandoMotor;

namespace {

std::shared_ptr<MuestrasEnVector> constante(std::size_t cuadros, float l, float r) {
    std::vector<float> v(2 * cuadros);
    for (std::size_t k = 0; k < cuadros; ++k) {
        v[2 * k] = l;
        v[2 * k + 1] = r;
    }
    return std::make_shared<MuestrasEnVector>(std::move(v));
}

// Un deck cargado y reproduciendo.
void cargar(EstadoDeck& d, DatosPistaMotor datos) {
    d.instalar(nullptr, std::move(datos));
    d.reproduciendo = true;
}

// Un motor sin hilo con su anillo principal, para pruebas de extremo a extremo del render.
struct MotorPrueba {
    std::optional<ConsumidorAnillo> principal;
    std::shared_ptr<EstadoMotorAudio> estado = std::make_shared<EstadoMotorAudio>();
    std::unique_ptr<MotorAudio> motor;
    explicit MotorPrueba(std::uint32_t tasa) {
        ContextoMotor ctx;
        auto [p, k] = crear_anillo_lockfree(65536);
        ctx.anillo_principal.emplace(std::move(p));
        principal.emplace(std::move(k));
        ctx.tasa_dispositivo = tasa;
        ctx.indice_pista = std::make_shared<std::atomic<std::uint64_t>>(0);
        motor = std::make_unique<MotorAudio>(std::move(ctx), estado);
        motor->arrancar_precarga();
    }
    // Renderiza `cuadros` cuadros y los devuelve.
    std::vector<float> render(std::size_t cuadros) {
        std::vector<float> salida;
        std::vector<float> buf(4096);
        while (salida.size() < 2 * cuadros) {
            const std::size_t pedir = std::min<std::size_t>(4096, 2 * cuadros - salida.size());
            const std::size_t n = motor->renderizar_bloque(pedir);
            const std::size_t k = principal->extraer(std::span<float>(buf.data(), n));
            salida.insert(salida.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(k));
            if (n < pedir) break;
        }
        return salida;
    }
};

}  // namespace

TEST(LeyesDeMezcla, CrossfaderRecorteSuaveYAislador) {
    struct Caso { float x, a, b; };
    for (auto c : {Caso{0.0f, 1.0f, 0.0f}, Caso{1.0f, 0.0f, 1.0f}, Caso{0.5f, 0.7071f, 0.7071f},
                   Caso{-3.0f, 1.0f, 0.0f}, Caso{NAN, 1.0f, 0.0f}}) {
        const auto g = ganancias_crossfader(c.x);
        EXPECT_NEAR(g.a, c.a, 1e-4f) << c.x;
        EXPECT_NEAR(g.b, c.b, 1e-4f) << c.x;
    }
    EXPECT_FLOAT_EQ(curva_low_swap(0.5f), 0.5f);
    EXPECT_FLOAT_EQ(curva_low_swap(0.25f), 3 * 0.0625f - 2 * 0.015625f);

    struct Recorte { float entrada, salida, tolerancia; };
    for (auto r : {Recorte{1.5f, 0.999f, 0.0f}, Recorte{-1.5f, -0.999f, 0.0f}, Recorte{0.9f, 0.89996f, 2e-5f},
                   Recorte{0.85f, 0.85f, 0.0f}, Recorte{-0.85f, -0.85f, 0.0f}})
        EXPECT_NEAR(recorte_suave(r.entrada), r.salida, r.tolerancia) << r.entrada;

    EXPECT_FLOAT_EQ(ganancia_aislador({0, 0, 0}), 1.0f);
    EXPECT_EQ(ganancia_aislador({-48, -48, -60}), 0.0f);
    EXPECT_NEAR(ganancia_aislador({-6, -6, -6}), 0.501f, 0.001f);
    EXPECT_NEAR(ganancia_aislador({-48, 0, 0}), 0.67f, 1e-6f);
}

TEST(Decks, LecturaDirectaSubdesbordeYFin) {
    auto m = std::make_shared<MuestrasEnVector>(prueba::rampa_estereo(5000), false);
    EstadoDeck d;
    cargar(d, datos_con(m, 48000));
    ParEstereo p;
    // Nada decodificado: silencio sin avanzar.
    EXPECT_FALSE(leer_deck(d, 48000, p));
    EXPECT_EQ(d.posicion, 0u);
    EXPECT_TRUE(d.reproduciendo);
    // El decodificador llega: las muestras salen exactas y en orden.
    m->decodificar_hasta(2 * 3000);
    std::vector<float> leidas;
    while (leer_deck(d, 48000, p)) {
        leidas.push_back(p.l);
        leidas.push_back(p.r);
    }
    ASSERT_EQ(leidas.size(), 6000u);
    EXPECT_TRUE(std::equal(leidas.begin(), leidas.end(), m->todas().begin()));
    EXPECT_TRUE(d.reproduciendo);  // atrasado, no terminado
    EXPECT_FALSE(d.terminada);
    // La ventana se rellena una vez cada 1.024 cuadros, no por muestra.
    EXPECT_LT(m->copias, 10u);
    m->completar();
    while (leer_deck(d, 48000, p)) {
    }
    EXPECT_EQ(d.posicion, 10000u);
    EXPECT_TRUE(d.terminada);
    EXPECT_FALSE(d.reproduciendo);
}

TEST(Decks, InterpolacionAOtraTasaYVelocidad) {
    struct Caso { std::uint32_t pista, dispositivo; double ratio, paso; };
    for (auto c : {Caso{44100, 48000, 1.0, 0.91875}, Caso{44100, 48000, 1.08, 0.99225},
                   Caso{48000, 48000, 1.5, 1.5}, Caso{48000, 48000, 5.0, 1.0}}) {
        EstadoDeck d;
        cargar(d, datos_con(std::make_shared<MuestrasEnVector>(prueba::rampa_estereo(20000)), c.pista));
        d.ratio = c.ratio;
        ParEstereo p;
        for (int i = 0; i < 1000; ++i) ASSERT_TRUE(leer_deck(d, c.dispositivo, p));
        EXPECT_NEAR(d.posicion_frames, 1000 * c.paso, 1e-6) << c.pista << " " << c.ratio;
        EXPECT_EQ(d.posicion, 2 * static_cast<std::uint64_t>(std::floor(d.posicion_frames)));
        // Interpolación lineal entre los cuadros vecinos de la rampa.
        ASSERT_TRUE(leer_deck(d, c.dispositivo, p));
        EXPECT_NEAR(p.l, (1000 * c.paso) * 1e-5, 1e-6);
        EXPECT_NEAR(p.r, -(1000 * c.paso) * 1e-5, 1e-6);
    }
}

TEST(Decks, BucleYFinDeUnaPistaVirtualDeHojaCue) {
    // Bucle de 96.000 cuadros: vuelve al inicio al llegar al final, hasta quitarlo.
    EstadoDeck d;
    cargar(d, datos_con(std::make_shared<MuestrasEnVector>(prueba::rampa_estereo(300000)), 48000));
    d.posicionar(1.0);
    d.accion_loop("in", 48000);
    ASSERT_EQ(d.loop_inicio, 48000u);
    ASSERT_EQ(d.loop_fin, 48000u + 96000u);
    ParEstereo p;
    for (int i = 0; i < 96000; ++i) ASSERT_TRUE(leer_deck(d, 48000, p));
    EXPECT_FLOAT_EQ(p.l, (48000 + 95999) * 1e-5f);
    for (int vuelta = 0; vuelta < 2; ++vuelta) {
        ASSERT_TRUE(leer_deck(d, 48000, p));
        EXPECT_FLOAT_EQ(p.l, 48000 * 1e-5f) << vuelta;
        for (int i = 1; i < 96000; ++i) ASSERT_TRUE(leer_deck(d, 48000, p));
        EXPECT_FLOAT_EQ(p.l, (48000 + 95999) * 1e-5f);
    }
    d.accion_loop("exit", 48000);
    for (int i = 0; i < 100000; ++i) ASSERT_TRUE(leer_deck(d, 48000, p));
    EXPECT_GT(d.posicion_frames, 144000.0);

    // Pista virtual: 0,5 s desde el offset de 1 s dentro de un archivo de 3 s.
    EstadoDeck v;
    cargar(v, datos_con(std::make_shared<MuestrasEnVector>(prueba::rampa_estereo(3000)), 1000, 1.0, 0.5));
    std::size_t n = 0;
    ASSERT_TRUE(leer_deck(v, 1000, p));
    EXPECT_FLOAT_EQ(p.l, 1000 * 1e-5f);  // empieza en su offset
    for (n = 1; leer_deck(v, 1000, p); ++n) {
    }
    EXPECT_EQ(n, 500u);
    EXPECT_TRUE(v.terminada);
}

TEST(Decks, MezclaDeDosDecks) {
    EstadoDecks m;
    m.doble_bandeja = true;
    m.low_swap = false;
    cargar(m.a, datos_con(constante(10000, 0.4f, 0.4f), 48000, 0, 0, false, 1.6f));
    cargar(m.b, datos_con(constante(10000, 0.2f, 0.2f), 48000));
    struct Caso { float x, esperado; };
    for (auto c : {Caso{0.0f, 0.64f}, Caso{1.0f, 0.2f}, Caso{0.5f, 0.7071f * (0.64f + 0.2f)}}) {
        m.crossfader = c.x;
        preparar_bloque_mezcla(m);
        const auto cuadro = leer_y_mezclar_decks(m, 48000);
        EXPECT_TRUE(cuadro.produjo_a && cuadro.produjo_b);
        EXPECT_NEAR(cuadro.musica.l, c.esperado, 1e-4f) << c.x;
    }
    // Sólo A cargado, B parado: crossfader 0,3 y A a plena ganancia (× 1,6 de sonoridad).
    m.b.reproduciendo = false;
    m.crossfader = 0.3f;
    preparar_bloque_mezcla(m);
    EXPECT_FLOAT_EQ(leer_y_mezclar_decks(m, 48000).musica.l, 0.64f);
    // En un solo deck la sonoridad no se aplica: la pista suena tal cual.
    m.doble_bandeja = false;
    preparar_bloque_mezcla(m);
    EXPECT_EQ(leer_y_mezclar_decks(m, 48000).musica.l, 0.4f);
    // Aislador a −48 dB en las tres bandas: el deck calla (sólo en doble bandeja).
    m.doble_bandeja = true;
    m.isolador[0] = {-48, -48, -48};
    preparar_bloque_mezcla(m);
    EXPECT_EQ(leer_y_mezclar_decks(m, 48000).musica.l, 0.0f);
    m.isolador[0] = {-6, -6, -6};
    preparar_bloque_mezcla(m);
    EXPECT_NEAR(leer_y_mezclar_decks(m, 48000).musica.l, 0.64f * 0.501f, 1e-3f);
    // Recorte suave en doble bandeja: 1,5 sale como 0,999.
    m.isolador[0] = {0, 0, 0};
    m.fader[0] = 1.0f;
    m.a.datos.ganancia_sonoridad = 3.75f;  // 0,4 × 3,75 = 1,5
    preparar_bloque_mezcla(m);
    EXPECT_FLOAT_EQ(leer_y_mezclar_decks(m, 48000).musica.l, 0.999f);
}

TEST(Decks, LowSwapPasaLosGravesPorLaCurvaSuave) {
    EstadoDecks m;
    m.doble_bandeja = true;  // low-swap activo por defecto
    cargar(m.a, datos_con(constante(200000, 0.5f, 0.5f), 48000));
    cargar(m.b, datos_con(constante(200000, 0.2f, 0.2f), 48000));
    struct Caso { float x, esperado; };
    for (auto c : {Caso{0.0f, 0.5f}, Caso{1.0f, 0.2f}, Caso{0.5f, 0.35f}}) {
        m.crossfader = c.x;
        preparar_bloque_mezcla(m);
        CuadroDecks cuadro;
        for (int i = 0; i < 2000; ++i) cuadro = leer_y_mezclar_decks(m, 48000);  // los graves convergen
        // Señal continua: todo es "graves", que cambian de mano por 3x² − 2x³.
        EXPECT_NEAR(cuadro.musica.l, c.esperado, 1e-4f) << c.x;
    }
}

TEST(Decks, FiltroDeUnSoloMandoAtenua) {
    EstadoDecks m;
    const std::size_t n = 48000;
    std::vector<float> seno(2 * n);
    for (std::size_t i = 0; i < n; ++i)
        seno[2 * i] = seno[2 * i + 1] = static_cast<float>(0.5 * std::sin(2 * M_PI * 5000.0 * static_cast<double>(i) / 48000.0));
    cargar(m.a, datos_con(std::make_shared<MuestrasEnVector>(seno), 48000));
    disenar_filtro_deck(m.filtro[0], -1.0f, 48000);  // paso bajo a 200 Hz
    ASSERT_TRUE(m.filtro[0].activo);
    EXPECT_NEAR(m.filtro[0].diseno.frecuencia, 200.0, 1e-6);
    preparar_bloque_mezcla(m);
    float pico = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = leer_y_mezclar_decks(m, 48000);
        if (i > 1000) pico = std::max(pico, std::fabs(c.musica.l));
    }
    EXPECT_LT(pico, 0.5f * 0.01f);
    disenar_filtro_deck(m.filtro[0], 0.02f, 48000);
    EXPECT_FALSE(m.filtro[0].activo);
    for (double s : m.filtro[0].biquad.estado) EXPECT_EQ(s, 0.0);
}

TEST(Decks, EnrutadoCue) {
    EstadoDecks m;
    CuadroDecks c;
    c.produjo_cue = true;
    c.cue = {0.1f, 0.1f};
    // División: programa en un oído, cue en el otro.
    ParEstereo principal{0.2f, 0.4f}, cue;
    m.cue_modo = 0;
    EXPECT_FALSE(enrutar_cue(m, c, principal, cue));
    EXPECT_NEAR(principal.l, 0.4243f, 1e-4f);
    EXPECT_NEAR(principal.r, 0.1414f, 1e-4f);
    EXPECT_FLOAT_EQ(cue.l, 0.1f);
    // Modo 1 sin salida cue propia también divide; con ella el principal no cambia.
    principal = {0.2f, 0.4f};
    m.cue_modo = 1;
    EXPECT_FALSE(enrutar_cue(m, c, principal, cue));
    EXPECT_NEAR(principal.l, 0.4243f, 1e-4f);
    principal = {0.2f, 0.4f};
    m.cue_abierta = true;
    EXPECT_TRUE(enrutar_cue(m, c, principal, cue));
    EXPECT_EQ(principal.l, 0.2f);
    EXPECT_EQ(principal.r, 0.4f);
    // Modo 2: mezcla con volumen 2 y mezcla 0,25; el cue propio se recorta a ±1.
    m.cue_modo = 2;
    m.cue_volumen = 2.0f;
    m.cue_mezcla = 0.25f;
    c.cue = {0.6f, -0.1f};
    principal = {0.2f, 0.4f};
    EXPECT_FALSE(enrutar_cue(m, c, principal, cue));
    EXPECT_NEAR(principal.l, 0.75f * 0.2f + 2.0f * 0.25f * 0.6f, 1e-6f);
    EXPECT_NEAR(principal.r, 0.75f * 0.4f - 2.0f * 0.25f * 0.1f, 1e-6f);
    EXPECT_EQ(cue.l, 1.0f);
    EXPECT_FLOAT_EQ(cue.r, -0.2f);
    // Sin cuadro cue: salida cue en silencio y topología aplicable.
    c.produjo_cue = false;
    EXPECT_TRUE(enrutar_cue(m, c, principal, cue));
    EXPECT_EQ(cue.l, 0.0f);
}

TEST(MotorRender, DuckingBajaA01YVuelve) {
    MotorPrueba mp(1000);  // 1 kHz: 0,4 s son 400 cuadros
    mp.motor->aplicar(C::Dither{false});
    mp.motor->instalar_con_datos(nullptr, datos_con(constante(10000, 0.5f, 0.5f), 1000), 0, 1, DESTINO_DECK_A);
    mp.motor->aplicar(C::ReproducirLocucion{std::vector<float>(2 * 2000, 0.0f)});  // 2 s de silencio
    EXPECT_TRUE(mp.estado->locucion_activa.load());
    const auto s = mp.render(3000);
    ASSERT_EQ(s.size(), 6000u);
    // La posición de la rampa avanza antes de cada cuadro: el cuadro 199 va en 200/400.
    EXPECT_NEAR(s[2 * 199], 0.5f * (1 - 0.9f * std::sin(0.5 * M_PI / 2)), 1e-6f);  // a media bajada
    EXPECT_NEAR(s[2 * 400], 0.05f, 1e-6f);  // 0,1 a los 0,4 s
    EXPECT_NEAR(s[2 * 1999], 0.05f, 1e-6f);  // se mantiene mientras dura
    EXPECT_FALSE(mp.estado->locucion_activa.load());
    // Agotada en el cuadro 2000, la subida va en 400/800 en el cuadro 2400.
    EXPECT_NEAR(s[2 * 2400], 0.5f * (0.1f + 0.9f * std::sin(0.5 * M_PI / 2)), 1e-6f);  // a media subida
    EXPECT_EQ(s[2 * 2801], 0.5f);  // de vuelta en 0,8 s
}

TEST(MotorRender, PistaVirtualEmpiezaEnSuOffsetYSeMideSuTiempoDesdeAhi) {
    MotorPrueba mp(1000);
    auto m = std::make_shared<MuestrasEnVector>(prueba::rampa_estereo(10000));
    mp.motor->instalar_con_datos(nullptr, datos_con(m, 1000, 4.0, 2.5), 0, 9, DESTINO_DECK_A);
    const auto s = mp.render(3000);
    ASSERT_EQ(s.size(), 2u * 2500u);  // termina en su propio final
    EXPECT_TRUE(std::equal(s.begin(), s.end(), m->todas().begin() + 2 * 4000));
    mp.motor->publicar();
    EXPECT_NEAR(mp.estado->tiempo.load(), 2.5f, 1e-4f);
    EXPECT_TRUE(mp.estado->fin_de_pista.load());
}
