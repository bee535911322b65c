// Rendimiento del servidor HTTP local.
//
// Sin argumentos: bancos en proceso (reconocer una orden remota, preparar la
// página con su inyección, y una petición completa por el bucle local).
// Con "--servir": arranca el servidor en un puerto del sistema (imprime
// "PUERTO=<n>") con un consumidor que vacía la cola de órdenes, y espera; lo usa
// scripts/medir_http.sh para medir con wrk desde 64 clientes a la vez.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "mensajes/cola_comandos.h"
#include "plataforma/sockets.h"
#include "remoto/organo_protocolo_http.h"
#include "remoto/organo_transporte_audio.h"
#include "remoto/pagina_incrustada.h"
#include "remoto/pagina_interfaz.h"
#include "remoto/vertebra_remoto.h"
#include "../tests/remoto/ayudantes_http.h"

using namespace ridazer;

namespace {

// La biblioteca de mentira de las pruebas del servidor, con sus propios datos.
class BibliotecaBanco : public pruebas::BibliotecaFalsa {
public:
    BibliotecaBanco() {
        total = 1234;
        raices = {carpeta};
    }
};

// Vacía la cola como lo haría el ejecutor, para que no crezca sin fin.
void consumidor(std::shared_ptr<mensajes::ColaComandos> cola) {
    std::thread([cola] {
        for (;;) {
            int sacados = 0;
            while (cola->sacar()) ++sacados;
            if (sacados == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }).detach();
}

remoto::EstadoRemoto arrancar(std::shared_ptr<mensajes::ColaComandos> cola, std::string pista = {}) {
    remoto::EntradaServidorHttp e;
    e.puerto_base = 0;
    e.cola_comandos = cola;
    auto biblioteca = std::make_shared<BibliotecaBanco>();
    if (!pista.empty()) biblioteca->pistas = {std::move(pista)};  // la única pista
    e.biblioteca = biblioteca;
    auto r = remoto::iniciar_servidor_http(std::move(e));
    if (!r) {
        std::fprintf(stderr, "%s\n", r.error().c_str());
        std::exit(1);
    }
    consumidor(cola);
    return std::move(r).valor();
}

std::string peticion_post(std::string_view cuerpo) {
    return "POST /api/comando HTTP/1.1\r\nHost: 127.0.0.1:8443\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(cuerpo.size()) + "\r\n\r\n" + std::string(cuerpo);
}

const std::string PETICION_PISTA = peticion_post("{\"accion\":\"track\",\"track\":true,\"indice\":3,\"id\":42,\"ruta\":\"\"}");

void BM_ReconocerOrden(benchmark::State& estado) {
    auto cola = mensajes::crear_cola_comandos();
    std::atomic<bool> salida{false};
    std::atomic<std::uint64_t> indice{0};
    BibliotecaBanco biblioteca;
    remoto::ServiciosRemotos servicios;
    remoto::EntornoComandoRemoto e{*cola, salida, indice, &biblioteca, &servicios, true};
    const std::string volumen = peticion_post("{\"accion\":\"ajustar_volumen\",\"volumen\":0.5}");
    const std::string& texto = estado.range(0) == 0 ? volumen : PETICION_PISTA;
    for (auto _ : estado) {
        remoto::ejecutar_comando_remoto(texto, e);
        benchmark::DoNotOptimize(cola->sacar());
    }
    estado.SetItemsProcessed(estado.iterations());
}
BENCHMARK(BM_ReconocerOrden)->Arg(0)->Arg(1);

void BM_PrepararPagina(benchmark::State& estado) {
    std::string inyeccion = remoto::texto_inyeccion(8443, remoto::texto_biblioteca_inicial(
                                                              remoto::ResumenBiblioteca{"/home/usuario/Música", 1234}));
    for (auto _ : estado) {
        auto pagina = remoto::inyectar_en_pagina(remoto::pagina_incrustada(), inyeccion);
        benchmark::DoNotOptimize(pagina.data());
    }
    estado.SetBytesProcessed(estado.iterations() * static_cast<std::int64_t>(remoto::pagina_incrustada().size()));
}
BENCHMARK(BM_PrepararPagina);

// Una petición completa (conectar, enviar, leer hasta el cierre) contra el servidor real.
void BM_PeticionPorBucleLocal(benchmark::State& estado) {
    static auto cola = mensajes::crear_cola_comandos();
    static remoto::EstadoRemoto servidor = arrancar(cola);
    const std::string texto = estado.range(0) == 0 ? PETICION_PISTA : "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    char buf[65536];
    for (auto _ : estado) {
        auto c = plataforma::conectar_tcp("127.0.0.1", servidor.puerto);
        if (!c) {
            estado.SkipWithError("sin conexión");
            break;
        }
        c->enviar_todo(texto);
        while (c->recibir(buf, sizeof buf) > 0) {
        }
    }
    estado.SetItemsProcessed(estado.iterations());
}
BENCHMARK(BM_PeticionPorBucleLocal)->Arg(0)->Arg(1)->Threads(1)->Threads(16)->UseRealTime();

// Una pista de 200 MB en la carpeta temporal, borrada al salir.
struct PistaGrande {
    std::string ruta;
    std::uint64_t tamano = 200ull << 20;
    PistaGrande() {
        std::string plantilla = "/tmp/ridazer-banco-flujo-XXXXXX";
        const int fd = ::mkstemp(plantilla.data());
        ruta = plantilla;
        std::vector<char> mega(1 << 20);
        for (std::size_t i = 0; i < mega.size(); ++i) mega[i] = static_cast<char>(i * 31);
        for (std::uint64_t escrito = 0; fd >= 0 && escrito < tamano; escrito += mega.size())
            if (::write(fd, mega.data(), mega.size()) != static_cast<ssize_t>(mega.size())) break;
        if (fd >= 0) ::close(fd);
    }
    ~PistaGrande() { ::unlink(ruta.c_str()); }
};

PistaGrande& pista_grande() {
    static PistaGrande p;
    return p;
}

const remoto::EstadoRemoto& servidor_flujo() {
    static auto cola = mensajes::crear_cola_comandos();
    static remoto::EstadoRemoto s = arrancar(cola, pista_grande().ruta);
    return s;
}

double memoria_maxima_mib() {
    rusage uso{};
    ::getrusage(RUSAGE_SELF, &uso);
    return static_cast<double>(uso.ru_maxrss) / 1024.0;
}

// "/stream.flac" entero por el bucle local (meta: 500 MB/s o más, con la
// memoria del proceso igual para cualquier tamaño de archivo).
void BM_FlujoPista200MB(benchmark::State& estado) {
    const auto& servidor = servidor_flujo();
    std::vector<char> buf(1 << 20);
    for (auto _ : estado) {
        auto c = plataforma::conectar_tcp("127.0.0.1", servidor.puerto);
        if (!c) {
            estado.SkipWithError("sin conexión");
            break;
        }
        c->enviar_todo("GET /stream.flac HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        std::uint64_t total = 0;
        for (long n; (n = c->recibir(buf.data(), buf.size())) > 0;) total += static_cast<std::uint64_t>(n);
        if (total < pista_grande().tamano) {
            estado.SkipWithError("respuesta incompleta");
            break;
        }
    }
    estado.SetBytesProcessed(estado.iterations() * static_cast<std::int64_t>(pista_grande().tamano));
    estado.counters["memoria_max_MiB"] = memoria_maxima_mib();
}
BENCHMARK(BM_FlujoPista200MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// Tiempo hasta el primer byte del cuerpo de un 206 cerca del final (meta: menos de 1 ms).
void BM_PrimerByteTramoFinal(benchmark::State& estado) {
    const auto& servidor = servidor_flujo();
    const std::string peticion = "GET /stream.flac HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=" +
                                 std::to_string(pista_grande().tamano - 4096) + "-\r\n\r\n";
    char buf[8192];
    for (auto _ : estado) {
        auto c = plataforma::conectar_tcp("127.0.0.1", servidor.puerto);
        if (!c) {
            estado.SkipWithError("sin conexión");
            break;
        }
        c->enviar_todo(peticion);
        std::string recibido;
        while (recibido.find("\r\n\r\n") == std::string::npos || recibido.size() <= recibido.find("\r\n\r\n") + 4) {
            const long n = c->recibir(buf, sizeof buf);
            if (n <= 0) break;
            recibido.append(buf, static_cast<std::size_t>(n));
        }
        estado.PauseTiming();
        if (recibido.rfind("HTTP/1.1 206", 0) != 0) estado.SkipWithError("no es un 206");
        while (c->recibir(buf, sizeof buf) > 0) {
        }
        c->cerrar();
        estado.ResumeTiming();
    }
}
BENCHMARK(BM_PrimerByteTramoFinal)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--servir") == 0) {
        auto estado = arrancar(mensajes::crear_cola_comandos());
        std::printf("PUERTO=%u\n", static_cast<unsigned>(estado.puerto));
        std::fflush(stdout);
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
