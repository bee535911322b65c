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

#include "mensajes/cola_comandos.h"
#include "plataforma/sockets.h"
#include "remoto/organo_protocolo_http.h"
#include "remoto/organo_transporte_audio.h"
#include "remoto/pagina_incrustada.h"
#include "remoto/pagina_interfaz.h"
#include "remoto/vertebra_remoto.h"

using namespace ridazer;

namespace {

class BibliotecaBanco : public remoto::AccesoBiblioteca {
public:
    remoto::ResumenBiblioteca resumen() override { return {"/home/usuario/Música", 1234}; }
    void cambiar_carpeta(const std::string&) override {}
    std::vector<std::string> raices_musica() override { return {"/home/usuario/Música"}; }
    bool es_pista(std::string_view) override { return false; }
    std::optional<std::string> archivo_pista_activa(std::uint64_t) override {
        if (archivo.empty()) return std::nullopt;
        return archivo;
    }
    std::string archivo;  // la única pista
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

remoto::EstadoRemoto arrancar(std::shared_ptr<mensajes::ColaComandos> cola) {
    remoto::EntradaServidorHttp e;
    e.puerto_base = 0;
    e.cola_comandos = cola;
    e.biblioteca = std::make_shared<BibliotecaBanco>();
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
