// Cargas seguidas: las decodificaciones de fondo de pistas que ya nadie
// sostiene se cancelan, nunca trabajan más de dos a la vez y la memoria
// residente vuelve cerca de la de partida cuando se suelta la última.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "apoyo/sanitizadores.h"
#include "lib/ffmpeg_generador.h"
#include "motor/precarga_ram/precarga_ram.h"
#include "motor/precarga_ram/precarga_ram_motor.h"

// Con un sanitizador (RIDAZER_CON_SANITIZADOR), su memoria de sombra cuenta en
// la residente: la cifra no dice nada de la nuestra y sólo se miran las
// decodificaciones.

using namespace ridazer::motor;
using namespace ridazer::pruebas_ffmpeg;
using namespace std::chrono_literals;

namespace {

std::uint64_t memoria_residente() {
    unsigned long total = 0, residente = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lu %lu", &total, &residente) != 2) residente = 0;
        std::fclose(f);
    }
    return std::uint64_t(residente) * std::uint64_t(::sysconf(_SC_PAGESIZE));
}

bool esperar(auto condicion, std::chrono::milliseconds plazo) {
    const auto fin = std::chrono::steady_clock::now() + plazo;
    while (!condicion()) {
        if (std::chrono::steady_clock::now() > fin) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

}  // namespace

TEST(DecodificacionFondoSerie, VeinteCargasSeguidasDosDecodificacionesYMemoriaDevuelta) {
    if (!hay_ffmpeg()) GTEST_SKIP() << "sin la orden ffmpeg";
    CarpetaTemporal dir;
    // Dos minutos a 48 kHz: unos 44 MiB en RAM por pista.
    const std::string ruta = dir / "larga.flac";
    ASSERT_TRUE(generar_seno(ruta, 48000, 2, 48000 * 120, {"-c:a", "flac"}));
    ASSERT_TRUE(esperar([] { return decodificaciones_en_curso() == 0; }, 30s));

    const std::uint64_t inicio = memoria_residente();
    std::atomic<bool> midiendo{true};
    std::atomic<std::size_t> maximo{0};
    std::thread vigia([&] {
        while (midiendo) {
            maximo = std::max(maximo.load(), decodificaciones_en_curso());
            std::this_thread::sleep_for(200us);
        }
    });
    // Como el motor: cada pista nueva sustituye a la anterior, que se suelta.
    std::shared_ptr<PistaEnRam> sonando;
    for (int i = 0; i < 20; ++i) {
        auto r = precargar_compartida(ruta, 0.0, 0.0);
        ASSERT_TRUE(r.ok()) << r.error();
        sonando = std::move(r).valor();
        std::this_thread::sleep_for(20ms);
    }
    // La última llega entera.
    ASSERT_TRUE(sonando->muestras->esperar_completa(60s));
    EXPECT_EQ(sonando->muestras_decodificadas(), 2u * 48000u * 120u);
    sonando.reset();
    ASSERT_TRUE(esperar([] { return decodificaciones_en_curso() == 0; }, 30s));
    midiendo = false;
    vigia.join();
    const std::uint64_t fin = memoria_residente();
    std::printf("memoria residente: %.1f MiB al empezar, %.1f MiB al final; decodificaciones a la vez: %zu\n",
                double(inicio) / 1048576.0, double(fin) / 1048576.0, maximo.load());
    EXPECT_LE(maximo.load(), DECODIFICACIONES_SIMULTANEAS);
#ifndef RIDAZER_CON_SANITIZADOR
    // Lo que queda de más es como mucho la reserva de trozos (64 MiB) y algo de holgura.
    EXPECT_LT(fin, inicio + std::uint64_t{96} * 1048576);
#endif
}
