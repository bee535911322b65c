// El gestor de la biblioteca sobre un árbol de música real: arranque (primer
// escaneo síncrono o hilo de sincronización), cachés, carpetas, favoritos,
// cancionero y corrección de etiquetas.
#include <gtest/gtest.h>

#include <set>

#include "biblioteca/formas_json.h"
#include "biblioteca/trabajadores.h"
#include "comun/consola.h"
#include "util_gestor_prueba.h"

namespace ridazer::biblioteca {
namespace {

using pruebas_gestor::Escenario;
using pruebas_gestor::poblar_carpeta;
namespace fs = std::filesystem;

// Counts the tracks stored in the album cache, so the result can be compared with the active list
// count.
std::size_t pistas_en_albumes(const GestorBiblioteca& g) {
    std::size_t n = 0;
    for (const auto& a : g.cache_albumes) n += a.pistas.size();
    return n;
}

// On a first start the scan runs inside iniciar, and no thread is registered. The scenario tree
// gives 5 tracks in 2 albums, and at least one cached HTTP response is discarded.
TEST(GestorArranque, PrimerArranqueEscaneaSinHiloDeSincronizacion) {
    Escenario e;
    GestorBiblioteca g = e.iniciar();

    EXPECT_TRUE(e.hilos.empty()) << "un primer arranque no lanza el sincronizador";
    ASSERT_EQ(g.bibliotecas.size(), 1u);
    EXPECT_EQ(g.bibliotecas[0].nombre, "Biblioteca Principal");
    EXPECT_EQ(cantidad_pistas_activas(g), 5u);
    EXPECT_EQ(g.cache_albumes.size(), 2u);
    EXPECT_EQ(pistas_en_albumes(g), 5u);
    EXPECT_EQ(g.estadisticas.total_pistas, 5u);
    EXPECT_EQ(g.estadisticas.total_albumes, 2u);
    EXPECT_EQ(g.carpetas_musica, std::vector<fs::path>{e.musica()});
    EXPECT_EQ(g.carpeta_musica, e.musica());
    EXPECT_EQ(g.directorio_cancionero, e.raiz() / "exe" / "cancionero");
    EXPECT_TRUE(fs::is_directory(g.directorio_cancionero));
    EXPECT_GE(e.invalidaciones, 1);

    // Cada pista de la lista está en su álbum, y en el orden del reproductor.
    std::set<std::int64_t> ids_lista, ids_albumes;
    // Sets only compare membership. Order is checked by the artist comparison below: the first
    // listed track belongs to the first cached album.
    for (const auto& p : *lista_activa(g)) ids_lista.insert(p.id);
    for (const auto& a : g.cache_albumes) {
        EXPECT_EQ(a.total_pistas, a.pistas.size());
        for (const auto& p : a.pistas) ids_albumes.insert(p.id);
    }
    EXPECT_EQ(ids_lista, ids_albumes);
    EXPECT_EQ(lista_activa(g)->front().artista, g.cache_albumes.front().artista);
}

// The first start runs inside a scope, fills the database and ends. A disc added before the second
// start lets that start load the stored 5 tracks and register a sync thread. The new track reaches
// the list only after the thread body runs and the cache is rebuilt.
TEST(GestorArranque, ArranquePosteriorLanzaElSincronizadorSobreUnaCopia) {
    Escenario e;
    { GestorBiblioteca primero = e.iniciar(); }
    poblar_carpeta(e.musica() / "Tango" / "Disco Tres", 1);

    GestorBiblioteca g = e.iniciar();
    ASSERT_EQ(e.hilos.size(), 1u);
    EXPECT_EQ(e.hilos[0].nombre, "sincronizador-diferencial-inicio");
    EXPECT_EQ(cantidad_pistas_activas(g), 5u) << "la pista nueva aún no está en la lista compartida";

    {
        comun::CapturaConsola consola;
        // e.hilos keeps each thread body instead of running it, so the test runs it on its own
        // thread under a console capture.
        e.hilos[0].cuerpo();
        EXPECT_TRUE(consola.contiene(comun::Flujo::Salida,
                                     "⚡ [Biblioteca] Sincronización diferencial de inicio: 1 pistas "
                                     "nuevas/actualizadas."))
            << consola.todo();
        EXPECT_FALSE(consola.contiene("[Cancionero]"));
    }
    EXPECT_EQ(cantidad_pistas_activas(g), 5u) << "el sincronizador no toca el registro compartido";
    // The sync only wrote to the database. The shared list changes only when
    // reconstruir_cache_biblioteca reloads it, going from 5 to 6.
    reconstruir_cache_biblioteca(g);
    EXPECT_EQ(cantidad_pistas_activas(g), 6u);

    // Sin cambios el sincronizador no dice nada.
    GestorBiblioteca tercero = e.iniciar();
    // A third start registers a second thread. With nothing new on disk, its body prints nothing.
    ASSERT_EQ(e.hilos.size(), 2u);
    comun::CapturaConsola consola;
    e.hilos[1].cuerpo();
    EXPECT_TRUE(consola.lineas().empty()) << consola.todo();
}

TEST(GestorArranque, SincronizadorInformaDelCancionero) {
    Escenario e;
    { GestorBiblioteca primero = e.iniciar(); }
    auto o = e.opciones();
    // The replaced songbook hook returns fixed counts. The thread's message must quote them (2
    // new, 1 updated, 5 files) together with the default songbook folder.
    o.enlaces.sincronizar_carpeta_cancionero = [](BaseDatosBiblioteca&, const fs::path& carpeta) {
        ResultadoEscaneo r;
        r.ruta_carpeta = carpeta.string();
        r.archivos_escaneados = 5;
        r.canciones_nuevas = 2;
        r.canciones_actualizadas = 1;
        return comun::Resultado<ResultadoEscaneo>(r);
    };
    auto g = iniciar_biblioteca(e.musica(), o);
    ASSERT_TRUE(g.ok()) << g.error();
    ASSERT_EQ(e.hilos.size(), 1u);
    comun::CapturaConsola consola;
    e.hilos[0].cuerpo();
    EXPECT_TRUE(consola.contiene(comun::Flujo::Salida, "📚 [Cancionero] Sincronización de canciones: 2 nuevas, 1 "
                                                       "actualizadas de 5 archivos en \"" +
                                                           (e.raiz() / "exe" / "cancionero").string() + "\""))
        << consola.todo();
}

TEST(GestorArranque, BaseQueNoAbreEsFatal) {
    Escenario e;
    pruebas::escribir_archivo(e.raiz() / "archivo", "x");
    auto o = e.opciones();
    // Placing the database under a regular file makes opening fail. The error names the path first
    // and then wraps the lower-level open error.
    o.ruta_base_datos = e.raiz() / "archivo" / "bd.db";
    auto g = iniciar_biblioteca(e.musica(), o);
    ASSERT_FALSE(g.ok());
    EXPECT_EQ(g.error().rfind("Error fatal inicializando SQLite en \"" + (e.raiz() / "archivo" / "bd.db").string() +
                                  "\": Error abriendo SQLite en ",
                              0),
              0u)
        << g.error();
}

TEST(GestorArranque, CancioneroGuardadoOJuntoALaMusica) {
    Escenario e;
    // A "cancionero" folder inside the music folder is used as the songbook. A folder chosen later
    // is stored even when its sync fails, and it wins on the next start; scanning it yields an
    // empty result.
    fs::create_directories(e.musica() / "cancionero");
    {
        GestorBiblioteca g = e.iniciar();
        EXPECT_EQ(g.directorio_cancionero, e.musica() / "cancionero");
        // Sin importación enlazada la carpeta se guarda igual y la sincronización falla.
        auto r = cambiar_carpeta_cancionero(g, (e.raiz() / "hojas" / "nuevas").string());
        EXPECT_FALSE(r.ok());
    }
    GestorBiblioteca g = e.iniciar();
    EXPECT_EQ(g.directorio_cancionero, e.raiz() / "hojas" / "nuevas");
    EXPECT_EQ(escanear_cancionero(g), ResultadoEscaneo{});
}

TEST(GestorCarpetas, AgregarEliminarYRestaurar) {
    Escenario e;
    GestorBiblioteca g = e.iniciar();
    const fs::path otra = e.raiz() / "Otra";
    poblar_carpeta(otra / "Folk" / "Disco", 2);

    // Ya listada (con barra final): no se guarda nada pero se reescanea.
    e.invalidaciones = 0;
    // The trailing slash still matches the listed root, so the list and the stored config stay
    // untouched, but a full rescan runs: tracks are analysed, none are updated, and there are two
    // invalidations.
    const auto r0 = agregar_carpeta_musica(g, e.musica().string() + "/");
    ASSERT_TRUE(r0.ok()) << r0.error();
    EXPECT_GT(r0->analizadas, 0u);
    EXPECT_EQ(r0->actualizadas, 0u);
    EXPECT_EQ(g.carpetas_musica.size(), 1u);
    EXPECT_EQ(e.invalidaciones, 2) << "un reescaneo descarta la respuesta HTTP dos veces";
    EXPECT_EQ(Escenario::texto_sql(g, "SELECT valor FROM configuracion_sistema WHERE clave = 'carpetas_musica_json'"),
              std::nullopt);

    // A new root is saved after the existing one, and its 2 tracks raise the list to 7. The active
    // folder stays the first root.
    const auto r1 = agregar_carpeta_musica(g, otra);
    ASSERT_TRUE(r1.ok()) << r1.error();
    EXPECT_EQ(r1->actualizadas, 2u);
    EXPECT_EQ(g.carpetas_musica, (std::vector<fs::path>{e.musica(), otra}));
    EXPECT_EQ(g.carpeta_musica, e.musica());
    EXPECT_EQ(cantidad_pistas_activas(g), 7u);
    EXPECT_EQ(Escenario::texto_sql(g, "SELECT valor FROM configuracion_sistema WHERE clave = 'carpetas_musica_json'"),
              nlohmann::json(std::vector<std::string>{e.musica().string(), otra.string()}).dump());

    // Quitar: sin reescaneo; la primera que queda pasa a ser la activa.
    e.invalidaciones = 0;
    // Removing the active root moves activity to the remaining root. The list keeps 7 tracks
    // because removal does not rebuild the cache.
    ASSERT_TRUE(eliminar_carpeta_musica(g, e.musica()).ok());
    EXPECT_EQ(g.carpetas_musica, std::vector<fs::path>{otra});
    EXPECT_EQ(g.carpeta_musica, otra);
    EXPECT_EQ(cantidad_pistas_activas(g), 7u);
    EXPECT_EQ(e.invalidaciones, 0);

    // Restoring resets the list to the default music folder, makes it active and rescans it.
    const auto r2 = restaurar_carpeta_musica_defecto(g);
    ASSERT_TRUE(r2.ok()) << r2.error();
    EXPECT_EQ(g.carpetas_musica, std::vector<fs::path>{e.musica()});
    EXPECT_EQ(g.carpeta_musica, e.musica());
    EXPECT_GT(r2->analizadas, 0u);
}

// Una carpeta cuyo nombre no es UTF-8 (Latin-1) sigue siendo raíz tras el
// reinicio, con todas sus pistas.
TEST(GestorCarpetas, UnaCarpetaConNombreLatin1SobreviveAlReinicioConSusPistas) {
    Escenario e;
    // The path is built from raw bytes, so the saved root list and the track paths must keep them
    // unchanged across a restart.
    const fs::path latina = e.raiz() / std::string("M\xFAsica de Mar\xED" "a");
    {
        GestorBiblioteca g = e.iniciar();
        poblar_carpeta(latina / std::string("Canci\xF3n"), 2);
        ASSERT_TRUE(agregar_carpeta_musica(g, latina).ok());
        ASSERT_EQ(cantidad_pistas_activas(g), 7u);
    }
    GestorBiblioteca g = e.iniciar();
    EXPECT_EQ(g.carpetas_musica, (std::vector<fs::path>{e.musica(), latina}));
    EXPECT_EQ(cantidad_pistas_activas(g), 7u);
    std::size_t de_latina = 0;
    // Each match adds 1. The "/" suffix keeps a sibling folder that shares the name prefix from
    // being counted.
    for (const auto& p : *lista_activa(g)) de_latina += p.ruta_archivo.starts_with(latina.string() + "/");
    EXPECT_EQ(de_latina, 2u);
}

// Las pistas de una raíz quitada salen de las listas en la siguiente
// reconstrucción; sus filas siguen guardadas, y al volver a añadir la carpeta
// vuelven con sus favoritos.
TEST(GestorCarpetas, LaRaizQuitadaSaleDeLasListasYVuelveConSusFavoritos) {
    Escenario e;
    GestorBiblioteca g = e.iniciar();
    const fs::path otra = e.raiz() / "Otra";
    poblar_carpeta(otra / "Folk" / "Disco", 2);
    ASSERT_TRUE(agregar_carpeta_musica(g, otra).ok());
    ASSERT_EQ(cantidad_pistas_activas(g), 7u);
    ASSERT_EQ(g.cache_albumes.size(), 3u);
    // Picks any track under the added root; an id of 0 means none was found.
    std::int64_t id_folk = 0;
    for (const auto& p : *lista_activa(g))
        if (p.ruta_archivo.starts_with(otra.string() + "/")) id_folk = p.id;
    ASSERT_NE(id_folk, 0);
    ASSERT_TRUE(conmutar_favorito_pista(g, id_folk).ok());

    ASSERT_TRUE(eliminar_carpeta_musica(g, otra).ok());
    // Removal alone leaves the lists unchanged. The rebuild drops the 2 tracks and the album left
    // empty, while all 7 rows stay in the table.
    reconstruir_cache_biblioteca(g);
    EXPECT_EQ(cantidad_pistas_activas(g), 5u);
    EXPECT_EQ(g.cache_albumes.size(), 2u) << "el álbum que quedó sin pistas sale también";
    for (const auto& p : *lista_activa(g)) EXPECT_FALSE(p.ruta_archivo.starts_with(otra.string()));
    EXPECT_EQ(Escenario::texto_sql(g, "SELECT COUNT(*) FROM pistas"), "7");

    // Adding the folder again rescans it, and the kept rows bring the stored favorite back.
    ASSERT_TRUE(agregar_carpeta_musica(g, otra).ok());
    EXPECT_EQ(cantidad_pistas_activas(g), 7u);
    auto p = buscar_pista_activa(g, id_folk, std::nullopt);
    ASSERT_TRUE(p.has_value());
    EXPECT_TRUE(p->favorito);
}

// Un fallo al guardar la lista de raíces se devuelve y deja todo como estaba,
// sin reescaneo.
TEST(GestorCarpetas, FalloAlGuardarLaListaLaDejaComoEstaba) {
    Escenario e;
    GestorBiblioteca g = e.iniciar();
    const fs::path otra = e.raiz() / "Otra";
    poblar_carpeta(otra / "Folk" / "Disco", 1);
    // Without this table, every save of the root list fails. Add, remove and restore must each
    // report the error and leave the folder state and track count as they were.
    Escenario::sql(g, "DROP TABLE configuracion_sistema");
    e.invalidaciones = 0;

    auto a = agregar_carpeta_musica(g, otra);
    ASSERT_FALSE(a.ok());
    EXPECT_NE(a.error().find("Error fijando configuración carpetas_musica_json"), std::string::npos) << a.error();
    auto q = eliminar_carpeta_musica(g, e.musica());
    EXPECT_FALSE(q.ok());
    auto r = restaurar_carpeta_musica_defecto(g);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(g.carpetas_musica, std::vector<fs::path>{e.musica()});
    EXPECT_EQ(g.carpeta_musica, e.musica());
    EXPECT_EQ(cantidad_pistas_activas(g), 5u);
    EXPECT_EQ(e.invalidaciones, 0) << "sin reescaneo";
}

// Quitar la última carpeta guarda una lista vacía; el siguiente arranque la
// respeta en vez de volver a poner la carpeta por omisión.
TEST(GestorCarpetas, QuitarLaUltimaNoDevuelveLaCarpetaPorOmision) {
    Escenario e;
    {
        GestorBiblioteca g = e.iniciar();
        // Removing the only root stores "[]" and leaves the active folder in memory unchanged.
        ASSERT_TRUE(eliminar_carpeta_musica(g, e.musica()).ok());
        EXPECT_TRUE(g.carpetas_musica.empty());
        EXPECT_EQ(g.carpeta_musica, e.musica()) << "la carpeta activa se queda como estaba";
        EXPECT_EQ(Escenario::texto_sql(g, "SELECT valor FROM configuracion_sistema WHERE clave = "
                                          "'carpetas_musica_json'"),
                  "[]");
    }
    poblar_carpeta(e.musica() / "Nueva" / "Disco", 1);
    // The next start respects the empty list: no active folder, no listed tracks and no sync
    // thread. The new disc is not scanned, and the 5 old rows remain.
    GestorBiblioteca g = e.iniciar();
    EXPECT_TRUE(g.carpetas_musica.empty());
    EXPECT_TRUE(g.carpeta_musica.empty());
    EXPECT_EQ(cantidad_pistas_activas(g), 0u) << "sin raíces ninguna pista guardada entra en las listas";
    // Con la lista vacía el arranque reescanea en el acto: sin raíces, nada;
    // la carpeta por omisión (con su disco nuevo) no se escanea.
    EXPECT_TRUE(e.hilos.empty());
    EXPECT_EQ(Escenario::texto_sql(g, "SELECT COUNT(*) FROM pistas"), "5") << "las filas guardadas siguen, sin la nueva";

    // Una lista guardada ilegible sí da la carpeta por omisión.
    Escenario::sql(g, "UPDATE configuracion_sistema SET valor = '[1,2]' WHERE clave = 'carpetas_musica_json'");
    GestorBiblioteca h = e.iniciar();
    EXPECT_EQ(h.carpetas_musica, std::vector<fs::path>{e.musica()});
}

TEST(GestorCarpetas, CambiarCarpetaQueNoEsRaiz) {
    Escenario e;
    GestorBiblioteca g = e.iniciar();
    const fs::path ajena = e.raiz() / "Ajena";
    poblar_carpeta(ajena, 2);
    EXPECT_FALSE(es_carpeta_musica(g, ajena));
    // Root matching normalizes the path, so the music folder followed by "." counts as the root.
    EXPECT_TRUE(es_carpeta_musica(g, e.musica() / "."));
    // The count returned is the single root's 5 tracks, not the 2 in the foreign folder. The
    // active folder changes, but the root list does not.
    EXPECT_EQ(cambiar_carpeta_biblioteca(g, ajena.string()), 5u) << "sólo se escanean las raíces";
    EXPECT_EQ(g.carpeta_musica, ajena);
    EXPECT_EQ(g.carpetas_musica, std::vector<fs::path>{e.musica()});
}

TEST(GestorFavoritos, PistaYAlbumEnBaseYCaches) {
    Escenario e;
    GestorBiblioteca g = e.iniciar();
    const PistaBiblioteca pista = lista_activa(g)->at(1);
    e.invalidaciones = 0;

    // Each toggle returns the new state, updates the list entry and exactly one copy in the
    // albums, and discards the HTTP response once.
    auto r = conmutar_favorito_pista(g, pista.id);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(*r);
    EXPECT_TRUE(lista_activa(g)->at(1).favorito);
    int en_albumes = 0;
    for (const auto& a : g.cache_albumes)
        for (const auto& p : a.pistas)
            if (p.id == pista.id && p.favorito) ++en_albumes;
    EXPECT_EQ(en_albumes, 1);
    EXPECT_EQ(e.invalidaciones, 1);
    EXPECT_FALSE(*conmutar_favorito_pista(g, pista.id));
    EXPECT_FALSE(lista_activa(g)->at(1).favorito);

    // Un id que no está en la lista: cambia la base, no las cachés.
    Escenario::sql(g, "PRAGMA foreign_keys = OFF");
    Escenario::sql(g, "INSERT INTO pistas (id, album_id, interprete_id, titulo, duracion_segundos, ruta_archivo, "
                      "formato, sample_rate, bit_depth, mtime_archivo) VALUES (999, 'sin', 'nadie', 'x', 1, '/x', "
                      "'FLAC', 1, 1, 0)");
    const auto antes = g.cache_albumes;
    auto fuera = conmutar_favorito_pista(g, 999);
    ASSERT_TRUE(fuera.ok());
    EXPECT_TRUE(*fuera);
    EXPECT_EQ(g.cache_albumes, antes);
    EXPECT_EQ(Escenario::texto_sql(g, "SELECT CAST(favorito AS TEXT) FROM pistas WHERE id = 999"), "1");

    const std::string album_id = g.cache_albumes.back().id;
    // The album toggle flips only that album's cached entry.
    auto a = conmutar_favorito_album(g, album_id);
    ASSERT_TRUE(a.ok()) << a.error();
    EXPECT_TRUE(*a);
    EXPECT_TRUE(g.cache_albumes.back().favorito);
    EXPECT_FALSE(g.cache_albumes.front().favorito);

    // Un error de la base no toca la memoria ni descarta la respuesta HTTP.
    Escenario::sql(g, "ALTER TABLE pistas RENAME TO pistas_apartadas");
    e.invalidaciones = 0;
    auto fallo = conmutar_favorito_pista(g, pista.id);
    ASSERT_FALSE(fallo.ok());
    EXPECT_EQ(fallo.error().rfind("Error actualizando favorito de pista: ", 0), 0u) << fallo.error();
    EXPECT_EQ(e.invalidaciones, 0);
}

TEST(GestorCaches, LecturasSinCacheYFilasRaras) {
    Escenario e;
    GestorBiblioteca g = e.iniciar();
    ASSERT_EQ(g.cache_albumes.size(), 2u);

    // Favorito 2 se lee como no favorito; una fila ilegible falta en todas partes.
    const std::int64_t id0 = lista_activa(g)->at(0).id;
    const std::int64_t id1 = lista_activa(g)->at(1).id;
    // favorito 2 is read as false. A text sample_rate makes the row unreadable, so both the list
    // and the albums drop to 4. The zeroed totals are recomputed from the tracks actually loaded.
    Escenario::sql(g, "UPDATE pistas SET favorito = 2 WHERE id = " + std::to_string(id0));
    Escenario::sql(g, "UPDATE pistas SET sample_rate = 'alto' WHERE id = " + std::to_string(id1));
    Escenario::sql(g, "UPDATE albumes SET total_pistas = 0");
    reconstruir_cache_biblioteca(g);
    EXPECT_EQ(cantidad_pistas_activas(g), 4u);
    EXPECT_EQ(pistas_en_albumes(g), 4u);
    EXPECT_FALSE(lista_activa(g)->at(0).favorito);
    for (const auto& a : g.cache_albumes) EXPECT_EQ(a.total_pistas, a.pistas.size()) << a.id;

    // Caché vacía: listar y estadísticas consultan la base sin guardar nada.
    g.cache_albumes.clear();
    g.estadisticas = {};
    const auto albumes = listar_albumes(g);
    EXPECT_EQ(albumes.size(), 2u);
    std::size_t n = 0;
    for (const auto& a : albumes) n += a.pistas.size();
    EXPECT_EQ(n, 4u);
    EXPECT_TRUE(g.cache_albumes.empty());
    EXPECT_EQ(estadisticas_biblioteca(g).total_albumes, 2u);
    EXPECT_EQ(g.estadisticas.total_albumes, 0u);

    // Sin lista activa: nada que leer ni que escribir en la lista.
    g.indice_biblioteca = 7;
    EXPECT_EQ(lista_activa(g), nullptr);
    EXPECT_FALSE(corregir_metadatos_pista(g, 0, "a", "b", "c"));
    reconstruir_cache_biblioteca(g);
    EXPECT_EQ(g.cache_albumes.size(), 2u);
    EXPECT_EQ(pistas_en_albumes(g), 0u);
}

TEST(GestorCaches, BibliotecaVaciaConsultaSiempre) {
    Escenario e;
    // Without a music folder the library starts empty, and each read returns empty or nullopt
    // instead of failing.
    fs::remove_all(e.musica());
    GestorBiblioteca g = e.iniciar();
    EXPECT_EQ(cantidad_pistas_activas(g), 0u);
    EXPECT_TRUE(listar_albumes(g).empty());
    const auto est = estadisticas_biblioteca(g);
    EXPECT_EQ(est.total_pistas, 0u);
    EXPECT_TRUE(est.generos.empty());
    EXPECT_TRUE(listar_interpretes(g, std::nullopt, std::nullopt).empty());
    EXPECT_EQ(analisis_de_pista(g, 1), std::nullopt);
    EXPECT_EQ(ruta_caratula_album(g, "x", "y"), std::nullopt);
}

TEST(GestorConsultas, CaratulaAnalisisEInterpretes) {
    Escenario e;
    GestorBiblioteca g = e.iniciar();
    const AlbumBiblioteca album = g.cache_albumes.front();
    const fs::path tapa = e.raiz() / "tapa.jpg";
    pruebas::escribir_archivo(tapa, "jpg");
    // The cover is found by artist and title from the row edited directly; an unknown pair gives
    // nullopt.
    Escenario::sql(g, "UPDATE albumes SET ruta_caratula = '" + tapa.string() + "' WHERE id = '" + album.id + "'");
    EXPECT_EQ(ruta_caratula_album(g, album.artista, album.titulo), tapa.string());
    EXPECT_EQ(ruta_caratula_album(g, "Nadie", "Nada"), std::nullopt);

    const std::int64_t id = lista_activa(g)->front().id;
    {
        // bloquear gives access to the database; the braces end that access before the read below.
        auto bd = g.base_datos->bloquear();
        ASSERT_TRUE(guardar_analisis_musical(*bd, id, 98.5, "Re mayor", "3/4", false, "[]", std::nullopt).ok());
    }
    const auto a = analisis_de_pista(g, id);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->bpm, 98.5);
    EXPECT_EQ(a->compas, "3/4");
    EXPECT_EQ(a->acordes_json, "[]");

    const auto interpretes = listar_interpretes(g, std::nullopt, std::nullopt);
    ASSERT_FALSE(interpretes.empty());
    std::uint64_t pistas = 0;
    // The performers' track totals add up to the library's 5 tracks.
    for (const auto& f : interpretes) pistas += f.total_pistas;
    EXPECT_EQ(pistas, 5u);
}

TEST(GestorEtiquetas, CorregirEnListaYAlbumes) {
    Escenario e;
    GestorBiblioteca g = e.iniciar();
    const std::int64_t id = lista_activa(g)->at(2).id;
    e.invalidaciones = 0;
    // The correction targets list position 2. It changes that entry and its copy in the albums,
    // causes one invalidation and leaves the database row unchanged.
    EXPECT_TRUE(corregir_metadatos_pista(g, 2, "Nuevo Título", "Nuevo Artista", "Nuevo Álbum"));
    EXPECT_EQ(lista_activa(g)->at(2).titulo, "Nuevo Título");
    EXPECT_EQ(lista_activa(g)->at(2).artista, "Nuevo Artista");
    int vistos = 0;
    for (const auto& a : g.cache_albumes)
        for (const auto& p : a.pistas)
            if (p.id == id) {
                EXPECT_EQ(p.album, "Nuevo Álbum");
                ++vistos;
            }
    EXPECT_EQ(vistos, 1);
    EXPECT_EQ(e.invalidaciones, 1);
    EXPECT_NE(Escenario::texto_sql(g, "SELECT titulo FROM pistas WHERE id = " + std::to_string(id)),
              "Nuevo Título") << "la base no cambia";

    const auto antes = g.cache_albumes;
    // Position 5 is past the end of the 5-track list (indices 0 to 4), so nothing changes and no
    // invalidation happens.
    EXPECT_FALSE(corregir_metadatos_pista(g, 5, "a", "b", "c"));
    EXPECT_EQ(g.cache_albumes, antes);
    EXPECT_EQ(e.invalidaciones, 1);

    // Búsqueda para reproducir: por id, si no por posición.
    EXPECT_EQ(buscar_pista_activa(g, id, 0)->titulo, "Nuevo Título");
    EXPECT_EQ(buscar_pista_activa(g, -5, 2)->id, id);
    EXPECT_EQ(buscar_pista_activa(g, std::nullopt, 50), std::nullopt);
}

}  // namespace
}  // namespace ridazer::biblioteca
