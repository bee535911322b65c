#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "comun/consola.h"
#include "motor/motor_audio_realtime/motor.h"
#include "motor/precarga_worker.h"

using namespace ridazer::motor;
using namespace std::chrono_literals;
using ridazer::comun::CapturaConsola;
using ridazer::comun::Fallo;
using ridazer::comun::Flujo;
using C = ridazer::mensajes::ComandoMotor;

namespace {

// Una biblioteca de prueba: pistas "/m/pista_<i>.flac" con id 100 + i, y
// filas de hoja CUE por id.
class BibliotecaPrueba : public ResolutorPistas {
public:
    explicit BibliotecaPrueba(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            pistas_.push_back({static_cast<std::int64_t>(100 + i), "/m/pista_" + std::to_string(i) + ".flac"});
    }
    std::optional<FilaPistaCue> fila_pista(std::int64_t id) override {
        auto it = filas.find(id);
        if (it == filas.end()) return std::nullopt;
        return it->second;
    }
    std::vector<PistaSaltable> pistas_activas() override { return pistas_; }
    std::map<std::int64_t, FilaPistaCue> filas;

private:
    std::vector<PistaSaltable> pistas_;
};

// Un cargador que anota lo que se le pide y falla para las rutas marcadas.
struct CargadorPrueba {
    struct Llamada {
        std::string ruta;
        double offset, duracion;
    };
    std::mutex m;
    std::vector<Llamada> llamadas;
    std::map<std::string, std::string> fallos;  // ruta → texto del error

    CargadorPista funcion() {
        return [this](const std::string& ruta, double offset, double duracion)
                   -> ridazer::comun::Resultado<std::shared_ptr<PistaEnRam>> {
            std::lock_guard<std::mutex> g(m);
            llamadas.push_back({ruta, offset, duracion});
            auto it = fallos.find(ruta);
            if (it != fallos.end()) return Fallo(it->second);
            return std::shared_ptr<PistaEnRam>{};  // la pista en sí no importa aquí
        };
    }
    std::vector<std::string> rutas() {
        std::lock_guard<std::mutex> g(m);
        std::vector<std::string> v;
        for (auto& l : llamadas) v.push_back(l.ruta);
        return v;
    }
};

struct Trabajador {
    std::shared_ptr<BibliotecaPrueba> biblioteca;
    CargadorPrueba cargador;
    CeldaIndicePista indice = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::mutex m_acordes;
    std::vector<std::pair<std::int64_t, std::uint64_t>> acordes;  // (id, índice) de cada preparación
    std::shared_ptr<CanalPistasPrecargadas> respuestas = std::make_shared<CanalPistasPrecargadas>();
    ContextoPrecarga ctx;

    explicit Trabajador(std::size_t pistas) : biblioteca(std::make_shared<BibliotecaPrueba>(pistas)) {
        ctx.resolutor = biblioteca;
        ctx.indice_pista = indice;
        ctx.cargar = cargador.funcion();
        ctx.acordes = [this](const std::filesystem::path&, std::int64_t id, std::uint64_t i) {
            std::lock_guard<std::mutex> g(m_acordes);
            acordes.emplace_back(id, i);
        };
    }
    std::vector<PistaPrecargada> atender(PeticionPrecarga p) {
        atender_peticion_precarga(ctx, std::move(p), *respuestas);
        std::vector<PistaPrecargada> v;
        while (auto r = respuestas->intentar_recibir()) v.push_back(std::move(*r));
        return v;
    }
    // Las preparaciones corren en su propio hilo: se esperan un poco.
    std::size_t acordes_lanzados(std::size_t esperados) {
        for (int i = 0; i < 1000; ++i) {
            {
                std::lock_guard<std::mutex> g(m_acordes);
                if (acordes.size() >= esperados) return acordes.size();
            }
            std::this_thread::sleep_for(5ms);
        }
        std::lock_guard<std::mutex> g(m_acordes);
        return acordes.size();
    }
};

}  // namespace

TEST(PrecargaWorker, PosicionesDeSalto) {
    struct Caso {
        std::uint64_t n, actual;
        std::int64_t delta;
        std::vector<std::uint64_t> esperadas;
    };
    const Caso casos[] = {
        {3, 2, +1, {0, 1, 2}},               // la actual, la última
        {10, 0, -1, {9, 8, 7, 6, 5}},
        {1, 0, +1, {0}},
        {0, 0, +1, {}},
        {10, 7, +1, {8, 9, 0, 1, 2}},
        {4, 1000, -1, {3, 2, 1, 0}},         // un índice fuera de la lista también da vueltas
        {5, ~0ull, +1, {1, 2, 3, 4, 0}},     // sin desbordar
    };
    for (const auto& c : casos) EXPECT_EQ(posiciones_salto(c.n, c.actual, c.delta), c.esperadas) << c.n << " " << c.actual;
}

TEST(PrecargaWorker, ResuelvePistasVirtualesDeHojaCue) {
    BibliotecaPrueba b(0);
    b.filas[7] = {240.0, 180.0};
    auto r = resolver_pista_cue(&b, "/m/directo en vivo.flac#cue_03", 7);
    EXPECT_EQ(r.ruta, "/m/directo en vivo.flac");
    EXPECT_EQ(r.offset_segundos, 240.0);
    EXPECT_EQ(r.duracion_segundos, 180.0);
    // Sin fila: el archivo entero desde el principio, con la duración del archivo.
    r = resolver_pista_cue(&b, "/m/directo en vivo.flac#cue_03", 8);
    EXPECT_EQ(r.ruta, "/m/directo en vivo.flac");
    EXPECT_EQ(r.offset_segundos, 0.0);
    EXPECT_EQ(r.duracion_segundos, 0.0);
    r = resolver_pista_cue(nullptr, "/m/a.flac#cue_01#cue_02", 7);
    EXPECT_EQ(r.ruta, "/m/a.flac");
    // Sin sufijo: tal cual, sin mirar la biblioteca.
    r = resolver_pista_cue(&b, "/m/cue_03.flac", 7);
    EXPECT_EQ(r.ruta, "/m/cue_03.flac");
    EXPECT_EQ(r.offset_segundos, 0.0);
}

TEST(PrecargaWorker, CargasDeDecksYPreEscucha) {
    CapturaConsola consola;
    Trabajador t(0);
    t.biblioteca->filas[42] = {240.0, 180.0};

    auto v = t.atender({PeticionPrecarga::CargarDeckA{3, 42, "/m/album.flac#cue_02", 9}});
    ASSERT_EQ(v.size(), 1u);
    EXPECT_FALSE(v[0].fallida);
    EXPECT_EQ(v[0].destino, DESTINO_DECK_A);
    EXPECT_EQ(v[0].indice, 3u);
    EXPECT_EQ(v[0].pista_id, 42);
    ASSERT_EQ(t.cargador.llamadas.size(), 1u);
    EXPECT_EQ(t.cargador.llamadas[0].ruta, "/m/album.flac");
    EXPECT_EQ(t.cargador.llamadas[0].offset, 240.0);
    EXPECT_EQ(t.cargador.llamadas[0].duracion, 180.0);
    EXPECT_EQ(t.acordes_lanzados(1), 1u);

    v = t.atender({PeticionPrecarga::CargarDeckB{5, 6, "/m/b.flac"}});
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].destino, DESTINO_DECK_B);
    EXPECT_EQ(v[0].indice, 5u);
    EXPECT_EQ(t.acordes_lanzados(2), 2u);

    v = t.atender({PeticionPrecarga::CargarCuePfl{11, "/m/c.flac"}});
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].destino, DESTINO_CUE);
    EXPECT_EQ(v[0].indice, 0u);
    EXPECT_EQ(v[0].pista_id, 11);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(t.acordes_lanzados(2), 2u);  // la pre-escucha no prepara acordes

    // Fallos: una línea por carga, con la ruta pedida (sin resolver). El deck A
    // avisa al motor; B y la pre-escucha no responden.
    t.cargador.fallos["/m/album.flac"] = "Formato de archivo no soportado para RAM: x";
    v = t.atender({PeticionPrecarga::CargarDeckA{4, 42, "/m/album.flac#cue_02", 10}});
    ASSERT_EQ(v.size(), 1u);
    EXPECT_TRUE(v[0].fallida);
    EXPECT_FALSE(v[0].pista);
    EXPECT_EQ(v[0].secuencia, 10u);
    EXPECT_TRUE(consola.contiene(Flujo::Error, "❌ [Estómago Pre-Cargador] Fallo en Deck A (/m/album.flac#cue_02): "
                                               "Formato de archivo no soportado para RAM: x"));
    t.cargador.fallos["/m/b.flac"] = "No se halló pista de audio";
    EXPECT_TRUE(t.atender({PeticionPrecarga::CargarDeckB{5, 6, "/m/b.flac"}}).empty());
    EXPECT_TRUE(consola.contiene(Flujo::Error,
                                 "❌ [Estómago Pre-Cargador] Fallo en Deck B (/m/b.flac): No se halló pista de audio"));
    t.cargador.fallos["/m/c.flac"] = "z";
    EXPECT_TRUE(t.atender({PeticionPrecarga::CargarCuePfl{11, "/m/c.flac"}}).empty());
    EXPECT_TRUE(consola.contiene(Flujo::Error, "❌ [Estómago Pre-Cargador] Fallo en Cue PFL (/m/c.flac): z"));
    // Una ruta que no es UTF-8 se muestra con U+FFFD (el motivo también).
    t.cargador.fallos["/m/caf\xe9.flac"] = "No se pudo abrir /m/caf\xe9.flac";
    EXPECT_TRUE(t.atender({PeticionPrecarga::CargarCuePfl{12, "/m/caf\xe9.flac"}}).empty());
    EXPECT_TRUE(consola.contiene(Flujo::Error, "❌ [Estómago Pre-Cargador] Fallo en Cue PFL (/m/caf\uFFFD.flac): "
                                               "No se pudo abrir /m/caf\uFFFD.flac"));
    EXPECT_FALSE(consola.contiene("\xe9"));
    EXPECT_EQ(t.acordes_lanzados(2), 2u);
}

TEST(PrecargaWorker, SaltoConFailoverEnOrden) {
    CapturaConsola consola;
    Trabajador t(10);
    t.indice->store(0);
    // −1 desde 0: 9, 8, …; la 9 está en cuarentena, la 8 carga.
    t.cargador.fallos["/m/pista_9.flac"] = "Ruta bloqueada por Anticuerpo Inmunológico (archivo corrupto conocido)";
    auto v = t.atender({PeticionPrecarga::SaltarPista{-1}});
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].destino, DESTINO_DECK_A);
    EXPECT_EQ(v[0].indice, 8u);
    EXPECT_EQ(v[0].pista_id, 108);
    EXPECT_EQ(t.cargador.rutas(), (std::vector<std::string>{"/m/pista_9.flac", "/m/pista_8.flac"}));
    EXPECT_TRUE(consola.contiene(Flujo::Error, "⚠️ [Failover Silencioso] Saltando archivo corrupto/inaccesible: "
                                               "Ruta bloqueada por Anticuerpo Inmunológico (archivo corrupto conocido)"));
    EXPECT_EQ(t.acordes_lanzados(1), 1u);
    EXPECT_EQ(t.acordes[0], (std::pair<std::int64_t, std::uint64_t>{108, 8}));

    // Cinco candidatas que fallan: nada, y nada más que sus cinco líneas.
    Trabajador u(10);
    u.indice->store(7);
    for (int i = 0; i < 10; ++i) u.cargador.fallos["/m/pista_" + std::to_string(i) + ".flac"] = "roto";
    EXPECT_TRUE(u.atender({PeticionPrecarga::SaltarPista{+1}}).empty());
    EXPECT_EQ(u.cargador.rutas(), (std::vector<std::string>{"/m/pista_8.flac", "/m/pista_9.flac", "/m/pista_0.flac",
                                                            "/m/pista_1.flac", "/m/pista_2.flac"}));
    // Biblioteca vacía o sin resolutor: nada.
    Trabajador vacia(0);
    EXPECT_TRUE(vacia.atender({PeticionPrecarga::SaltarPista{+1}}).empty());
    vacia.ctx.resolutor.reset();
    EXPECT_TRUE(vacia.atender({PeticionPrecarga::SaltarPista{+1}}).empty());
    EXPECT_TRUE(vacia.cargador.rutas().empty());

    // Una pista virtual de hoja CUE como candidata se resuelve por su id.
    Trabajador cue(1);
    cue.biblioteca->filas[100] = {12.5, 30.0};
    auto pistas = cue.biblioteca->pistas_activas();
    ASSERT_EQ(cue.atender({PeticionPrecarga::SaltarPista{+1}}).size(), 1u);
    EXPECT_EQ(cue.cargador.llamadas[0].ruta, pistas[0].ruta_archivo);
    // Su preparación de acordes corre en otro hilo y escribe en `cue`: se
    // espera antes de que `cue` deje de existir.
    EXPECT_EQ(cue.acordes_lanzados(1), 1u);
}

TEST(PrecargaWorker, HiloAtiendeEnOrdenYTerminaAlCerrarse) {
    Trabajador t(3);
    auto peticiones = std::make_shared<CanalPeticionesPrecarga>();
    std::thread hilo([&] { hilo_estomago_precarga(t.ctx, peticiones, t.respuestas); });
    peticiones->enviar({PeticionPrecarga::CargarDeckA{0, 1, "/m/uno.flac", 1}});
    peticiones->enviar({PeticionPrecarga::CargarDeckB{0, 2, "/m/dos.flac"}});
    peticiones->enviar({PeticionPrecarga::CargarCuePfl{3, "/m/tres.flac"}});
    peticiones->cerrar();  // lo ya enviado se atiende igual
    hilo.join();
    std::vector<std::int64_t> ids;
    while (auto r = t.respuestas->intentar_recibir()) ids.push_back(r->pista_id);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(t.acordes_lanzados(2), 2u);  // sus hilos escriben en `t`: se esperan
}

// Una carga del deck A que falla deja publicados el id y el índice de la
// pista que sigue sonando (el motor ya los había cambiado al pedirla).
TEST(PrecargaWorker, CargaFallidaDelDeckADejaPublicadaLaPistaQueSuena) {
    auto estado = std::make_shared<EstadoMotorAudio>();
    auto indice = std::make_shared<std::atomic<std::uint64_t>>(0);
    Trabajador t(0);
    t.ctx.indice_pista = indice;
    t.cargador.fallos["/m/rota.flac"] = "No se pudo abrir el archivo para precarga RAM: x";
    ContextoMotor ctx;
    auto [p, k] = crear_anillo_lockfree(65536);
    ctx.anillo_principal.emplace(std::move(p));
    ctx.indice_pista = indice;
    std::shared_ptr<CanalPeticionesPrecarga> peticiones;
    ctx.lanzar_precarga = [&](auto pet, auto) { peticiones = std::move(pet); };
    MotorAudio motor(std::move(ctx), estado);
    motor.arrancar_precarga();
    // El deck A suena con la pista 5 (índice 2).
    DatosPistaMotor datos;
    datos.tasa = 48000;
    motor.instalar_con_datos(nullptr, datos, 2, 5, DESTINO_DECK_A);

    // Se pide la 42 (índice 7): se publica al pedirla; el trabajador falla.
    motor.aplicar(C::CargarDeckA{"/m/rota.flac", 7, 42});
    EXPECT_EQ(estado->pista_id.load(), 42);
    EXPECT_EQ(indice->load(), 7u);
    auto pet = peticiones->intentar_recibir();
    ASSERT_TRUE(pet);
    auto respuestas = t.atender(std::move(*pet));
    ASSERT_EQ(respuestas.size(), 1u);
    motor.instalar(std::move(respuestas[0]));
    EXPECT_EQ(estado->pista_id.load(), 5);
    EXPECT_EQ(indice->load(), 2u);
    EXPECT_TRUE(motor.decks().a.cargado);

    // Con otra carga pedida después, el fallo de la anterior no toca nada.
    motor.aplicar(C::CargarDeckA{"/m/rota.flac", 8, 43});
    motor.aplicar(C::CargarDeckA{"/m/buena.flac", 9, 44});
    auto primera = peticiones->intentar_recibir();
    ASSERT_TRUE(primera);
    respuestas = t.atender(std::move(*primera));
    ASSERT_EQ(respuestas.size(), 1u);
    motor.instalar(std::move(respuestas[0]));
    EXPECT_EQ(estado->pista_id.load(), 44);
    EXPECT_EQ(indice->load(), 9u);
}
