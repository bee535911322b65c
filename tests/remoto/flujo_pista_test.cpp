// "/stream.flac" con sockets de verdad contra el servidor, sobre una biblioteca
// de FLAC cortos hechos con ffmpeg: la pista elegida, los tramos de bytes, las
// pistas CUE, lo que no se contesta y el tope de transferencias.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <map>

#include "../lib/ffmpeg_generador.h"
#include "ayudantes_http.h"
#include "biblioteca/gestor_biblioteca.h"
#include "nucleo/enlaces_biblioteca.h"
#include "remoto/organo_transporte_audio_flujo.h"

using namespace ridazer;
using namespace ridazer::pruebas;
namespace fs = std::filesystem;

namespace {

// Builds a main library whose tracks get ids 100, 101 and so on, in list order. The position in
// the list is what "idx" selects.
std::shared_ptr<biblioteca::GestorCompartido> gestor_con(const std::vector<std::string>& rutas) {
    biblioteca::GestorBiblioteca g;
    biblioteca::Biblioteca b;
    b.nombre = biblioteca::NOMBRE_BIBLIOTECA_PRINCIPAL;
    for (std::size_t i = 0; i < rutas.size(); ++i) {
        biblioteca::PistaBiblioteca p;
        p.id = static_cast<std::int64_t>(100 + i);
        p.ruta_archivo = rutas[i];
        b.pistas.push_back(p);
    }
    g.bibliotecas.push_back(std::move(b));
    return biblioteca::compartir_gestor(std::move(g));
}

// Holds the command queue and server state for one server. If starting fails, estado keeps its
// default and the tests assert the port is not 0.
struct Servidor {
    std::shared_ptr<mensajes::ColaComandos> cola = mensajes::crear_cola_comandos();
    remoto::EstadoRemoto estado;
    // The response pace defaults to the server's standard one. One test passes a much stricter
    // pace to show that it does not limit streaming.
    explicit Servidor(std::shared_ptr<biblioteca::GestorCompartido> gestor,
                      plataforma::SocketTcp::RitmoMinimo ritmo_respuesta = remoto::RITMO_RESPUESTA) {
        remoto::EntradaServidorHttp e;
        e.puerto_base = 0;
        e.ritmo_respuesta = ritmo_respuesta;
        e.cola_comandos = cola;
        e.biblioteca = nucleo::acceso_biblioteca_http(std::move(gestor));
        auto r = remoto::iniciar_servidor_http(std::move(e));
        if (r) estado = std::move(r).valor();
    }
    std::uint16_t puerto() const { return estado.puerto; }
};

// Nueve FLAC distintos y una imagen con su hoja CUE (la décima pista es la
// segunda de la imagen), una sola vez para todo el archivo de pruebas.
class FlujoPista : public ::testing::Test {
protected:
    // Files are mono at 22050 Hz with 4410·(i+1) samples, so file 0 lasts 0.2 s and file 9 lasts 2
    // s. Tones start at 300 Hz and rise 50 Hz per file, so no two files share their bytes.
    static void SetUpTestSuite() {
        if (!pruebas_ffmpeg::hay_ffmpeg()) return;
        carpeta_ = new pruebas_ffmpeg::CarpetaTemporal();
        for (int i = 0; i < 10; ++i) {
            const std::string ruta = *carpeta_ / (i == 9 ? "imagen.flac" : "tema" + std::to_string(i) + ".flac");
            ASSERT_TRUE(pruebas_ffmpeg::generar_seno(ruta, 22050, 1, 4410u * static_cast<std::uint64_t>(i + 1),
                                                     {"-c:a", "flac"}, 300.0 + 50 * i));
            archivos_.push_back(ruta);
        }
        std::vector<std::string> lista(archivos_.begin(), archivos_.end());
        // Only the library entry gets the "#cue_02" suffix. archivos_ keeps the plain image path
        // so its bytes can be read for comparison.
        lista[9] = archivos_[9] + "#cue_02";
        servidor_ = new Servidor(gestor_con(lista));
    }
    // The server is deleted before the folder that holds the files it serves.
    static void TearDownTestSuite() {
        delete servidor_;
        delete carpeta_;
        servidor_ = nullptr;
        carpeta_ = nullptr;
        archivos_.clear();
    }
    // Without ffmpeg, servidor_ was never created, so the skip must come before it is
    // dereferenced.
    void SetUp() override {
        if (!pruebas_ffmpeg::hay_ffmpeg()) GTEST_SKIP() << "sin ffmpeg";
        ASSERT_NE(servidor_->puerto(), 0);
    }
    static std::uint16_t puerto() { return servidor_->puerto(); }

    // This state is shared by every test in the suite. LaPistaElegida changes the active track, so
    // the other tests that use this server name their track with an explicit idx.
    static inline pruebas_ffmpeg::CarpetaTemporal* carpeta_ = nullptr;
    static inline std::vector<std::string> archivos_;
    static inline Servidor* servidor_ = nullptr;
};

// Keeps everything up to and including the blank line that ends the headers.
std::string cabeceras_de(const std::string& respuesta) { return respuesta.substr(0, respuesta.find("\r\n\r\n") + 4); }

}  // namespace

// The first "idx" wins ("idx=+4&idx=7" gives 4) and a leading plus is accepted. A missing, empty,
// negative or non-numeric value gives no index, and "xidx" is not read as "idx".
TEST(FlujoPistaReglas, IndiceTipoYRango) {
    struct CasoIndice {
        std::string objetivo;
        std::optional<std::uint64_t> indice;
    } indices[] = {
        {"/stream.flac?idx=2", 2}, {"/stream.flac?a=1&idx=+4&idx=7", 4}, {"/stream.flac", std::nullopt},
        {"/stream.flac?idx=abc", std::nullopt}, {"/stream.flac?x=1", std::nullopt}, {"/stream.flac?xidx=3", std::nullopt},
        {"/stream.flac?idx=", std::nullopt}, {"/stream.flac?idx=-1", std::nullopt}, {"/stream.flac?idx", std::nullopt},
    };
    for (const auto& c : indices) EXPECT_EQ(remoto::indice_de_objetivo(c.objetivo), c.indice) << c.objetivo;

    // The extension is matched case-insensitively (".MP3"). A dot in a directory name ("/m.d/")
    // does not count as an extension.
    const std::map<std::string, std::string> tipos = {
        {"/m/a.flac", "audio/flac"}, {"/m/a.MP3", "audio/mpeg"}, {"/m/a.m4a", "audio/mp4"}, {"/m/a.ogg", "audio/ogg"},
        {"/m/a.opus", "audio/ogg"},  {"/m/a.wav", "audio/wav"},  {"/m/a.aiff", "audio/aiff"}, {"/m/a.webm", "audio/webm"},
        {"/m/a.ape", "application/octet-stream"}, {"/m.d/sin_extension", "application/octet-stream"},
    };
    for (const auto& [ruta, tipo] : tipos) EXPECT_EQ(remoto::tipo_medio_de_archivo(ruta), tipo) << ruta;

    using remoto::ArchivoEntero, remoto::TramoBytes, remoto::RangoInsatisfacible;
    // Worked on a 1000-byte file: "bytes=-500" gives 500–999, a suffix longer than the file gives
    // 0–999, and an end past the file is clamped to 999. A start at 1000 or "-0" cannot be
    // satisfied. Malformed, reversed, multi-part, non-byte or overflowing values fall back to the
    // whole file.
    struct CasoRango {
        std::optional<std::string_view> valor;
        remoto::PedidoRango esperado;
    } rangos[] = {
        {std::nullopt, ArchivoEntero{}},
        {"bytes=100-", TramoBytes{100, 999}},
        {"bytes=-500", TramoBytes{500, 999}},
        {"bytes=-5000", TramoBytes{0, 999}},
        {"bytes=0-0", TramoBytes{0, 0}},
        {"Bytes=10-5000", TramoBytes{10, 999}},
        {"bytes=999-", TramoBytes{999, 999}},
        {"bytes=1000-", RangoInsatisfacible{}},
        {"bytes=1000-2000", RangoInsatisfacible{}},
        {"bytes=-0", RangoInsatisfacible{}},
        {"bytes=abc", ArchivoEntero{}},
        {"bytes=5-4", ArchivoEntero{}},
        {"bytes=-", ArchivoEntero{}},
        {"bytes=0-1,5-6", ArchivoEntero{}},
        {"items=0-1", ArchivoEntero{}},
        {"bytes=99999999999999999999-", ArchivoEntero{}},
    };
    for (const auto& c : rangos)
        EXPECT_EQ(remoto::interpretar_rango(c.valor, 1000), c.esperado) << (c.valor ? *c.valor : "(sin Range)");
    // An empty file has no byte a range can point at, so even "bytes=0-" cannot be satisfied.
    EXPECT_EQ(remoto::interpretar_rango("bytes=0-", 0), remoto::PedidoRango{RangoInsatisfacible{}});
}

TEST_F(FlujoPista, LaPistaElegida) {
    // Sin consulta, la pista activa; la orden remota "track" la cambia.
    struct Caso {
        std::string objetivo;
        std::size_t archivo;
    };
    // Each case must return a 200 reply with the FLAC headers and the exact bytes of the chosen
    // file.
    auto comprobar = [&](const Caso& c) {
        const std::string r = get(puerto(), c.objetivo);
        const std::string esperado = leer_archivo(archivos_[c.archivo]);
        EXPECT_EQ(cabeceras_de(r), "HTTP/1.1 200 OK\r\nContent-Type: audio/flac\r\nContent-Length: " +
                                        std::to_string(esperado.size()) +
                                        "\r\nAccept-Ranges: bytes\r\nAccess-Control-Allow-Origin: *\r\n"
                                        "Connection: close\r\n\r\n")
            << c.objetivo;
        EXPECT_TRUE(cuerpo_de(r) == esperado) << c.objetivo << ": " << cuerpo_de(r).size() << " bytes";
    };
    comprobar({"/stream.flac", 0});
    comprobar({"/stream.flac?idx=2", 2});
    // The remote "track" order makes index 5 the active track. From then on, requests without a
    // readable idx get file 5, while an out-of-range idx gets file 0.
    post(puerto(), "/api/comando", "{\"track\":true,\"indice\":5}");
    for (const Caso& c : {Caso{"/stream.flac", 5}, Caso{"/stream.flac?idx=abc", 5}, Caso{"/stream.flac?x=1", 5},
                          Caso{"/stream.flac?xidx=3", 5}, Caso{"/stream.flac?idx=999999", 0},
                          Caso{"/stream.flac?idx=9", 9}})  // la pista CUE manda su imagen entera
        comprobar(c);
}

TEST_F(FlujoPista, TramosDeBytes) {
    const std::string archivo = leer_archivo(archivos_[2]);
    const std::string n = std::to_string(archivo.size());
    const std::string fijas = "Accept-Ranges: bytes\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n";
    // Builds the 206 headers for bytes a through b. Content-Length is b − a + 1, so "bytes=0-0"
    // gives 1.
    auto parcial = [&](std::size_t a, std::size_t b) {
        return "HTTP/1.1 206 Partial Content\r\nContent-Type: audio/flac\r\nContent-Length: " + std::to_string(b - a + 1) +
               "\r\nContent-Range: bytes " + std::to_string(a) + "-" + std::to_string(b) + "/" + n + "\r\n" + fijas;
    };
    const std::string entero = "HTTP/1.1 200 OK\r\nContent-Type: audio/flac\r\nContent-Length: " + n + "\r\n" + fijas;
    const std::string imposible =
        "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + n + "\r\nContent-Length: 0\r\n" + fijas;
    struct Caso {
        std::string metodo, rango, cabeceras, cuerpo;
    } casos[] = {
        {"GET", "bytes=100-", parcial(100, archivo.size() - 1), archivo.substr(100)},
        {"GET", "bytes=-500", parcial(archivo.size() - 500, archivo.size() - 1), archivo.substr(archivo.size() - 500)},
        {"GET", "bytes=0-0", parcial(0, 0), archivo.substr(0, 1)},
        {"GET", "bytes=" + n + "-", imposible, ""},
        {"GET", "bytes=abc", entero, archivo},
        {"GET", "bytes=0-1,5-6", entero, archivo},
        {"HEAD", "", entero, ""},
        {"HEAD", "bytes=100-", parcial(100, archivo.size() - 1), ""},
    };
    // A raw request is sent so a Range header, or none, can be added. HEAD gets the same headers
    // as GET with an empty body.
    for (const auto& c : casos) {
        const std::string linea_rango = c.rango.empty() ? "" : "Range: " + c.rango + "\r\n";
        const std::string r = peticion_http(puerto(), c.metodo + " /stream.flac?idx=2 HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                                          linea_rango + "\r\n");
        EXPECT_EQ(cabeceras_de(r), c.cabeceras) << c.metodo << " " << c.rango;
        EXPECT_TRUE(cuerpo_de(r) == c.cuerpo) << c.metodo << " " << c.rango << ": " << cuerpo_de(r).size() << " bytes";
    }
}

TEST_F(FlujoPista, LoQueNoSeContesta) {
    // Lista vacía; una pista cuyo archivo se borró; una tubería con nombre en
    // lugar de una pista (no retiene al trabajador).
    const std::string borrado = *carpeta_ / "borrado.flac";
    // Writing and then removing the file leaves a path that existed but is now missing.
    std::ofstream(borrado) << "x";
    fs::remove(borrado);
    const std::string tuberia = *carpeta_ / "tuberia.flac";
    // Opening a named pipe for reading waits for a writer. The time check below bounds how long
    // the server may spend on such an entry.
    ASSERT_EQ(::mkfifo(tuberia.c_str(), 0600), 0);
    for (const auto& lista : {std::vector<std::string>{}, std::vector<std::string>{borrado},
                              std::vector<std::string>{tuberia}}) {
        Servidor s(gestor_con(lista));
        ASSERT_NE(s.puerto(), 0);
        const auto t0 = std::chrono::steady_clock::now();
        // An empty string means the server closed the connection without any reply.
        EXPECT_EQ(get(s.puerto(), "/stream.flac"), "") << (lista.empty() ? "(vacía)" : lista[0]);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    }
    fs::remove(tuberia);
}

TEST_F(FlujoPista, LaNovenaTransferenciaEsperaSuTurno) {
    std::vector<remoto::TurnoTransferencia> ocho;
    // Takes every transfer turn, so the server has none left for the next request.
    for (unsigned i = 0; i < remoto::MAX_TRANSFERENCIAS; ++i) {
        auto t = remoto::tomar_turno_transferencia();
        ASSERT_TRUE(t);
        ocho.push_back(std::move(*t));
    }
    EXPECT_EQ(get(puerto(), "/stream.flac?idx=1"),
              "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 1\r\nContent-Length: 0\r\n"
              "Access-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n");
    // Destroying one turn frees it, and the next request streams file 1 in full. The remaining
    // turns are freed when the vector goes out of scope, before other tests use the shared server.
    ocho.pop_back();
    EXPECT_TRUE(cuerpo_de(get(puerto(), "/stream.flac?idx=1")) == leer_archivo(archivos_[1]));
}

TEST_F(FlujoPista, ElRitmoMinimoDeLaRespuestaNoCortaLaTransferencia) {
    // Más de lo que cabe en los búferes del bucle local, leído despacio.
    const std::string grande = *carpeta_ / "grande.flac";
    {
        std::ofstream f(grande, std::ios::binary);
        // 24 chunks of 1 MiB make 25165824 bytes, as the Content-Length below states.
        std::string mega(1 << 20, '\x5A');
        for (int i = 0; i < 24; ++i) f << mega;
    }
    // Con el ritmo de las respuestas, 200 ms de gracia y luego 1 GB/s la cortarían.
    Servidor s(gestor_con({grande}), {std::chrono::milliseconds(200), 1'000'000'000});
    ASSERT_NE(s.puerto(), 0);
    auto c = plataforma::conectar_tcp("127.0.0.1", s.puerto(), 5s);
    ASSERT_TRUE(c);
    c->enviar_todo("GET /stream.flac HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    std::uint64_t total = 0;
    std::vector<char> buf(1 << 20);
    const auto t0 = std::chrono::steady_clock::now();
    // Reading stops when the server closes the connection or no data arrives for 10 s.
    for (long n; (n = c->recibir_antes_de(buf.data(), buf.size(), 10s)) > 0;) {
        total += static_cast<std::uint64_t>(n);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    // The slow reads must outlast the 200 ms grace, or the check would prove nothing.
    EXPECT_GT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
    const std::string cabecera = "HTTP/1.1 200 OK\r\nContent-Type: audio/flac\r\nContent-Length: 25165824\r\n"
                                 "Accept-Ranges: bytes\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n";
    // The count covers the header plus every body byte, so a transfer cut early fails here.
    EXPECT_EQ(total, cabecera.size() + (24u << 20));

    // Un cliente que deja de leer: el plazo de cada envío termina la transferencia y suelta su turno.
    auto quieto = plataforma::conectar_tcp("127.0.0.1", s.puerto(), 5s);
    ASSERT_TRUE(quieto);
    // This client sends its request and never reads, so the server's sends eventually block.
    quieto->enviar_todo("GET /stream.flac HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    bool libre = false;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!libre && std::chrono::steady_clock::now() < limite) {
        std::vector<remoto::TurnoTransferencia> todos;
        while (auto t = remoto::tomar_turno_transferencia()) todos.push_back(std::move(*t));
        libre = todos.size() == remoto::MAX_TRANSFERENCIAS;
        if (!libre) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_TRUE(libre);
}
