// El programa de verdad en sus dos modos de lenguaje de intenciones: la ayuda
// y un texto, evaluado aquí cuando nadie escucha en el puerto de intenciones o
// entregado a quien escuche. Ambos terminan antes del candado, del servidor y
// de cualquier banner, con código 0.
#include <gtest/gtest.h>

#include <sys/file.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "comun/descriptor_archivo.h"
#include "apoyo/programa_prueba.h"
#include "locucion/vertebra_cortex_ia.h"
#include "nucleo/linea_comandos.h"
#include "plataforma/sockets.h"

namespace {

using namespace std::chrono_literals;
using ridazer::pruebas::ejecutar_programa;
namespace fs = std::filesystem;
namespace plataforma = ridazer::plataforma;

struct Entorno : ridazer::pruebas::EntornoPrograma {
    Entorno() : EntornoPrograma("intencion_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())) {}
};

// El puerto de intenciones es fijo: las pruebas que lo usan (de cualquier copia
// del árbol en esta máquina) se turnan con un candado de archivo.
class TurnoPuerto {
public:
    TurnoPuerto() : candado_(::open("/tmp/ridazer_puerto_intenciones.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
        if (candado_.abierto()) ::flock(candado_.fd(), LOCK_EX);
    }

private:
    ridazer::comun::DescriptorArchivo candado_;  // cerrarlo suelta el turno
};

bool alguien_escucha() {
    return plataforma::conectar_tcp("127.0.0.1", ridazer::nucleo::PUERTO_INTENCIONES, 500ms).ok();
}

}  // namespace

TEST(IntencionBinario, AyudaDelLenguajeGanaATodo) {
    Entorno entorno;
    const std::string ayuda =
        ridazer::locucion::generar_ayuda_llm(ridazer::locucion::crear_cortex_ia()) + "\n";
    for (const auto& args : {std::vector<std::string>{"--llm-spec"}, {"--llm-spec", "--intent", "X"},
                             {"--intent", "X", "--llm-spec"}}) {
        const auto fin = ejecutar_programa(entorno, args, 30s);
        EXPECT_EQ(fin.codigo, 0);
        EXPECT_EQ(fin.salida, ayuda);
        EXPECT_EQ(fin.error, "");
    }
    EXPECT_TRUE(fs::is_empty(entorno.run));  // ni candado de instancia
}

TEST(IntencionBinario, SinOyenteSeEvaluaAqui) {
    TurnoPuerto turno;
    if (alguien_escucha()) GTEST_SKIP() << "otro programa escucha en el puerto de intenciones";
    Entorno entorno;
    struct Caso {
        std::string texto, salida, error;
    } casos[] = {
        {"PROGRAMAR LUN 08:30 RADIO \"mitre\"",
         "OK [{\"id\":1,\"dia_semana\":\"LUN\",\"dia_mask\":1,\"hora_str\":\"08:30\",\"minuto_dia\":510,"
         "\"evento\":{\"Radio\":{\"emisora\":\"Radio Mitre\"}}}]\n",
         ""},
        {"PROGRAMAR LUN 25:00 RADIO \"mitre\"", "", "ERROR Hora fuera de rango (00:00 - 23:59): 25:00\n"},
        {" ; ", "OK []\n", ""},
    };
    for (const auto& c : casos) {
        const auto fin = ejecutar_programa(entorno, {"--intent", c.texto}, 30s);
        EXPECT_EQ(fin.codigo, 0) << c.texto;
        EXPECT_EQ(fin.salida, c.salida) << c.texto;
        EXPECT_EQ(fin.error, c.error) << c.texto;
    }
    EXPECT_TRUE(fs::is_empty(entorno.run));
}

TEST(IntencionBinario, ElOyenteRecibeElTextoYSuRespuestaSeImprime) {
    TurnoPuerto turno;
    auto escucha = plataforma::escuchar_tcp("127.0.0.1", ridazer::nucleo::PUERTO_INTENCIONES);
    if (!escucha) GTEST_SKIP() << "el puerto de intenciones está ocupado: " << escucha.error();
    const std::string texto = "PROGRAMAR LUN 08:30 RADIO \"mitre\"";
    std::string recibido;
    std::thread oyente([&] {
        auto c = plataforma::aceptar(*escucha);
        if (!c) return;
        // El cliente no cierra su envío: se lee hasta tener el texto entero.
        char buf[256];
        while (recibido.size() < texto.size()) {
            const long n = c->recibir_antes_de(buf, sizeof buf, 10s);
            if (n <= 0) break;
            recibido.append(buf, static_cast<std::size_t>(n));
        }
        (void)c->enviar_todo("AGENDA RECIBIDA ✓");
    });
    Entorno entorno;
    const auto fin = ejecutar_programa(entorno, {"--intent", texto}, 30s);
    oyente.join();
    EXPECT_EQ(recibido, texto);
    EXPECT_EQ(fin.codigo, 0);
    EXPECT_EQ(fin.salida, "AGENDA RECIBIDA ✓\n");
    EXPECT_EQ(fin.error, "");
}

TEST(IntencionBinario, UnOyenteQueNoContestaNoLoRetiene) {
    TurnoPuerto turno;
    // Acepta en el núcleo y nunca contesta.
    auto escucha = plataforma::escuchar_tcp("127.0.0.1", ridazer::nucleo::PUERTO_INTENCIONES);
    if (!escucha) GTEST_SKIP() << "el puerto de intenciones está ocupado: " << escucha.error();
    Entorno entorno;
    const auto t0 = std::chrono::steady_clock::now();
    const auto fin = ejecutar_programa(entorno, {"--intent", "CONSULTAR AGENDA"}, 60s);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 20s);
    EXPECT_EQ(fin.codigo, 0);
    EXPECT_EQ(fin.salida, "\n");
}
