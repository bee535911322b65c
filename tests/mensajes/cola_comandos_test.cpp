/*
 * Checks the command queue and the activity globals. Each ComandoCola variant must carry a fixed
 * tag and name, and commands must leave the queue in FIFO order, including ones pushed while it is
 * being drained. Payloads must arrive intact, with TextoCompartido passed by reference count
 * rather than copied, and a destroyed queue must release whatever it still holds. Under eight
 * concurrent producers no command may be lost and each producer's order must be kept.
 * marcar_actividad_en must turn a clock reading into a millisecond stamp and raise
 * ACTIVIDAD_RECIENTE only from 0 to 1. The activity tests set the global atomics and reset them
 * afterwards because they are shared state.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "mensajes/actividad.h"
#include "mensajes/cola_comandos.h"
#include "mensajes/comando_cola.h"

using namespace ridazer::mensajes;
using C = ComandoCola;

// Tags are fixed numbers in declaration order. Since the table must have exactly NUM_VARIANTES
// entries, no variant carries 1, 12, 14, 42, 48 or 49. Adding a variant breaks the size assertion
// until it gets a row here.
TEST(ComandoCola, EtiquetasYNombresEnOrdenDeclarado) {
    struct Caso {
        ComandoCola comando;
        int etiqueta;
        const char* nombre;
    };
    const Caso casos[] = {
        {C::EqBanda{}, 2, "EqBanda"},
        {C::Karaoke{}, 3, "Karaoke"},
        {C::Transporte{"play"}, 4, "Transporte"},
        {C::Posicion{}, 5, "Posicion"},
        {C::AjustarFxVocal{}, 6, "AjustarFxVocal"},
        {C::Pista{}, 7, "Pista"},
        {C::Salida{}, 8, "Salida"},
        {C::CambiarCarpeta{}, 9, "CambiarCarpeta"},
        {C::GuardarDigicomTags{}, 10, "GuardarDigicomTags"},
        {C::ProcesarDigicomAudio{}, 11, "ProcesarDigicomAudio"},
        {C::ConmutarModoExclusivo{}, 13, "ConmutarModoExclusivo"},
        {C::AjustarVolumen{}, 15, "AjustarVolumen"},
        {C::ConmutarFiltroSubsonico{}, 16, "ConmutarFiltroSubsonico"},
        {C::ConmutarDither{}, 17, "ConmutarDither"},
        {C::ConmutarConvolucionIr{}, 18, "ConmutarConvolucionIr"},
        {C::ConmutarResampling{}, 19, "ConmutarResampling"},
        {C::ConmutarMiniatura{}, 20, "ConmutarMiniatura"},
        {C::ConmutarAmbienteLounge{}, 21, "ConmutarAmbienteLounge"},
        {C::RegularCrossfaderLounge{}, 22, "RegularCrossfaderLounge"},
        {C::ConmutarLowSwapLounge{}, 23, "ConmutarLowSwapLounge"},
        {C::ConmutarAutomixLounge{}, 24, "ConmutarAutomixLounge"},
        {C::ConmutarCueLounge{}, 25, "ConmutarCueLounge"},
        {C::RegularCueMixLounge{}, 26, "RegularCueMixLounge"},
        {C::RegularVolumenCueLounge{}, 27, "RegularVolumenCueLounge"},
        {C::AjustarIsoladorLounge{}, 28, "AjustarIsoladorLounge"},
        {C::RegularFaderCanalLounge{}, 29, "RegularFaderCanalLounge"},
        {C::RegularPitchDeck{}, 30, "RegularPitchDeck"},
        {C::ConmutarKeylockDeck{}, 31, "ConmutarKeylockDeck"},
        {C::AjustarFilterFxLounge{}, 32, "AjustarFilterFxLounge"},
        {C::EjecutarLoopDeck{}, 33, "EjecutarLoopDeck"},
        {C::TransporteCueDeck{}, 34, "TransporteCueDeck"},
        {C::ConmutarModoDobleBandeja{}, 35, "ConmutarModoDobleBandeja"},
        {C::CargarPistaDeckB{}, 36, "CargarPistaDeckB"},
        {C::ControlDeckB{"play", {}}, 37, "ControlDeckB"},
        {C::EmitirLocucion{}, 38, "EmitirLocucion"},
        {C::CortarLocucion{}, 39, "CortarLocucion"},
        {C::ConmutarDuckingManual{}, 40, "ConmutarDuckingManual"},
        {C::ConmutarTopologiaSala{}, 41, "ConmutarTopologiaSala"},
        {C::BibliotecaActualizada{}, 43, "BibliotecaActualizada"},
        {C::ConmutarAfinador{}, 44, "ConmutarAfinador"},
        {C::CalibrarA4{}, 45, "CalibrarA4"},
        {C::CambiarTemperamento{}, 46, "CambiarTemperamento"},
        {C::ConfigurarRecintoAcustico{}, 47, "ConfigurarRecintoAcustico"},
        {C::ConfigurarCircadianoMarkov{}, 50, "ConfigurarCircadianoMarkov"},
        {C::SonarAcordeKarplus{}, 51, "SonarAcordeKarplus"},
        {C::ConmutarCrossfeed{}, 52, "ConmutarCrossfeed"},
        {C::ConfigurarBacch{}, 53, "ConfigurarBacch"},
        {C::ComandoCd{}, 54, "ComandoCd"},
        {C::ComandoCuePfl{}, 55, "ComandoCuePfl"},
        {C::ConfigurarRuteoCue{}, 56, "ConfigurarRuteoCue"},
    };
    ASSERT_EQ(std::size(casos), ComandoCola::NUM_VARIANTES);
    for (const auto& c : casos) {
        EXPECT_EQ(c.comando.etiqueta(), c.etiqueta) << c.nombre;
        EXPECT_EQ(c.comando.nombre(), c.nombre);
    }
    // An index one past the last variant maps to tag 0.
    EXPECT_EQ(etiqueta_de_indice(ComandoCola::NUM_VARIANTES), 0);
}

TEST(ColaComandos, FifoVaciaYEmpujeDuranteElVaciado) {
    auto cola = crear_cola_comandos();
    EXPECT_FALSE(sacar_comando(*cola).has_value());
    EXPECT_TRUE(cola->vacia());

    empujar_comando(*cola, C::Pista{std::nullopt, 0, TextoCompartido("/m/a.flac")});
    empujar_comando(*cola, C::Transporte{"play"});

    // Vaciado como el del ejecutor: lo que se empuja dentro sale en el mismo vaciado.
    std::vector<int> etiquetas;
    bool acorde_empujado = false;
    // Mirrors a drain loop that keeps popping until empty. The EmitirLocucion pushed after the
    // first pop comes out in this same loop, behind the two commands already queued: tags 7, 4,
    // 38.
    while (auto c = sacar_comando(*cola)) {
        etiquetas.push_back(c->etiqueta());
        if (!acorde_empujado) {
            empujar_comando(*cola, C::EmitirLocucion{{0.1f, 0.2f}});
            acorde_empujado = true;
        }
    }
    EXPECT_EQ(etiquetas, (std::vector<int>{7, 4, 38}));
    EXPECT_TRUE(cola->vacia());
}

TEST(ColaComandos, CargaIntactaYTextosSinCopiar) {
    ColaComandos cola;
    // Textos vacíos (sin título, artista ni álbum) viajan sin cambios.
    empujar_comando(cola, C::GuardarDigicomTags{5, {}, {}, {}, {}});
    TextoCompartido json("{\"albumes\":[]}");
    // The buffer's address is kept so the test can later show the popped command points at the
    // same storage.
    const void* dir = json.direccion();
    empujar_comando(cola, C::BibliotecaActualizada{json});
    empujar_comando(cola, C::EmitirLocucion{std::vector<float>(4096, 0.5f)});

    auto a = sacar_comando(cola);
    ASSERT_TRUE(a && a->es<C::GuardarDigicomTags>());
    const auto* tags = a->como<C::GuardarDigicomTags>();
    EXPECT_EQ(tags->indice, 5u);
    EXPECT_TRUE(tags->titulo.empty() && tags->artista.empty() && tags->album.empty());

    auto b = sacar_comando(cola);
    ASSERT_TRUE(b && b->es<C::BibliotecaActualizada>());
    EXPECT_EQ(b->como<C::BibliotecaActualizada>()->json.direccion(), dir);
    // Two references remain: the local json and the command held in b. The queued copy was
    // released when the command was popped.
    EXPECT_EQ(json.cuenta_referencias(), 2);

    auto c = sacar_comando(cola);
    ASSERT_TRUE(c && c->es<C::EmitirLocucion>());
    EXPECT_EQ(c->como<C::EmitirLocucion>()->muestras.size(), 4096u);
}

TEST(ColaComandos, AlDestruirseLiberaLoPendiente) {
    TextoCompartido ruta("/musica");
    {
        ColaComandos cola;
        for (int i = 0; i < 10; ++i) empujar_comando(cola, C::CambiarCarpeta{ruta});
        // One reference for ruta itself plus one per queued command makes 11.
        EXPECT_EQ(ruta.cuenta_referencias(), 11);
        (void)sacar_comando(cola);
    }
    // Back to 1: the popped command was discarded at once, and the queue's destructor released the
    // nine still pending.
    EXPECT_EQ(ruta.cuenta_referencias(), 1);
}

// Ocho productores a la vez con el consumidor sacando mientras tanto: no se
// pierde nada y cada productor conserva su orden.
TEST(ColaComandos, OchoProductoresNoPierdenNadaYConservanSuOrden) {
    constexpr int PRODUCTORES = 8;
    // Eight producers times 20000 commands means 160000 must arrive.
    constexpr int POR_PRODUCTOR = 20000;
    auto cola = crear_cola_comandos();
    std::atomic<int> listos{0};
    std::atomic<bool> salida{false};
    std::vector<std::thread> hilos;
    for (int p = 0; p < PRODUCTORES; ++p) {
        // Each thread reports ready, then spins until salida is set, so all eight push at the same
        // time.
        hilos.emplace_back([&, p] {
            listos.fetch_add(1);
            while (!salida.load()) std::this_thread::yield();
            for (int i = 0; i < POR_PRODUCTOR; ++i) {
                marcar_actividad();
                // The producer goes in the high 32 bits of banda and the sequence number in the
                // low 32. For example, p = 3 and i = 5 gives 0x0000000300000005.
                empujar_comando(*cola, C::EqBanda{(std::uint64_t(p) << 32) | std::uint64_t(i), 0.0f, 1});
            }
        });
    }
    while (listos.load() < PRODUCTORES) std::this_thread::yield();
    salida.store(true);

    std::vector<std::int64_t> siguiente(PRODUCTORES, 0);
    int recibidos = 0;
    bool en_orden = true;
    // With a two-minute limit, a lost command ends the loop with a failed count instead of hanging
    // the test.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (recibidos < PRODUCTORES * POR_PRODUCTOR && std::chrono::steady_clock::now() < limite) {
        auto c = sacar_comando(*cola);
        if (!c) {
            std::this_thread::yield();
            continue;
        }
        const auto* eq = c->como<C::EqBanda>();
        ASSERT_NE(eq, nullptr);
        const int p = int(eq->banda >> 32);
        const std::int64_t i = std::int64_t(eq->banda & 0xffffffffu);
        ASSERT_LT(p, PRODUCTORES);
        // The sequence read for producer p must be exactly the next one expected for it. A gap or
        // repeat clears en_orden, but counting carries on from the received value.
        if (i != siguiente[p]) en_orden = false;
        siguiente[p] = i + 1;
        ++recibidos;
    }
    for (auto& h : hilos) h.join();
    EXPECT_TRUE(en_orden);
    EXPECT_EQ(recibidos, PRODUCTORES * POR_PRODUCTOR);
    for (int p = 0; p < PRODUCTORES; ++p) EXPECT_EQ(siguiente[p], POR_PRODUCTOR);
    // After all producers have joined and every command has been counted, the queue must be empty.
    EXPECT_FALSE(sacar_comando(*cola).has_value());
}

// Lo que el arranque empujó sale antes que lo que otro hilo empuja después,
// aunque ese otro hilo haya empujado más comandos.
TEST(ColaComandos, EmpujesDeHilosDistintosSalenEnOrdenDeCompletarse) {
    auto cola = crear_cola_comandos();
    empujar_comando(*cola, C::Pista{std::nullopt, 0, TextoCompartido("/m/x.flac")});
    empujar_comando(*cola, C::Transporte{"play"});
    std::thread otro([&] {
        for (int i = 0; i < 5; ++i) empujar_comando(*cola, C::Posicion{double(i)});
    });
    // The join finishes all five Posicion pushes before Karaoke is pushed. Completion order gives
    // 7, 4, five 5s, then 3.
    otro.join();
    empujar_comando(*cola, C::Karaoke{});
    std::vector<int> etiquetas;
    while (auto c = sacar_comando(*cola)) etiquetas.push_back(c->etiqueta());
    EXPECT_EQ(etiquetas, (std::vector<int>{7, 4, 5, 5, 5, 5, 5, 3}));
}

TEST(Actividad, SelloYSubidaDelNivel) {
    using namespace std::chrono;
    ACTIVIDAD_RECIENTE.store(0);
    ULTIMA_ACTIVIDAD_MS.store(0);

    // 1.7e9 s plus 123.999999 ms is truncated, not rounded, to 1700000000123 ms.
    const system_clock::time_point t{seconds(1'700'000'000) + nanoseconds(123'999'999)};
    marcar_actividad_en(t);
    EXPECT_EQ(ULTIMA_ACTIVIDAD_MS.load(), 1'700'000'000'123u);
    EXPECT_EQ(ACTIVIDAD_RECIENTE.load(), 1);

    // Reloj antes de 1970: el sello es 0 y el nivel sube igual de 0 a 1.
    ACTIVIDAD_RECIENTE.store(0);
    // A time before 1970 stamps 0 but still raises the level from 0 to 1.
    marcar_actividad_en(system_clock::time_point{seconds(-86400)});
    EXPECT_EQ(ULTIMA_ACTIVIDAD_MS.load(), 0u);
    EXPECT_EQ(ACTIVIDAD_RECIENTE.load(), 1);

    // Un nivel del gobernador (2 o 3) no se toca.
    for (std::uint8_t nivel : {std::uint8_t{2}, std::uint8_t{3}}) {
        ACTIVIDAD_RECIENTE.store(nivel);
        marcar_actividad();
        EXPECT_EQ(ACTIVIDAD_RECIENTE.load(), nivel);
    }
    const auto ahora = sello_actividad_ms(system_clock::now());
    // The last marcar_actividad must have stamped the current time, within 5 s.
    EXPECT_GE(ULTIMA_ACTIVIDAD_MS.load() + 5000, ahora);
    EXPECT_GT(ULTIMA_ACTIVIDAD_MS.load(), 1'700'000'000'000u);
    // Resets the shared globals so other tests start from zero.
    ACTIVIDAD_RECIENTE.store(0);
    ULTIMA_ACTIVIDAD_MS.store(0);
}
