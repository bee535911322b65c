// Las acciones de biblioteca de la página sobre un gestor real: esperan su
// turno en "ridazer-acciones-ipc", nunca en el hilo que atiende la página.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "biblioteca/util_gestor_prueba.h"
#include "comun/consola.h"
#include "comun/hilos.h"
#include "comun/trabajador_serie.h"
#include "nucleo/enlaces_biblioteca.h"
#include "nucleo/manejar_ipc.h"

namespace ridazer::nucleo {
namespace {

using pruebas_gestor::Escenario;
using pruebas_gestor::poblar_carpeta;
namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;

// Builds the text that manejar_ipc reads: the parameters object with an added "accion" key naming
// the action, serialized with dump.
std::string mensaje(const std::string& accion, const nlohmann::json& parametros = nlohmann::json::object()) {
    nlohmann::json m = parametros;
    m["accion"] = accion;
    return m.dump();
}

// Takes the manager's lock itself, so it is only called when no other thread holds it, as after
// the rescan thread has been joined.
bool es_raiz(GestorCompartido& gestor, const fs::path& carpeta) {
    auto g = gestor.bloquear();
    return biblioteca::es_carpeta_musica(*g, carpeta);
}

// The four actions are sent while another thread holds the manager's lock: each manejar_ipc call
// must return within 5 ms, and the queued work must run in the order sent once the lock is
// released.
TEST(AccionesIpcEnHilo, ConElGestorTomadoVuelvenEnseguidaYLuegoSeHacenEnOrden) {
    Escenario e;
    auto gestor = biblioteca::compartir_gestor(e.iniciar());
    ContextoIpc ctx;
    ctx.cola_comandos = mensajes::crear_cola_comandos();
    // Actions go to this serial worker, and esperar_vacio on it is how the test knows they have
    // all run before checking the manager.
    ctx.acciones = crear_trabajador_acciones_ipc();
    enlazar_servicios_biblioteca(ctx.servicios, gestor);
    auto ui = biblioteca_ui(gestor);

    const fs::path nueva = e.raiz() / "Otra Música";
    const fs::path pasajera = e.raiz() / "De Paso";
    poblar_carpeta(nueva, 2);
    poblar_carpeta(pasajera, 1);
    std::int64_t id = 0;
    {
        auto g = gestor->bloquear();
        id = biblioteca::lista_activa(*g)->front().id;
        ASSERT_FALSE(biblioteca::lista_activa(*g)->front().favorito);
    }

    // Otro hilo tiene el cerrojo del gestor, como un reescaneo largo.
    std::promise<void> tomado, soltar;
    // The two promises fix the order: the loop starts only after this thread holds the lock, and
    // the lock stays taken until soltar is set after the loop.
    std::thread reescaneo([&] {
        auto g = gestor->bloquear();
        tomado.set_value();
        soltar.get_future().wait();
    });
    tomado.get_future().wait();
    // The first path has a leading space and a trailing newline, yet the folder is later expected
    // to be a music root, so the add action must trim the path.
    for (const auto& m : {mensaje("carpetas_musica_agregar", {{"ruta", " " + nueva.string() + "\n"}}),
                          mensaje("carpetas_musica_agregar", {{"ruta", pasajera.string()}}),
                          mensaje("carpetas_musica_eliminar", {{"ruta", pasajera.string()}}),
                          mensaje("like_pista", {{"id", id}})}) {
        const auto t0 = Reloj::now();
        manejar_ipc(ctx, m);
        EXPECT_LT(Reloj::now() - t0, std::chrono::milliseconds(5)) << m;
        // Las pasadas del ejecutor siguen: sólo intentan el cerrojo, y la
        // pista sale de la copia de la lista que publicó la biblioteca.
        const auto p = ui->intentar_resolver(id, 0, false);
        EXPECT_TRUE(p && p->id == id);
    }
    soltar.set_value();
    reescaneo.join();

    ctx.acciones->esperar_vacio();
    EXPECT_TRUE(es_raiz(*gestor, nueva));
    EXPECT_FALSE(es_raiz(*gestor, pasajera)) << "agregar y luego quitar deja la carpeta quitada";
    {
        auto g = gestor->bloquear();
        const auto p = biblioteca::buscar_pista_activa(*g, id, 0);
        ASSERT_TRUE(p);
        EXPECT_TRUE(p->favorito);
    }
    // A second like on the same id flips favorito back to false.
    manejar_ipc(ctx, mensaje("like_pista", {{"id", id}}));
    ctx.acciones->esperar_vacio();
    auto g = gestor->bloquear();
    EXPECT_FALSE(biblioteca::buscar_pista_activa(*g, id, 0)->favorito);
}

// Task 2 throws: its text must reach the error stream while tasks 3 and 4 still run, and
// terminados counts all five, the failed one included.
TEST(TrabajadorSerieEnHilo, EnOrdenUnFalloNoLoDetieneYAlCerrarTerminaElEnCurso) {
    comun::TrabajadorSerie t("prueba-serie", "Prueba");
    std::vector<int> hechos;
    std::string nombre;
    comun::CapturaConsola consola;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(t.pedir([&, i] {
            if (i == 2) throw std::runtime_error("disco lleno");
            hechos.push_back(i);
            // Records the thread name to show the tasks run on the worker's own thread, named in
            // its constructor.
            nombre = comun::nombre_hilo_actual();
        }));
    t.esperar_vacio();
    EXPECT_EQ(hechos, (std::vector<int>{0, 1, 3, 4}));
    EXPECT_EQ(nombre, "prueba-serie");
    EXPECT_TRUE(consola.contiene(comun::Flujo::Error, "disco lleno"));
    EXPECT_EQ(t.terminados(), 5u);

    // Cerrar espera al trabajo en curso y descarta los pendientes.
    std::promise<void> empezado, seguir;
    bool en_curso_terminado = false, pendiente_hecho = false;
    t.pedir([&] {
        empezado.set_value();
        seguir.get_future().wait();
        en_curso_terminado = true;
    });
    t.pedir([&] { pendiente_hecho = true; });
    empezado.get_future().wait();
    // Releases the running task 20 ms later, so cerrar is already waiting on it; the queued task
    // behind it is dropped, and pedir returns false once the worker is closed.
    std::thread liberar([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        seguir.set_value();
    });
    t.cerrar();
    liberar.join();
    EXPECT_TRUE(en_curso_terminado);
    EXPECT_FALSE(pendiente_hecho);
    EXPECT_FALSE(t.pedir([] {}));
}

}  // namespace
}  // namespace ridazer::nucleo
