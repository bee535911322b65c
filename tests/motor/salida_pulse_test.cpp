// De punta a punta por el servidor de sonido: el anillo principal sale exacto
// por el monitor del sumidero, lo encolado sobrevive a una conmutación de
// reloj, el micrófono llena su anillo; y sin servidor arranca el respaldo.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "comun/consola.h"
#include "motor/consola_tiempo_real.h"
#include "motor/salida_audio.h"
#include "motor/salida_audio_microfono.h"
#include "motor/anillos_salida_prueba.h"
#include "motor/salida_servidor_prueba.h"
#include "plataforma/silicio.h"

using namespace ridazer;
using namespace ridazer::motor;
using namespace std::chrono_literals;
using ridazer::comun::CapturaConsola;
using ridazer::comun::Flujo;

namespace {

using ridazer::pruebas::Anillos;

void esperar_vacio(const Anillos& an, std::chrono::seconds maximo) {
    const auto plazo = std::chrono::steady_clock::now() + maximo;
    while (an.encoladas() > 0 && std::chrono::steady_clock::now() < plazo) std::this_thread::sleep_for(10ms);
}

struct Escenario {
    Escenario() {
        if (!pruebas::usar_servidor_prueba()) return;
        const std::string pid = std::to_string(getpid());
        principal = std::make_unique<pruebas::SumideroPrivado>("RidazerPrueba" + pid, 48000);
        cue = std::make_unique<pruebas::SumideroPrivado>("RidazerPruebaUSB" + pid, 96000);
        if (principal->ok() && cue->ok())
            capa = std::make_shared<pruebas::CapaAcotada>(plataforma::crear_capa_rtaudio(),
                                                          std::vector<std::string>{principal->descripcion,
                                                                                   cue->descripcion});
    }
    std::unique_ptr<pruebas::SumideroPrivado> principal, cue;
    std::shared_ptr<plataforma::CapaDispositivosAudio> capa;
};

}  // namespace

// En una máquina muy cargada el servidor de sonido puede quedarse sin datos y
// meter silencio en medio (lo que haría cualquier dispositivo): la prueba
// repite entonces la reproducción. Un camino que no fuese exacto fallaría en
// todos los intentos.
constexpr int INTENTOS = 3;

TEST(SalidaPulse, ElAnilloPrincipalSaleExactoPorElSumidero) {
    Escenario e;
    if (!e.capa) GTEST_SKIP() << "sin servidor de sonido de pruebas";
    Anillos an;
    CapturaConsola consola;
    auto r = abrir_salidas_audio(an.cons_dac, an.cons_cue, 6, e.capa);
    ASSERT_TRUE(r.ok());
    auto& s = *r;
    EXPECT_EQ(s.info.nombre, e.principal->descripcion);
    EXPECT_EQ(s.info.tasa, 48000u);
    ASSERT_TRUE(s.stream_principal);
    EXPECT_EQ(s.stream_principal->config().tasa, 48000u);
    EXPECT_TRUE(s.cue_abierta);
    EXPECT_EQ(s.nombre_cue, e.cue->descripcion);
    EXPECT_TRUE(consola.contiene(Flujo::Salida, "Dispositivo de Audio : " + e.principal->descripcion));

    std::string fallo;
    for (int intento = 0; intento < INTENTOS; ++intento) {
        pruebas::Grabadora grabadora(e.principal->monitor(), 48000, 20.0);
        ASSERT_TRUE(grabadora.ok()) << grabadora.error;
        // Cabe entera en el anillo: se encola de una vez, como un bloque del motor.
        const auto senal = pruebas::senal_aleatoria(30000, 12345 + intento);
        ASSERT_EQ(an.prod_dac->empujar(senal), senal.size());
        esperar_vacio(an, 30s);
        std::this_thread::sleep_for(1500ms);
        auto grabado = grabadora.parar();
        if (pruebas::buscar_exacta(senal, grabado)) {
            fallo.clear();
            break;
        }
        fallo += "intento " + std::to_string(intento + 1) + ": " + pruebas::diagnostico_exacta(senal, grabado) + "\n";
    }
    EXPECT_TRUE(fallo.empty()) << fallo;
    // El hilo de la salida se blindó una vez.
    vaciar_consola_rt();
    std::size_t blindajes = 0;
    for (const auto& l : consola.lineas())
        if (l.texto.find("🛡️ [Blindaje Silicio - Consumidor DAC / WASAPI]") != std::string::npos) ++blindajes;
    EXPECT_EQ(blindajes, 1u);
}

namespace {

// Una conmutación de 48 a 96 kHz con una rampa encolada; "" si todo llegó en
// orden, o lo que falló.
std::string conmutar_con_rampa_encolada(const Escenario& e) {
    Anillos an;
    auto r = abrir_salidas_audio(an.cons_dac, an.cons_cue, 6, e.capa);
    if (!r) return "no abrió: " + r.error();
    auto& s = *r;
    if (std::find(s.info.tasas.begin(), s.info.tasas.end(), 96000u) == s.info.tasas.end())
        return "el sumidero no declara 96000 Hz";

    // Rampa lenta: izquierda de 0,1 a 0,9, derecha su opuesta; su valor dice
    // qué trama es aunque el servidor la remuestree. Cabe entera en el anillo.
    const std::size_t n = 32000;
    std::vector<float> rampa(2 * n);
    for (std::size_t k = 0; k < n; ++k) {
        rampa[2 * k] = float(0.1 + 0.8 * double(k) / double(n));
        rampa[2 * k + 1] = -rampa[2 * k];
    }
    pruebas::Grabadora grabadora(e.principal->monitor(), 48000, 30.0);
    if (!grabadora.ok()) return "sin grabadora: " + grabadora.error;
    if (an.prod_dac->empujar(rampa) != rampa.size()) return "la rampa no cupo";
    // Con unas 5.000 tramas ya sonadas y el resto encolado, se conmuta a 96 kHz.
    const auto plazo = std::chrono::steady_clock::now() + 30s;
    while (rampa.size() - an.encoladas() < 10000 && std::chrono::steady_clock::now() < plazo)
        std::this_thread::sleep_for(1ms);
    const std::uint64_t encoladas = an.encoladas();
    if (!s.conmutar_reloj_dac(96000)) return "la conmutación respondió false";
    if (s.stream_principal->config().tasa != 96000u || s.celdas.tasa_actual->load() != 96000u)
        return "el stream no quedó a 96000 Hz";
    esperar_vacio(an, 30s);
    std::this_thread::sleep_for(1500ms);
    auto grabado = grabadora.parar();
    if (encoladas < 10000) return "se conmutó tarde: sólo quedaban " + std::to_string(encoladas) + " muestras";

    // Antes del cambio la rampa sale exacta desde su primera trama.
    std::size_t i0 = 0;
    while (i0 + 1 < grabado.size() && !(grabado[i0] == rampa[0] && grabado[i0 + 1] == rampa[1])) i0 += 2;
    if (i0 + 1 >= grabado.size()) return "la rampa no empieza exacta";
    std::size_t exactas = 0;
    while (i0 + 2 * exactas + 1 < grabado.size() && exactas < n && grabado[i0 + 2 * exactas] == rampa[2 * exactas] &&
           grabado[i0 + 2 * exactas + 1] == rampa[2 * exactas + 1])
        ++exactas;
    if (exactas < 3000 || exactas > n - 5000) return "tramas exactas antes del cambio: " + std::to_string(exactas);

    // Tras el hueco del relevo, el resto llega remuestreado de 96 a 48 kHz:
    //    cada trama grabada avanza dos de la rampa, sin saltos ni vueltas
    //    atrás, empezando donde se quedó la parte exacta y llegando al final.
    std::size_t j = i0 + 2 * exactas;
    while (j < grabado.size() && grabado[j] < 0.05f) j += 2;
    std::size_t fin = j;
    while (fin < grabado.size() && grabado[fin] >= 0.05f) fin += 2;
    if (fin < j + 2 * 2000) return "casi nada tras el relevo";
    const std::size_t margen = 2 * 128;  // transitorios del remuestreo en los bordes
    auto trama = [&](std::size_t idx) { return (double(grabado[idx]) - 0.1) / 0.8 * double(n); };
    std::size_t malos = 0;
    for (std::size_t k = j + margen; k + 2 < fin - margen; k += 2) {
        const double paso = trama(k + 2) - trama(k);
        if (paso < 1.5 || paso > 2.5 || std::fabs(grabado[k + 1] + grabado[k]) > 1e-4) ++malos;
    }
    const double primera = trama(j + margen) - double(margen);
    const double ultima = trama(fin - margen) + double(margen);
    std::printf("exactas %zu, primera tras el relevo %.1f, última %.1f de %zu, pasos malos %zu\n", exactas, primera,
                ultima, n, malos);
    if (malos > 0) return std::to_string(malos) + " tramas fuera de orden o de paso";
    if (std::fabs(primera - double(exactas)) > 40.0)
        return "el relevo perdió o repitió tramas: sigue en " + std::to_string(primera) + " tras " +
               std::to_string(exactas);
    if (std::fabs(ultima - double(n)) > 40.0) return "no llegó al final: " + std::to_string(ultima);
    return "";
}

}  // namespace

TEST(SalidaPulse, LoEncoladoAntesDeConmutarLlegaEnOrden) {
    Escenario e;
    if (!e.capa) GTEST_SKIP() << "sin servidor de sonido de pruebas";
    // Este hilo vigila la cola para conmutar a tiempo: en tiempo real si se
    // puede, para que una máquina cargada no lo retrase.
    plataforma::prioridad_tiempo_real_hilo();
    std::string fallos;
    for (int intento = 0; intento < INTENTOS; ++intento) {
        const std::string fallo = conmutar_con_rampa_encolada(e);
        if (fallo.empty()) {
            fallos.clear();
            break;
        }
        fallos += "intento " + std::to_string(intento + 1) + ": " + fallo + "\n";
    }
    EXPECT_TRUE(fallos.empty()) << fallos;
}

namespace {

// Un cambio de 44,1 a 96 kHz con el anillo marcado como lo marca el motor:
// "" si al sumidero no llegó ninguna muestra encolada a 44,1 kHz después del
// cambio, o lo que falló.
std::string conmutar_con_productor_marcado() {
    const std::string pid = std::to_string(getpid());
    pruebas::SumideroPrivado sumidero("RidazerPrueba441_" + pid, 44100);
    if (!sumidero.ok()) return "sin sumidero";
    auto capa = std::make_shared<pruebas::CapaAcotada>(plataforma::crear_capa_rtaudio(),
                                                       std::vector<std::string>{sumidero.descripcion});
    Anillos an;
    auto r = abrir_salidas_audio(an.cons_dac, an.cons_cue, 6, capa);
    if (!r) return "no abrió: " + r.error();
    auto& s = *r;
    if (s.info.tasa != 44100u) return "el sumidero no corre a 44100 Hz";
    if (std::find(s.info.tasas.begin(), s.info.tasas.end(), 96000u) == s.info.tasas.end())
        return "el sumidero no declara 96000 Hz";
    an.prod_dac->marcar_tasa(44100);

    // Lo viejo: una rampa positiva de 0,1 a 0,9 que cabe entera en el anillo.
    const std::size_t n = 30000;
    std::vector<float> vieja(2 * n);
    for (std::size_t k = 0; k < n; ++k) vieja[2 * k] = vieja[2 * k + 1] = float(0.1 + 0.8 * double(k) / double(n));
    pruebas::Grabadora grabadora(sumidero.monitor(), 44100, 30.0);
    if (!grabadora.ok()) return "sin grabadora: " + grabadora.error;
    if (an.prod_dac->empujar(vieja) != vieja.size()) return "la rampa no cupo";
    const auto plazo = std::chrono::steady_clock::now() + 30s;
    while (vieja.size() - an.encoladas() < 10000 && std::chrono::steady_clock::now() < plazo)
        std::this_thread::sleep_for(1ms);
    if (!s.conmutar_reloj_dac(96000)) return "la conmutación respondió false";
    // Como el motor al recibir la frecuencia nueva: descarta y sigue a 96 kHz
    // con una señal negativa que entra suave (sin transitorios del remuestreo).
    an.prod_dac->cambiar_tasa(96000);
    const std::size_t m = 96000;
    std::vector<float> nueva(2 * m);
    for (std::size_t k = 0; k < m; ++k) nueva[2 * k] = nueva[2 * k + 1] = -0.5f * float(std::min<std::size_t>(k, 4000)) / 4000.0f;
    std::size_t puestas = 0;
    while (puestas < nueva.size() && std::chrono::steady_clock::now() < plazo + 30s) {
        puestas += an.prod_dac->empujar(std::span<const float>(nueva).subspan(puestas));
        std::this_thread::sleep_for(2ms);
    }
    esperar_vacio(an, 30s);
    std::this_thread::sleep_for(1500ms);
    auto grabado = grabadora.parar();

    std::size_t primera_nueva = grabado.size();
    for (std::size_t i = 0; i < grabado.size(); i += 2)
        if (grabado[i] < -0.2f) {
            primera_nueva = i;
            break;
        }
    if (primera_nueva == grabado.size()) return "la señal nueva no llegó";
    float pico_viejo = 0.0f;
    for (std::size_t i = 0; i < primera_nueva; i += 2) pico_viejo = std::max(pico_viejo, grabado[i]);
    std::size_t viejas_despues = 0;
    for (std::size_t i = primera_nueva; i < grabado.size(); i += 2)
        if (grabado[i] > 0.05f) ++viejas_despues;
    std::printf("pico de la rampa vieja %.3f; muestras viejas tras el cambio: %zu\n", pico_viejo, viejas_despues);
    if (pico_viejo < 0.1f) return "la rampa vieja no sonó antes del cambio";
    if (pico_viejo > 0.7f) return "la rampa vieja siguió sonando hasta " + std::to_string(pico_viejo);
    if (viejas_despues > 0) return std::to_string(viejas_despues) + " muestras viejas tras el cambio";
    return "";
}

}  // namespace

TEST(SalidaPulse, TrasConmutarDe44A96NingunaMuestraViejaLlegaAlSumidero) {
    if (!pruebas::usar_servidor_prueba()) GTEST_SKIP() << "sin servidor de sonido de pruebas";
    plataforma::prioridad_tiempo_real_hilo();
    std::string fallos;
    for (int intento = 0; intento < INTENTOS; ++intento) {
        const std::string fallo = conmutar_con_productor_marcado();
        if (fallo.empty()) {
            fallos.clear();
            break;
        }
        fallos += "intento " + std::to_string(intento + 1) + ": " + fallo + "\n";
    }
    EXPECT_TRUE(fallos.empty()) << fallos;
}

TEST(SalidaPulse, ElMicrofonoDelServidorLlenaSuAnillo) {
    if (!pruebas::usar_servidor_prueba()) GTEST_SKIP() << "sin servidor de sonido de pruebas";
    auto capa = plataforma::crear_capa_rtaudio();
    auto tasa_motor = std::make_shared<std::atomic<std::uint32_t>>(44100);
    auto e = crear_entrada_microfono(tasa_motor);
    auto r = abrir_microfono(e, *capa);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_FALSE(r->empty());
    EXPECT_TRUE(e.microfono_abierto);
    EXPECT_GT(e.tasa_microfono, 0u);
    // Un segundo de lo que capta, a la frecuencia del motor.
    std::vector<float> captado;
    std::vector<float> trozo(4096);
    const auto plazo = std::chrono::steady_clock::now() + 30s;
    while (captado.size() < 44100 && std::chrono::steady_clock::now() < plazo) {
        const std::size_t n = e.microfono->extraer(trozo);
        captado.insert(captado.end(), trozo.begin(), trozo.begin() + n);
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_GE(captado.size(), 44100u);
    float pico = 0.0f;
    for (float x : captado) pico = std::max(pico, std::fabs(x));
    EXPECT_GT(pico, 0.01f) << "sólo llegó silencio";
    // La entrada por defecto del servidor de pruebas es un seno de 1 kHz.
    if (*r == "Sine source at 1000 Hz") {
        // Frecuencia por el intervalo entre el primer y el último cruce por cero.
        std::vector<double> cruces;
        for (std::size_t i = 1; i < captado.size(); ++i)
            if (captado[i - 1] < 0.0f && captado[i] >= 0.0f)
                cruces.push_back(double(i - 1) + captado[i - 1] / double(captado[i - 1] - captado[i]));
        ASSERT_GE(cruces.size(), 100u);
        const double hz = 44100.0 * double(cruces.size() - 1) / (cruces.back() - cruces.front());
        EXPECT_NEAR(hz, 1000.0, 5.0);
    }
}

TEST(SalidaSinServidor, ArrancaConElRespaldoQueConsumeATiempoReal) {
    pruebas::sin_servidor_de_sonido();
    Anillos an;
    CapturaConsola consola;
    auto r = abrir_salidas_audio(an.cons_dac, an.cons_cue, 6);
    ASSERT_TRUE(r.ok());
    auto& s = *r;
    EXPECT_TRUE(consola.contiene(Flujo::Error,
                                 "Aviso: Sin dispositivo de audio físico detectado al arrancar. Entrando en modo "
                                 "silencioso de respaldo."));
    EXPECT_TRUE(consola.contiene(Flujo::Salida, "║ Dispositivo de Audio : Dispositivo Virtual de Respaldo"));
    EXPECT_TRUE(consola.contiene(Flujo::Salida, "║ Sample Rate Nativo   : 44100  Hz (Soporta 192k: false)         ║"));
    EXPECT_EQ(s.info.tasa, 44100u);
    EXPECT_EQ(s.celdas.tasa_actual->load(), 44100u);
    EXPECT_FALSE(s.cue_abierta);
    ASSERT_TRUE(s.stream_principal);

    // Se mide lo que el respaldo saca del anillo en un segundo y medio, con el
    // anillo siempre lleno: nunca más deprisa que el reloj (más unos bloques).
    std::vector<float> bloque(4096, 0.125f);
    const auto t0 = std::chrono::steady_clock::now();
    std::uint64_t empujadas = an.prod_dac->empujar(std::vector<float>(65535, 0.125f));
    while (std::chrono::steady_clock::now() - t0 < 1500ms) {
        empujadas += an.prod_dac->empujar(bloque);
        std::this_thread::sleep_for(5ms);
    }
    const double consumidas = double(empujadas - an.encoladas());
    const double segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double por_segundo = consumidas / segundos;
    EXPECT_LE(por_segundo, 44100.0 * 2 * 1.01 + 3 * 2 * 441 / segundos) << por_segundo;
    EXPECT_GE(por_segundo, 44100.0 * 2 * 0.5) << por_segundo;
}

TEST(SalidaSinServidor, SinEntradaElKaraokeSigueSinMicrofono) {
    pruebas::sin_servidor_de_sonido();
    auto capa = plataforma::crear_capa_rtaudio();
    auto e = crear_entrada_microfono();
    auto r = abrir_microfono(e, *capa);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "No se encontró ningún micrófono o interfaz de entrada conectada.");
    EXPECT_FALSE(e.microfono_abierto);
    EXPECT_EQ(e.tasa_microfono, 48000u);
    EXPECT_EQ(e.canales_microfono, 1);
}
