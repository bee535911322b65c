// Los trabajadores de la biblioteca con una cola de órdenes y un canal del
// motor de prueba: lo que empujan, lo que envían y sus líneas de consola.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "biblioteca/formas_json.h"
#include "biblioteca/trabajadores.h"
#include "comun/consola.h"
#include "mensajes/actividad.h"
#include "util_gestor_prueba.h"

namespace ridazer::biblioteca {
namespace {

using mensajes::ComandoCola;
using pruebas_gestor::Escenario;
using pruebas_gestor::poblar_carpeta;
namespace fs = std::filesystem;

class Trabajadores : public ::testing::Test {
protected:
    void SetUp() override {
        gestor_ = compartir_gestor(escenario_.iniciar());
        mensajes::ULTIMA_ACTIVIDAD_MS = 0;
        mensajes::ACTIVIDAD_RECIENTE = 0;
    }

    // Las órdenes que quedaron en la cola; las cargas de pista se apartan en `cargas_`.
    std::vector<ComandoCola> ordenes() {
        std::vector<ComandoCola> v;
        while (auto c = mensajes::sacar_comando(*cola_)) {
            if (auto* p = c->como<ComandoCola::Pista>()) cargas_.push_back(*p);
            else v.push_back(std::move(*c));
        }
        return v;
    }
    std::vector<ComandoCola::Pista> cargas() {
        (void)ordenes();
        return std::exchange(cargas_, {});
    }
    // El texto de la única notificación empujada.
    std::string notificacion() {
        auto v = ordenes();
        EXPECT_EQ(v.size(), 1u);
        if (v.empty() || !v[0].es<ComandoCola::BibliotecaActualizada>()) return {};
        return v[0].como<ComandoCola::BibliotecaActualizada>()->json.str();
    }
    std::string esperada(const std::string& directorio) {
        auto g = gestor_->bloquear();
        return *texto_notificacion_biblioteca(listar_albumes(*g), directorio);
    }

    Escenario escenario_;
    std::shared_ptr<GestorCompartido> gestor_;
    std::shared_ptr<mensajes::ColaComandos> cola_ = mensajes::crear_cola_comandos();
    std::vector<ComandoCola::Pista> cargas_;
};

TEST_F(Trabajadores, ReescaneoDeUnaRaizCargaLaPrimeraYNotifica) {
    const std::string texto = escenario_.musica().string();
    PistaBiblioteca primera;
    {
        auto g = gestor_->bloquear();
        primera = lista_activa(*g)->front();
    }
    comun::CapturaConsola consola;
    hilo_reescaneo_biblioteca(gestor_, cola_, escenario_.musica(), texto);

    EXPECT_TRUE(consola.contiene(comun::Flujo::Salida,
                                 "📚 [Biblioteca Async] Directorio re-escaneado: " + texto + " (5 pistas detectadas)"))
        << consola.todo();
    // La primera pista se pide por la cola, como cualquier carga (así pasa por
    // el cambio de reloj del dispositivo), antes de la notificación.
    const std::string json = notificacion();
    const auto c = cargas();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].id, primera.id);
    EXPECT_EQ(c[0].indice, 0u);
    ASSERT_TRUE(c[0].ruta.has_value());
    EXPECT_EQ(c[0].ruta->str(), primera.ruta_archivo);

    EXPECT_EQ(json, esperada(texto));
    EXPECT_EQ(json.rfind(R"({"albumes":[{"anio":)", 0), 0u) << json.substr(0, 80);
    EXPECT_NE(json.find(R"(],"directorio_raiz":")" + texto + "\"}"), std::string::npos);
    EXPECT_GT(mensajes::ULTIMA_ACTIVIDAD_MS.load(), 0u);
    EXPECT_EQ(mensajes::ACTIVIDAD_RECIENTE.load(), 1);
}

// Una carpeta que no es raíz: se dice que no se escaneó, se carga la primera
// pista de toda la biblioteca y la notificación lleva la carpeta nueva.
TEST_F(Trabajadores, ReescaneoDeUnaCarpetaQueNoEsRaiz) {
    const fs::path ajena = escenario_.raiz() / "Ajena \"x\"";
    poblar_carpeta(ajena, 1);
    mensajes::ACTIVIDAD_RECIENTE = 3;
    comun::CapturaConsola consola;
    hilo_reescaneo_biblioteca(gestor_, cola_, ajena, ajena.string());

    EXPECT_FALSE(consola.contiene("re-escaneado")) << consola.todo();
    EXPECT_TRUE(consola.contiene(comun::Flujo::Salida,
                                 "📚 [Biblioteca Async] Directorio activo: " + ajena.string() +
                                     " (no es una carpeta de música de la biblioteca: no se escaneó; 5 pistas en "
                                     "la biblioteca)"))
        << consola.todo();
    const std::string json = notificacion();
    EXPECT_EQ(cargas().size(), 1u);
    EXPECT_EQ(json, esperada(ajena.string()));
    EXPECT_EQ(mensajes::ACTIVIDAD_RECIENTE.load(), 3) << "un nivel distinto de 0 se queda";
    auto g = gestor_->bloquear();
    EXPECT_EQ(g->carpeta_musica, ajena);
}

TEST_F(Trabajadores, ReescaneoQueDejaLaBibliotecaVacia) {
    {
        auto g = gestor_->bloquear();
        Escenario::sql(*g, "DELETE FROM interpretes");  // en cascada: álbumes y pistas
        ASSERT_TRUE(eliminar_carpeta_musica(*g, escenario_.musica()).ok());
    }
    hilo_reescaneo_biblioteca(gestor_, cola_, escenario_.raiz() / "vacia", "vacia");
    EXPECT_EQ(notificacion(), R"({"albumes":[],"directorio_raiz":"vacia"})");
    EXPECT_TRUE(cargas().empty());
}

TEST_F(Trabajadores, CorreccionDigicom) {
    std::string ruta;
    {
        auto g = gestor_->bloquear();
        ruta = g->carpeta_musica.string();
    }
    {
        comun::CapturaConsola consola;
        hilo_correccion_digicom(gestor_, cola_, 1, std::nullopt, "Zamba de mi esperanza", "Los Chalchaleros", "Folklore");
        EXPECT_TRUE(consola.contiene(comun::Flujo::Salida,
                                     "🎚️ [DIGICOM] Metadatos corregidos en pista #1: Los Chalchaleros - Zamba de mi "
                                     "esperanza"))
            << consola.todo();
        const std::string json = notificacion();
        EXPECT_NE(json.find(R"("titulo":"Zamba de mi esperanza")"), std::string::npos);
        EXPECT_EQ(json, esperada(ruta));
        EXPECT_TRUE(cargas().empty());
    }
    // Una posición fuera de la lista no imprime nada y notifica igual.
    comun::CapturaConsola consola;
    hilo_correccion_digicom(gestor_, cola_, 99, std::nullopt, "a", "b", "c");
    EXPECT_TRUE(consola.lineas().empty()) << consola.todo();
    EXPECT_EQ(notificacion(), esperada(ruta));
}

// Con el id de la base manda el id: la posición que trae la página sigue otro
// orden (el de los álbumes) y puede nombrar otra pista de la lista activa.
TEST_F(Trabajadores, CorreccionDigicomPorIdDeLaPista) {
    std::vector<PistaBiblioteca> antes;
    {
        auto g = gestor_->bloquear();
        antes = *lista_activa(*g);
    }
    ASSERT_GE(antes.size(), 4u);
    const PistaBiblioteca& objetivo = antes[3];
    {
        comun::CapturaConsola consola;
        hilo_correccion_digicom(gestor_, cola_, 0, objetivo.id, "Nuevo", "Otro", "Disco");
        EXPECT_TRUE(consola.contiene(comun::Flujo::Salida, "🎚️ [DIGICOM] Metadatos corregidos en pista #3: Otro - Nuevo"))
            << consola.todo();
        (void)notificacion();
    }
    {
        auto g = gestor_->bloquear();
        const auto& lista = *lista_activa(*g);
        EXPECT_EQ(lista[3].titulo, "Nuevo");
        EXPECT_EQ(lista[3].album, "Disco");
        EXPECT_EQ(lista[0].titulo, antes[0].titulo) << "la posición 0 no se toca";
        bool en_album = false;
        for (const auto& a : listar_albumes(*g))
            for (const auto& p : a.pistas) en_album = en_album || (p.id == objetivo.id && p.titulo == "Nuevo");
        EXPECT_TRUE(en_album);
    }
    // Un id que ya no está no corrige nada (tampoco la posición) y notifica igual.
    comun::CapturaConsola consola;
    hilo_correccion_digicom(gestor_, cola_, 0, 987654321, "x", "y", "z");
    EXPECT_TRUE(consola.lineas().empty()) << consola.todo();
    (void)notificacion();
    auto g = gestor_->bloquear();
    EXPECT_EQ(lista_activa(*g)->front().titulo, antes[0].titulo);
}

// Un texto que no se puede escribir como JSON: nada se empuja ni se sella.
TEST_F(Trabajadores, NotificacionQueNoSePuedeEscribir) {
    hilo_reescaneo_biblioteca(gestor_, cola_, escenario_.musica(), std::string("/m\xFF"));
    EXPECT_TRUE(ordenes().empty());
    EXPECT_EQ(mensajes::ULTIMA_ACTIVIDAD_MS.load(), 0u);
    EXPECT_EQ(cargas().size(), 1u) << "la carga del deck A no depende de la notificación";
}

// Por el hilo con nombre: espera el cerrojo del gestor y termina solo.
TEST_F(Trabajadores, HilosDesacopladosEsperanElCerrojo) {
    {
        auto g = gestor_->bloquear();
        lanzar_correccion_digicom(gestor_, cola_, 0, std::nullopt, "T", "A", "B");
        lanzar_reescaneo_biblioteca(gestor_, cola_, escenario_.musica(), escenario_.musica().string());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(cola_->vacia());
    }
    std::vector<ComandoCola> recibidas;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (recibidas.size() < 2 && std::chrono::steady_clock::now() < limite) {
        for (auto& c : ordenes()) recibidas.push_back(std::move(c));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(recibidas.size(), 2u);  // la carga del reescaneo queda en cargas_
    for (const auto& c : recibidas) EXPECT_TRUE(c.es<ComandoCola::BibliotecaActualizada>());
}

}  // namespace
}  // namespace ridazer::biblioteca
